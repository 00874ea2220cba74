/*
 * Checks the log file from the encoding of single characters up to several processes and threads
 * writing to it. The encoding tests run in this process, and those that open a log must give
 * std::wcerr its old buffer back. The fixture tests copy a probe program into a folder named after
 * the test, run it with arguments that say what to log, and compare the bytes of the file beside
 * it.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>

#include "app/log_file.h"
#include "service/log_stream.h"
#include "tests/startup/startup_files.h"
#include "tests/support/child_process.h"

namespace {
struct EncodingCase {
  const wchar_t* text;
  const char* bytes;
};

TEST(LogEncoding, BytesOfEachCharacter) {
  const EncodingCase cases[] = {
      {L"plain ascii", "plain ascii"},
      {L"\u00e9\u00ff", "\xe9\xff"},
      {L"\u0100", "\\u0100"},
      {L"C:\\Users\\\u5F20\u4E09\\Downloads", "C:\\Users\\\\u5F20\\u4E09\\Downloads"},
      {L"\U0001F600", "\\uD83D\\uDE00"},
      {L"a\nb", "a\nb"},
      {L"\uABCD", "\\uABCD"},
  };
  for (const EncodingCase& c : cases) {
    EXPECT_EQ(EncodeLogText(c.text), std::string(c.bytes)) << c.bytes;
  }
  // A NUL is a character below U+0100 like any other.
  EXPECT_EQ(EncodeLogText(std::wstring(L"a\0b", 3)), std::string("a\0b", 3));
}

TEST(LogEncoding, PathIsBesideTheProgram) {
  wchar_t own[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring expected = own;
  expected = expected.substr(0, expected.find_last_of(L'\\')) + L"\\VDDownloader.log";
  EXPECT_EQ(LogFilePath(), expected);
}

TEST(LogEncoding, UnopenableFileSilencesTheStream) {
  std::wstreambuf* previous = std::wcerr.rdbuf();
  // The middle folder is never created, so the open fails; FreshFolder has removed anything an
  // earlier run left.
  const std::wstring path = FreshFolder(L"unopenable") + L"\\missing folder\\VDDownloader.log";
  OpenLogFile(path);
  LogLine(L"goes nowhere");
  EXPECT_TRUE(std::wcerr.fail());
  LogLine(L"neither does this");
  std::wcerr.rdbuf(previous);
  std::wcerr.clear();
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A line far longer than the stream's buffer, almost all of it escaped,
// arrives whole, and the lines after it too.
TEST(LogEncoding, LongEscapedLineArrivesWhole) {
  std::wstreambuf* previous = std::wcerr.rdbuf();
  const std::wstring path = FreshFolder(L"long_line") + L"\\VDDownloader.log";
  OpenLogFile(path);
  // Each of the 20000 characters takes six bytes in the file, 120000 in all.
  LogLine(std::wstring(20000, L'\u4E0B') + L"end");
  LogLine(L"after");
  EXPECT_TRUE(std::wcerr.good());
  // The program never closes its log; the test does, to read it.
  delete std::wcerr.rdbuf(previous);
  std::wcerr.clear();
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += "\\u4E0B";
  EXPECT_EQ(ReadBytes(path), expected + "end\r\nafter\r\n");
}

// The real file, written by child processes that open it like the program.
class LogFileTest : public ::testing::Test {
 protected:
  // Each test gets its own copy because the log lies beside the program, and an emptied folder
  // means no log at the start. A failed assertion here keeps the test body from running.
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = info->name();
    m_probe = CopyInto(BuiltProgram(L"startup_probe.exe"), FreshFolder(std::wstring(name.begin(), name.end())));
    ASSERT_FALSE(m_probe.empty());
  }
  // A failed assertion in here leaves only Run; the calling test carries on with its own checks.
  void Run(const std::wstring& arguments) {
    DWORD code = 1;
    ASSERT_TRUE(RunChild(Quoted(m_probe) + L" " + arguments, 60000, &code));
    EXPECT_EQ(code, 0u);
  }
  std::wstring m_probe;
};

TEST_F(LogFileTest, LinesEndInCrLfAndRunsAppend) {
  Run(L"lines first \"second line\"");
  EXPECT_EQ(LogBeside(m_probe), "first\r\nsecond line\r\n");
  // A second process opens the existing file and has to add to it, not truncate it.
  Run(L"lines third");
  EXPECT_EQ(LogBeside(m_probe), "first\r\nsecond line\r\nthird\r\n");
}

TEST_F(LogFileTest, WideCharactersDoNotStopTheLog) {
  Run(L"lines \"C:\\Users\\\u5F20\u4E09\\vorlund.exe\" \"caf\u00e9\" after");
  // The last line matters most: a wide stream that cannot convert a character stays failed and
  // drops whatever follows.
  EXPECT_EQ(LogBeside(m_probe), "C:\\Users\\\\u5F20\\u4E09\\vorlund.exe\r\ncaf\xe9\r\nafter\r\n");
}

TEST_F(LogFileTest, FolderWithChineseName) {
  // Here the path of the log itself has wide characters. Run starts m_probe, so this second copy
  // is started directly.
  const std::wstring probe = CopyInto(m_probe, FreshFolder(L"\u65E5\u5FD7 \u4E0B\u8F7D"));
  ASSERT_FALSE(probe.empty());
  DWORD code = 1;
  ASSERT_TRUE(RunChild(Quoted(probe) + L" lines here", 60000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(LogBeside(probe), "here\r\n");
}

TEST_F(LogFileTest, UnopenableLogLeavesTheRunGoing) {
  // A folder where the file would be: the open fails like in a folder
  // without write access.
  const std::wstring log = m_probe.substr(0, m_probe.find_last_of(L'\\')) + L"\\VDDownloader.log";
  ASSERT_TRUE(CreateDirectoryW(log.c_str(), nullptr));
  // Run also expects exit code 0, so a log that cannot be opened must not end the program.
  Run(L"lines \"not written\" \"nor this\"");
  EXPECT_NE(GetFileAttributesW(log.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
}

TEST_F(LogFileTest, SecondProcessWritesWhileTheFirstHasItOpen) {
  // The probe sleeps 3000 ms before each line, which leaves about three seconds between opening
  // the file and writing a1.
  RunningChild first(Quoted(m_probe) + L" slow-lines 3000 a1 a2");
  ASSERT_TRUE(first.Started());
  // The first has the file open once it exists; the second writes during
  // the first's pause.
  const std::wstring log = m_probe.substr(0, m_probe.find_last_of(L'\\')) + L"\\VDDownloader.log";
  // Polls for at most 400 times 25 ms, ten seconds.
  for (int i = 0; i < 400 && GetFileAttributesW(log.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(25);
  ASSERT_NE(GetFileAttributesW(log.c_str()), INVALID_FILE_ATTRIBUTES);
  Run(L"lines b1");
  ASSERT_TRUE(first.Ended(30000));
  // b1 comes first although the other process opened the file earlier. Its a1 must go to the end
  // as it is at the time of writing, or it would overwrite b1.
  EXPECT_EQ(LogBeside(m_probe), "b1\r\na1\r\na2\r\n");
}

TEST_F(LogFileTest, LinesOfManyThreadsArriveWhole) {
  const int threads = 8;
  const int lines = 150;
  Run(L"threads " + std::to_wstring(threads) + L" " + std::to_wstring(lines));
  const std::vector<std::string> got = SplitCrLf(LogBeside(m_probe));
  // 8 threads with 150 lines give 1200 lines, and SplitCrLf adds the empty entry after the last CR
  // LF.
  ASSERT_EQ(got.size(), static_cast<size_t>(threads * lines + 1));
  EXPECT_EQ(got.back(), "");
  std::map<int, int> next_line;
  for (size_t i = 0; i + 1 < got.size(); ++i) {
    int t = -1;
    int j = -1;
    ASSERT_EQ(std::sscanf(got[i].c_str(), "thread %d line %d ", &t, &j), 2) << got[i];
    // The line is rebuilt from the two numbers just parsed, so one mixed from two threads cannot
    // match. Thread 2, for example, must have 120 times the letter c.
    const std::string expected = "thread " + std::to_string(t) + " line " + std::to_string(j) + " " +
                                 std::string(120, static_cast<char>('a' + t % 26)) + "\\u4E0B";
    ASSERT_EQ(got[i], expected);
    // Threads may interleave, but the lines of each must count up from 0, the value a new map
    // entry starts with.
    EXPECT_EQ(j, next_line[t]++) << "thread " << t;
  }
  EXPECT_EQ(next_line.size(), static_cast<size_t>(threads));
}
}  // namespace
