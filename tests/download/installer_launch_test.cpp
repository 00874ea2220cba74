/*
 * Checks the signature verdicts in this process, then the whole launch in a child process, since a
 * successful launch ends the process it runs in. A launch test copies an installer to its own
 * folder, runs the launch host on it and judges by what is left behind: the exit code, the ".ran"
 * marker beside the installer, the run summary at the fake vendor and any Explorer window.
 * Explorer windows are shared by the whole desktop, so they are closed before and after each test.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "app/signature_check.h"
#include "tests/support/fake_reports.h"
#include "tests/download/temp_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_vendor.h"
#include "tests/support/test_env.h"
#include "tests/support/test_env.h"

namespace {

constexpr wchar_t kSummaryUrl[] = L"https://dl.vorlund.example/a,b/setup.exe";

std::wstring InstallersDir() { return WinePath(TestEnv("VD_BINARY_DIR") + "/tests/download/installers"); }
std::wstring LaunchHost() { return WinePath(TestEnv("VD_BINARY_DIR") + "/tests/launch_host.exe"); }

// Looks first and sleeps afterwards, so a timeout of 0 still checks once. The limit is rounded up
// to the next 100 ms: 250 gives looks at 0, 100, 200 and 300.
bool WaitForFile(const std::wstring& path, DWORD timeout_ms) {
  for (DWORD waited = 0;; waited += 100) {
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    if (waited >= timeout_ms) return false;
    ::Sleep(100);
  }
}

// Also used to show that no window appears; then the full timeout is spent.
HWND WaitForExplorer(DWORD timeout_ms) {
  for (DWORD waited = 0;; waited += 100) {
    if (HWND window = ::FindWindowW(L"ExplorerWClass", nullptr)) return window;
    if (waited >= timeout_ms) return nullptr;
    ::Sleep(100);
  }
}

void CloseExplorerWindows() {
  // WM_CLOSE is a request that takes effect later, so the same window may be found again in the
  // next round. After 20 rounds, about 4 seconds, it gives up without an error.
  for (int i = 0; i < 20; ++i) {
    HWND window = ::FindWindowW(L"ExplorerWClass", nullptr);
    if (window == nullptr) return;
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    ::Sleep(200);
  }
}

struct LaunchRun {
  // exit_code has a meaning only when this is true, so tests assert it first.
  bool ended = false;
  DWORD exit_code = 0;
  DWORD elapsed_ms = 0;
};

// The launch host exits 0 only through the thread's ExitProcess, 3 after
// WM_INSTALL_FAILED.
LaunchRun RunLaunchHost(const std::wstring& installer, bool open_folder) {
  LaunchRun run;
  // Each path is quoted, or a blank in it would split it into two arguments.
  const std::wstring command = L"\"" + LaunchHost() + L"\" \"" + installer + L"\" " + (open_folder ? L"1" : L"0") +
                               L" \"" + kSummaryUrl + L"\"";
  const DWORD start = ::GetTickCount();
  run.ended = RunChild(command, 100000, &run.exit_code);
  // Unsigned subtraction stays right when the tick counter wraps to 0 during the run.
  run.elapsed_ms = ::GetTickCount() - start;
  return run;
}

std::vector<FakeReport> RunSummaries() {
  std::vector<FakeReport> summaries;
  for (const FakeReport& report : FakeReports()) {
    // Failed downloads are reported to the same address under another code, so the code has to be
    // compared.
    if (report.err_code == "DownloadResult") summaries.push_back(report);
  }
  return summaries;
}

class InstallerLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CloseExplorerWindows();  // left by earlier runs; the checks below count ours
    ASSERT_TRUE(FakeReset());
    ASSERT_NE(::GetFileAttributesW((InstallersDir() + L"\\signed.exe").c_str()), INVALID_FILE_ATTRIBUTES)
        << "installers missing: the make-installers fixture did not run";
  }
  void TearDown() override { CloseExplorerWindows(); }

  // A fresh copy, so each test has its own marker.
  std::wstring Copy(const std::wstring& name, const std::wstring& as) {
    const std::wstring target = folder.Path() + L"\\" + as;
    // FALSE allows overwriting, which the table of refused launches needs: its cases all copy to
    // "setup.exe" in one folder.
    EXPECT_TRUE(::CopyFileW((InstallersDir() + L"\\" + name).c_str(), target.c_str(), FALSE));
    return target;
  }

  TempFolder folder;
};

TEST_F(InstallerLaunchTest, SignatureVerdicts) {
  // library.exe has a valid signature and passes here, although the shell cannot start it. The
  // signature says nothing about whether a file can run.
  const std::vector<std::pair<std::wstring, bool>> cases = {
      {L"signed.exe", true}, {L"library.exe", true}, {L"unsigned.exe", false}, {L"tampered.exe", false}};
  for (const auto& [name, trusted] : cases) {
    // 0 is the one verdict that counts as a valid signature; IsSignatureTrusted has to agree with
    // it for each file.
    const LONG verdict = VerifyFileSignature(InstallersDir() + L"\\" + name);
    EXPECT_EQ(verdict == 0, trusted) << std::string(name.begin(), name.end()) << " verdict " << std::hex << verdict;
    EXPECT_EQ(IsSignatureTrusted(InstallersDir() + L"\\" + name), trusted);
  }
  // Cut short, as a damaged download would be.
  const std::string whole = ReadWholeFile(InstallersDir() + L"\\signed.exe");
  // The signature data of an executable is stored at its end, so half the file has lost at least
  // part of it. Empty and absent files must also give a plain false.
  ASSERT_TRUE(folder.WriteFile(L"cut.exe", whole.substr(0, whole.size() / 2)));
  EXPECT_FALSE(IsSignatureTrusted(folder.Path() + L"\\cut.exe"));
  ASSERT_TRUE(folder.WriteFile(L"empty.exe", ""));
  EXPECT_FALSE(IsSignatureTrusted(folder.Path() + L"\\empty.exe"));
  EXPECT_FALSE(IsSignatureTrusted(folder.Path() + L"\\absent.exe"));
}

TEST_F(InstallerLaunchTest, TrustedInstallerStartsAndTheProcessEnds) {
  Json::Value slow(Json::arrayValue);
  slow.append(Json::Value(Json::objectValue));
  slow[0]["status"] = 200;
  // The host may not exit before this delayed answer arrives. The lower bound of 1400 ms leaves
  // room for the coarse steps of GetTickCount.
  slow[0]["delay_ms"] = 1500;
  ASSERT_TRUE(FakeScript("/error/error_report", slow));
  const std::wstring installer = Copy(L"signed.exe", L"setup.exe");

  const LaunchRun run = RunLaunchHost(installer, false);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  // The process waited for the report's answer before it ended.
  EXPECT_GE(run.elapsed_ms, 1400u);
  // The installer is a process of its own and can outlive the host, so its marker may appear
  // later.
  EXPECT_TRUE(WaitForFile(installer + L".ran", 20000));

  const std::vector<FakeReport> summaries = RunSummaries();
  ASSERT_EQ(summaries.size(), 1u);
  // The shell answers 33 for a started program; the comma of the link arrives as a blank.
  EXPECT_EQ(summaries[0].extend, "archx64 oswin10 download1 install33 urlhttps://dl.vorlund.example/a b/setup.exe");
  // No folder window was asked for.
  EXPECT_EQ(WaitForExplorer(1500), nullptr);
}

TEST_F(InstallerLaunchTest, OpenFolderShowsTheFileInExplorer) {
  const std::wstring installer = Copy(L"signed.exe", L"setup.exe");
  const LaunchRun run = RunLaunchHost(installer, true);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exit_code, 0u);
  // Explorer opens its window in its own time, after the host may have ended, hence the long wait.
  EXPECT_NE(WaitForExplorer(15000), nullptr);
  EXPECT_TRUE(WaitForFile(installer + L".ran", 20000));
}

TEST_F(InstallerLaunchTest, RefusedOrFailedLaunchPostsInstallFailed) {
  struct Case {
    const wchar_t* file;
    const wchar_t* as;
    bool zero;  // install 0: refused before the shell was asked
  };
  const std::vector<Case> cases = {
      {L"unsigned.exe", L"setup.exe", true},
      {L"tampered.exe", L"setup.exe", true},
      {L"library.exe", L"setup.exe", false},  // trusted, but the shell cannot start it
  };
  for (const Case& c : cases) {
    // Each case needs an empty record, or the summaries of earlier cases would be counted too.
    ASSERT_TRUE(FakeReset());
    const std::wstring installer = Copy(c.file, c.as);
    const LaunchRun run = RunLaunchHost(installer, false);
    const std::string name(c.file, c.file + wcslen(c.file));
    ASSERT_TRUE(run.ended) << name;
    EXPECT_EQ(run.exit_code, 3u) << name;
    const std::vector<FakeReport> summaries = RunSummaries();
    ASSERT_EQ(summaries.size(), 1u) << name;
    const std::string prefix = "archx64 oswin10 download1 install";
    ASSERT_EQ(summaries[0].extend.rfind(prefix, 0), 0u) << summaries[0].extend;
    // stoi stops at the first character that is not a digit, so the rest of the summary after the
    // number does no harm.
    const int install = std::stoi(summaries[0].extend.substr(prefix.size()));
    if (c.zero) {
      EXPECT_EQ(install, 0) << name;
    } else {
      EXPECT_GT(install, 0) << name;
      // ShellExecute reports failure with values up to 32, so 1 to 32 means the shell was asked
      // and refused.
      EXPECT_LE(install, 32) << name;
    }
    ::Sleep(500);
    // Checked after a pause, because an installer started by mistake would need a moment to leave
    // its marker.
    EXPECT_EQ(::GetFileAttributesW((installer + L".ran").c_str()), INVALID_FILE_ATTRIBUTES) << name;
  }
}

}  // namespace
