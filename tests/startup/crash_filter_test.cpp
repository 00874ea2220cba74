#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <string>
#include <vector>

#include "service/service_client.h"
#include "tests/startup/startup_files.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_reports.h"
#include "tests/support/fake_vendor.h"

namespace {
const std::string kBegin = "============Crash Info Begin============";
const std::string kEnd = "============Crash Info End============";

std::vector<std::string> Records(const std::string& text) {
  std::vector<std::string> records;
  size_t start = 0;
  for (size_t end; (end = text.find('#', start)) != std::string::npos; start = end + 1) {
    records.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "text does not end with #: " << text;
  return records;
}

bool IsLowerHex(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string::npos &&
         (text == "0" || text[0] != '0');
}

// Checks one crash line record by record; returns its frame records.
std::vector<std::string> CheckCrashText(const std::string& text, const std::string& code,
                                        const std::vector<std::string>& parameters,
                                        const std::string& flags = "0") {
  const std::vector<std::string> records = Records(text);
  std::vector<std::string> frames;
  const size_t fixed = 5 + parameters.size();
  EXPECT_GE(records.size(), fixed + 1) << text;
  if (records.size() < fixed + 1) return frames;
  EXPECT_EQ(records[0], kBegin);
  EXPECT_EQ(records[1], "ExceptionCode: " + code);
  EXPECT_EQ(records[2], "ExceptionFlags: " + flags);
  const std::string address_prefix = "ExceptionAddress: ";
  EXPECT_EQ(records[3].compare(0, address_prefix.size(), address_prefix), 0) << records[3];
  const std::string address = records[3].substr(std::min(records[3].size(), address_prefix.size()));
  EXPECT_EQ(address.size(), 8u) << address;
  EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF"), std::string::npos) << address;
  std::string count;
  for (size_t n = parameters.size(); n > 0; n /= 16) count.insert(count.begin(), "0123456789abcdef"[n % 16]);
  EXPECT_EQ(records[4], "ExceptionRecord NumberParameters: " + (count.empty() ? "0" : count));
  for (size_t i = 0; i < parameters.size(); ++i) EXPECT_EQ(records[5 + i], parameters[i]);
  EXPECT_EQ(records.back(), kEnd);
  const std::string frame_prefix = "Frame pointer: ";
  for (size_t i = fixed; i + 1 < records.size(); ++i) {
    const std::string& frame = records[i];
    EXPECT_EQ(frame.compare(0, frame_prefix.size(), frame_prefix), 0) << frame;
    const size_t comma = frame.find(", ");
    EXPECT_TRUE(IsLowerHex(frame.substr(frame_prefix.size(), comma - frame_prefix.size()))) << frame;
    frames.push_back(frame);
  }
  EXPECT_GE(frames.size(), 1u) << text;
  EXPECT_LE(frames.size(), 11u) << text;
  return frames;
}

std::vector<std::string> CrashLines(const std::string& log) {
  std::vector<std::string> lines;
  for (const std::string& line : SplitCrLf(log)) {
    if (line.find("Crash Info") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

const std::vector<std::string> kNoParameters;
const std::vector<std::string> kReadNullParameters = {"Parameter 0: 0", "Parameter 1: 0"};
const std::vector<std::string> kTwelveParameters = {
    "Parameter 0: 10", "Parameter 1: 11", "Parameter 2: 12", "Parameter 3: 13", "Parameter 4: 14", "Parameter 5: 15",
    "Parameter 6: 16", "Parameter 7: 17", "Parameter 8: 18", "Parameter 9: 19", "Parameter a: 1a", "Parameter b: 1b"};

struct FaultCase {
  const wchar_t* arguments;
  DWORD exit_code;
  const char* code_text;
  const std::vector<std::string>* parameters;
  const char* function;  // our own frame the walk should name
  const char* flags;
};

class CrashFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FakeReset());
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    m_probe = CopyInto(BuiltProgram(L"startup_probe.exe"), FreshFolder(L"crash_" + std::wstring(name.begin(), name.end())));
    ASSERT_FALSE(m_probe.empty());
  }

  // One probe run that fails once: one report, one crash line, the code.
  void ExpectOneCrash(const FaultCase& c, DWORD timeout_ms) {
    SCOPED_TRACE(::testing::Message() << c.arguments);
    ASSERT_TRUE(FakeReset());
    const std::string before = LogBeside(m_probe);
    DWORD code = 0;
    ASSERT_TRUE(RunChild(Quoted(m_probe) + L" " + c.arguments, timeout_ms, &code));
    EXPECT_EQ(code, c.exit_code) << std::hex << code;

    // The probe has no version block, so the report logs that lookup's
    // failure too; the crash text is one line of its own.
    const std::string log = LogBeside(m_probe).substr(before.size());
    EXPECT_EQ(SplitCrLf(log).back(), "");
    const std::vector<std::string> lines = CrashLines(log);
    ASSERT_EQ(lines.size(), 1u) << log;
    const std::vector<std::string> frames = CheckCrashText(lines[0], c.code_text, *c.parameters, c.flags);
    const bool named = std::any_of(frames.begin(), frames.end(), [&](const std::string& f) {
      return f.find(std::string(", Function: ") + c.function) != std::string::npos;
    });
    EXPECT_TRUE(named) << lines[0];

    const std::vector<FakeReport> reports = FakeReports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].err_code, "MyUnhandledExceptionFilter");
    EXPECT_EQ(reports[0].extend, CommasToSpaces(lines[0]));
    EXPECT_EQ(reports[0].extend.find(','), std::string::npos);
  }

