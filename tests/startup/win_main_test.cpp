/*
 * Starts builds of the program as child processes and checks them from outside by exit code, log
 * text and window state. One test uses a build whose dialog cannot be created; the fixture tests
 * bring up a first copy or a mutex holder, then start another copy and see whether it hands over
 * or runs on. Each test copies the program into a folder named after itself, which keeps the logs
 * apart. The mutex is shared by all these processes, so the tests cannot run in parallel, and a
 * leftover copy makes them stop at once.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/main_dlg.h"
#include "app/single_instance.h"
#include "tests/startup/startup_files.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_vendor.h"

namespace {
const std::string kAlreadyExists = "downloader already exist.\r\n";

std::wstring TestName() {
  const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  return std::wstring(name.begin(), name.end());
}

// Opens the mutex without creating it, so asking never makes this process a holder. The handle is
// closed at once because an open one would keep the mutex alive after its owner exits, and the
// next start would look like a second one.
bool MutexExists() {
  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, SINGLE_INSTANCE_MUTEX);
  if (mutex == nullptr) return false;
  CloseHandle(mutex);
  return true;
}

// The real start-up built without resources: everything runs as in the
// program until the dialog, which cannot be created.
TEST(WinMain, ProxyOptionAndDialogThatCannotBeCreated) {
  // The option counts only when it is the exact first argument: other case, a "=1" suffix or
  // second place leaves the log unchanged.
  const struct {
    const wchar_t* arguments;
    const char* log;
  } cases[] = {
      {L"--enable-proxy", "downloader enable proxy\r\n"},
      {L"--enable-proxy second", "downloader enable proxy\r\n"},
      {L"--Enable-Proxy", ""},
      {L"--enable-proxy=1", ""},
      {L"first --enable-proxy", ""},
      {L"", ""},
  };
  ASSERT_FALSE(MutexExists());
  const std::wstring folder = FreshFolder(TestName());
  const std::wstring program = CopyInto(BuiltProgram(L"win_main_without_dialog.exe"), folder);
  ASSERT_FALSE(program.empty());
  // The rows share one program copy and so one log, which grows: after two rows it holds the proxy
  // line twice, and the last four add nothing.
  std::string expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.arguments);
    DWORD code = 0;
    ASSERT_TRUE(RunChild(Quoted(program) + L" " + c.arguments, 30000, &code));
    // This is -1 read as an unsigned 32-bit exit code.
    EXPECT_EQ(code, 0xFFFFFFFFu);
    expected += c.log;
    EXPECT_EQ(LogBeside(program), expected);
  }
}

// A window of ours in front (a minimised window stays the foreground one
// under Wine), so a hand-over has something to change.
HWND WindowInFront() {
  const HWND ours = CreateWindowExW(0, L"STATIC", L"in front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                    nullptr, nullptr, nullptr, nullptr);
  if (ours == nullptr) return nullptr;
  SetForegroundWindow(ours);
  EXPECT_EQ(GetForegroundWindow(), ours);
  return ours;
}

// A first copy of the real program with its dialog up (the version query
// fails against the fake, so it shows the failure screen).
class SecondStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Scripts left by an earlier test would change the answer to the version query. A fatal
    // failure here makes gtest skip the test body.
    ASSERT_TRUE(FakeReset());
    ASSERT_FALSE(MutexExists()) << "a copy from an earlier test still runs";
    m_folder = FreshFolder(TestName());
    m_program = CopyInto(BuiltProgram(L"WinVdDownloader.exe"), m_folder);
    ASSERT_FALSE(m_program.empty());
  }
  HWND StartFirst(RunningChild& first) {
    // Fatal asserts need a void function, so these helpers record a failure with EXPECT and leave
    // it to the caller to stop on a null window.
    EXPECT_TRUE(first.Started());
    return first.WaitForWindow(CAPTION_TEXT, 30000);
  }
  // The first copy's dialog, shown and then minimised; null when that fails.
  HWND StartFirstMinimised(RunningChild& first) {
    const HWND window = StartFirst(first);
    if (window == nullptr) return nullptr;
    // The window can be found while still hidden. Minimising waits up to 5 s (200 times 25 ms) for
    // it to show, since the program's own later show could undo an earlier minimise.
    for (int i = 0; i < 200 && !IsWindowVisible(window); ++i) Sleep(25);
    ShowWindow(window, SW_MINIMIZE);
    for (int i = 0; i < 200 && !IsIconic(window); ++i) Sleep(25);
    EXPECT_TRUE(IsIconic(window));
    return IsIconic(window) ? window : nullptr;
  }
  std::wstring m_folder;
  std::wstring m_program;
};

TEST_F(SecondStartTest, SameProgramBringsTheFirstWindowBack) {
  RunningChild first(Quoted(m_program));
  const HWND window = StartFirstMinimised(first);
  ASSERT_NE(window, nullptr);
  const HWND ours = WindowInFront();
  ASSERT_NE(ours, nullptr);
  // Both copies log beside the same path, so what the first has written so far is kept and only
  // the addition is checked.
  const std::string before = LogBeside(m_program);

  // Starts at a value other than the expected one, so a zero can only come from the child.
  DWORD code = 1;
  ASSERT_TRUE(RunChild(Quoted(m_program), 30000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_EQ(GetForegroundWindow(), window);
  DestroyWindow(ours);
  EXPECT_EQ(LogBeside(m_program), before + kAlreadyExists);
  EXPECT_FALSE(first.Ended(0));
}

// Started through the same path in other ASCII letter case, the second copy
// still counts as the same program.
TEST_F(SecondStartTest, SamePathInOtherAsciiCaseBringsTheWindowBack) {
  RunningChild first(Quoted(m_program));
  const HWND window = StartFirstMinimised(first);
  ASSERT_NE(window, nullptr);
  std::wstring upper = m_program;
  for (wchar_t& c : upper)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  // Without a lower-case letter in the path the test would prove nothing.
  ASSERT_NE(upper, m_program);

  DWORD code = 1;
  ASSERT_TRUE(RunChild(Quoted(upper), 30000, &code));
  EXPECT_EQ(code, 0u);
  for (int i = 0; i < 200 && IsIconic(window); ++i) Sleep(25);
  EXPECT_FALSE(IsIconic(window));
}

TEST_F(SecondStartTest, CopyInAnotherFolderLeavesTheWindowAlone) {
  RunningChild first(Quoted(m_program));
  const HWND window = StartFirstMinimised(first);
  ASSERT_NE(window, nullptr);
  // The other folder changes the path but not the mutex, so this copy still logs and exits with 0,
  // only without touching the window.
  const std::wstring other = CopyInto(m_program, FreshFolder(TestName() + L"_other"));
  ASSERT_FALSE(other.empty());
  const HWND ours = WindowInFront();
  ASSERT_NE(ours, nullptr);

  DWORD code = 1;
  ASSERT_TRUE(RunChild(Quoted(other), 30000, &code));
  EXPECT_EQ(code, 0u);
  // Something that must not happen cannot be polled for; the pause gives a late restore time to
  // show up.
  Sleep(300);
  EXPECT_TRUE(IsIconic(window));
  EXPECT_EQ(GetForegroundWindow(), ours);
  DestroyWindow(ours);
  EXPECT_EQ(LogBeside(other), kAlreadyExists);
}

TEST_F(SecondStartTest, DialogNotYetShownDuringTheFirstQuery) {
  Json::Value slow;
  slow["status"] = 404;
  slow["delay_ms"] = 4000;
  // Must be scripted before the first copy starts: the 4 s delay holds its query open, so the
  // dialog exists but stays hidden while the second copy runs.
  ASSERT_TRUE(FakeScript("/version/getOfficialVersion", slow));
  RunningChild first(Quoted(m_program));
  const HWND window = StartFirst(first);
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));

  DWORD code = 1;
  ASSERT_TRUE(RunChild(Quoted(m_program), 30000, &code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(LogBeside(m_program), kAlreadyExists);
}

TEST_F(SecondStartTest, MutexWithoutWindowRunsAFullInstance) {
  // The probe holds the mutex without owning a dialog, so the next copy finds the mutex but no
  // window to bring back.
  RunningChild holder(Quoted(CopyInto(BuiltProgram(L"startup_probe.exe"), m_folder)) + L" hold-mutex");
  ASSERT_TRUE(holder.Started());
  for (int i = 0; i < 400 && !MutexExists(); ++i) Sleep(25);
  ASSERT_TRUE(MutexExists());

  RunningChild second(Quoted(m_program));
  const HWND window = StartFirst(second);
  ASSERT_NE(window, nullptr);
  for (int i = 0; i < 400 && !IsWindowVisible(window); ++i) Sleep(25);
  EXPECT_TRUE(IsWindowVisible(window));
  // Only the start of the log is compared, because this copy runs on and may write more lines.
  EXPECT_EQ(LogBeside(m_program).compare(0, kAlreadyExists.size(), kAlreadyExists), 0) << LogBeside(m_program);
}
}  // namespace
