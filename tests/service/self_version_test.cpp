/*
 * Checks how a version string is read from an executable's version block, and what callers get
 * when there is none. The fixtures are found beside the running test program, so they must be
 * built into the same folder. Lookups by path run in this process with the log captured, while the
 * default for a process without a version is observed from outside, by starting a helper and
 * reading its redirected output.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "service/service_client.h"
#include "tests/support/log_capture.h"

namespace {
// Helper executables are built next to this test executable.
std::string HelperPath(const std::string& name) {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, length);
  // Keeps the trailing backslash. Without any backslash find_last_of gives npos, and npos + 1
  // wraps to 0, so the result is the bare name.
  return dir.substr(0, dir.find_last_of('\\') + 1) + name;
}

struct VersionCase {
  const char* exe;
  const char* expected;
};

TEST(FileVersion, ReadsTheFixedFileVersion) {
  // The product versions of the fixtures differ on purpose: they are never read.
  const VersionCase cases[] = {
      {"version_1_0_2_1.exe", "1.0.2.1"},
      {"version_10_0_19041_1.exe", "10.0.19041.1"},
      {"version_max.exe", "65535.65535.65535.65535"},
  };
  for (const VersionCase& c : cases) {
    // A new capture for each case keeps one case's log lines out of the next one's check.
    LogCapture log;
    EXPECT_EQ(GetFileVersionString(HelperPath(c.exe)), c.expected) << c.exe;
    EXPECT_EQ(log.Text(), L"") << c.exe;
  }
}

// A file without a version block and a file that does not exist must look the same to the caller:
// the default version and a logged error code.
TEST(FileVersion, NoVersionInformationGivesDefaultAndOneLogLine) {
  struct Case {
    std::string path;
    const wchar_t* log_start;
  } cases[] = {
      {HelperPath("version_none.exe"), L"GetFileVersionInfoSizeA failed with error: "},
      {HelperPath("no_such_file.exe"), L"GetFileVersionInfoSizeA failed with error: "},
  };
  for (const Case& c : cases) {
    LogCapture log;
    EXPECT_EQ(GetFileVersionString(c.path), "1.0.0.1");
    const std::wstring text = log.Text();
    ASSERT_EQ(text.rfind(c.log_start, 0), 0u) << text;
    const std::wstring code = text.substr(wcslen(c.log_start));
    // At least one digit and the newline; this also makes back() below valid.
    ASSERT_GE(code.size(), 2u);
    EXPECT_EQ(code.back(), L'\n');
    // The first non-digit must be the last character: for "1813\n" that is index 4 of size 5. A
    // second line or a sign would give a smaller index.
    EXPECT_EQ(code.find_first_not_of(L"0123456789"), code.size() - 1) << text;  // one line, a decimal code
  }
}

TEST(SelfVersion, ThisExecutableIsVersioned1021AndCached) {
  LogCapture log;
  // Holds only while this test executable is itself built with file version 1.0.2.1.
  EXPECT_EQ(GetSelfVersion(), "1.0.2.1");
  EXPECT_EQ(GetSelfVersion(), "1.0.2.1");
  EXPECT_EQ(log.Text(), L"");
}

// A process without a version block: the default, one log line, and no second
// lookup. Run in a process of its own so the cache starts empty.
TEST(SelfVersion, UnversionedProcessKeepsDefault) {
  const std::string exe = HelperPath("self_version_probe.exe");
  char temp_dir[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp_dir);
  const std::string out_path = std::string(temp_dir) + "vd_probe_out.txt";
  const std::string err_path = std::string(temp_dir) + "vd_probe_err.txt";
  // TRUE makes the two file handles inheritable; without it the child could not write to them,
  // even though CreateProcessA is told to inherit handles.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  HANDLE err = CreateFileA(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(out, INVALID_HANDLE_VALUE);
  ASSERT_NE(err, INVALID_HANDLE_VALUE);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi = {};
  std::string command = "\"" + exe + "\"";
  // The command line is passed as a writable buffer, as CreateProcessA requires, and is quoted so
  // that a folder name with spaces stays one argument.
  ASSERT_TRUE(CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
  // The files are complete only once the child has ended, so they are read after this wait.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  CloseHandle(out);
  CloseHandle(err);

  std::ifstream out_file(out_path, std::ios::binary);
  std::ifstream err_file(err_path, std::ios::binary);
  const std::string answers((std::istreambuf_iterator<char>(out_file)), std::istreambuf_iterator<char>());
  const std::string log((std::istreambuf_iterator<char>(err_file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(answers, "1.0.0.1|1.0.0.1");
  EXPECT_EQ(log.rfind("GetFileVersionInfoSizeA failed with error: ", 0), 0u) << log;
  // Two calls but one newline: the second answer came without another failed lookup.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}
}  // namespace