  // Two probe threads failed, one read-null and one raise12: both texts are
  // logged whole and reported, and the process ended with one of the codes.
  void ExpectTwoCrashes(DWORD code) {
    EXPECT_TRUE(code == 0xC0000005u || code == 0xE0564431u) << std::hex << code;
    const std::string log = LogBeside(m_probe);
    EXPECT_EQ(SplitCrLf(log).back(), "");
    const std::vector<std::string> lines = CrashLines(log);
    ASSERT_EQ(lines.size(), 2u) << log;
    std::vector<std::string> codes;
    std::vector<std::string> logged;
    for (const std::string& line : lines) {
      const bool raised = line.find("ExceptionCode: e0564431#") != std::string::npos;
      CheckCrashText(line, raised ? "e0564431" : "c0000005", raised ? kTwelveParameters : kReadNullParameters);
      codes.push_back(raised ? "e0564431" : "c0000005");
      logged.push_back(CommasToSpaces(line));
    }
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"c0000005", "e0564431"}));
    std::vector<std::string> reported;
    for (const FakeReport& report : FakeReports()) {
      EXPECT_EQ(report.err_code, "MyUnhandledExceptionFilter");
      reported.push_back(report.extend);
    }
    std::sort(logged.begin(), logged.end());
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, logged);
  }

  std::wstring m_probe;
};

TEST_F(CrashFilterTest, FaultIsReportedLoggedAndEndsTheProcess) {
  const FaultCase cases[] = {
      {L"fault read-null main", 0xC0000005, "c0000005", &kReadNullParameters, "FaultByReadingAddressZero", "0"},
      {L"fault read-null thread", 0xC0000005, "c0000005", &kReadNullParameters, "FaultByReadingAddressZero", "0"},
      {L"fault raise12 main", 0xE0564431, "e0564431", &kTwelveParameters, "FaultByRaisingTwelveParameters", "0"},
      {L"fault raise12 thread", 0xE0564431, "e0564431", &kTwelveParameters, "FaultByRaisingTwelveParameters", "0"},
      // A thread that fails while writing a log line or filling a cache
      // still gets its crash reported and logged.
      {L"fault read-null log-lock", 0xC0000005, "c0000005", &kReadNullParameters, "FaultByReadingAddressZero", "0"},
      {L"fault read-null cache-lock", 0xC0000005, "c0000005", &kReadNullParameters, "FaultByReadingAddressZero", "0"},
  };
  for (const FaultCase& c : cases) ExpectOneCrash(c, 60000);
}

// A C++ exception that nobody catches ends the process like any other
// crash, from the thread that threw it with its stack intact. The probe is a
// windowed program like the downloader; a dialog would keep it alive, so
// ending by itself in time with the code shows that none came up.
TEST_F(CrashFilterTest, UncaughtCppExceptionIsReportedLoggedAndEndsTheProcess) {
  const FaultCase cases[] = {
      {L"fault runtime-error thread", 0xE06D7363, "e06d7363", &kNoParameters, "ThrowRuntimeError", "1"},
      {L"fault bad-alloc main", 0xE06D7363, "e06d7363", &kNoParameters, "AllocateTooMuch", "1"},
      // Out of a dialog procedure, through the platform's frames of the
      // modal loop.
      {L"fault bad-alloc dialog", 0xE06D7363, "e06d7363", &kNoParameters, "AllocateTooMuch", "1"},
      // Out of a timer callback: DispatchMessage swallows the structured
      // exceptions of such a callback.
      {L"fault runtime-error timer", 0xE06D7363, "e06d7363", &kNoParameters, "ThrowRuntimeError", "1"},
  };
  for (const FaultCase& c : cases) ExpectOneCrash(c, 30000);
}

TEST_F(CrashFilterTest, DeepStackGivesElevenFrames) {
  DWORD code = 0;
  ASSERT_TRUE(RunChild(Quoted(m_probe) + L" fault deep main", 60000, &code));
  EXPECT_EQ(code, 0xC0000005u);
  const std::vector<std::string> lines = CrashLines(LogBeside(m_probe));
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<std::string> frames = CheckCrashText(lines[0], "c0000005", kReadNullParameters);
  EXPECT_EQ(frames.size(), 11u) << lines[0];
}

TEST_F(CrashFilterTest, TwoThreadsFaultingAtOnceTakeTurns) {
  DWORD code = 0;
  ASSERT_TRUE(RunChild(Quoted(m_probe) + L" two-faults", 60000, &code));
  ExpectTwoCrashes(code);
}

// The second failing thread holds the cache lock that the first one's report
// needs while the first is inside the filter: neither waits on the other for
// good, and each report still carries the machine id and the version. The
// probe has no version block: only the holder's lookup, which fills the
// cache, logs that failure; the other's lookup without the cache does not.
TEST_F(CrashFilterTest, FaultHoldingTheCacheLockDuringAnotherCrashDoesNotHang) {
  const std::string nick = WideToUtf8(GetMachineId(PRODUCT_KEY_PATH, true) + L":" + GetMachineId(GROUP_KEY_PATH, false));
  DWORD code = 0;
  ASSERT_TRUE(RunChild(Quoted(m_probe) + L" fault-inside-cache", 60000, &code));
  ExpectTwoCrashes(code);
  for (const FakeReport& report : FakeReports()) {
    EXPECT_EQ(report.nick, nick);
    EXPECT_EQ(report.version, "1.0.0.1");
  }
  const std::string log = LogBeside(m_probe);
  const std::vector<std::string> lines = SplitCrLf(log);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.rfind("GetFileVersionInfoSizeA failed with error: ", 0) == 0;
                          }),
            1)
      << log;
}

// The second failing thread holds the log lock while it waits for the first
// one's filter: neither may wait on the other for good.
TEST_F(CrashFilterTest, FaultInsideALogWriteDuringAnotherCrashDoesNotHang) {
  DWORD code = 0;
  ASSERT_TRUE(RunChild(Quoted(m_probe) + L" fault-inside-log", 90000, &code));
  EXPECT_TRUE(code == 0xC0000005u || code == 0xE0564431u) << std::hex << code;
  const std::vector<FakeReport> reports = FakeReports();
  ASSERT_EQ(reports.size(), 2u);
  for (const FakeReport& report : reports) EXPECT_EQ(report.err_code, "MyUnhandledExceptionFilter");
  // The second thread's own text reaches the log; the first gave its line up.
  const std::vector<std::string> lines = CrashLines(LogBeside(m_probe));
  ASSERT_GE(lines.size(), 1u);
  EXPECT_NE(lines.back().find("ExceptionCode: e0564431#"), std::string::npos) << lines.back();
}
}  // namespace
