// The progress and failure screens, read back from the real controls.
#include <gtest/gtest.h>

#include <cwchar>
#include <memory>
#include <string>

#include <json/json.h>

#include "tests/dialog/dialog_runner.h"
#include "tests/support/fake_vendor.h"

namespace {

// Puts the dialog into its states and compares the real controls' visibility, texts, bar and tick
// with expected values. The fixture lets the first version query fail, so the tests that use it
// start from the failure screen. Calls on the dialog go through Run, progress arrives through
// Post, and Screen returns the values to compare. The table test shares one dialog among its
// cases, so each case first sets state and bar itself. The last tests spell the texts out instead
// of trusting the constants.
constexpr wchar_t kMarker[] = L"status before";

enum class Action { kSetState, kShowFailure };

// One action from a prepared state, with the screen expected after it.
struct ScreenCase {
  const char* name;
  int prior_state;   // SetState before the action
  // Sent as WM_DOWNLOAD_PROGRESS, so it sets both the bar and the percent text before the action.
  WPARAM prior_percent;
  Action action;
  int argument;      // the state for kSetState
  bool failure_layout;
  const wchar_t* status;  // nullptr: left as it was
  int position;
  const wchar_t* percent;
};

// States 0 and 2 reset the bar, while 1, 3 and unknown ones keep it: from 37, a download gives 0
// and "0%", the version step still 37 and "37%". An empty status means the text is cleared, unlike
// nullptr.
const ScreenCase kCases[] = {
    {"initial resets the bar", 2, 37, Action::kSetState, STATE_INITIAL, false, L"", 0, L"0%"},
    {"version keeps the bar", 2, 37, Action::kSetState, STATE_GET_VERSION, false, STATUS_TEXT_GET_VERSION, 37, L"37%"},
    {"download resets the bar", 1, 37, Action::kSetState, STATE_DOWNLOADING, false, STATUS_TEXT_DOWNLOADING, 0, L"0%"},
    {"opening keeps the bar", 2, 100, Action::kSetState, STATE_OPENING_INSTALLER, false, STATUS_TEXT_OPENING_INSTALLER, 100, L"100%"},
    {"state 4 leaves status and bar", 2, 37, Action::kSetState, 4, false, nullptr, 37, L"37%"},
    {"state -1 leaves status and bar", 2, 37, Action::kSetState, -1, false, nullptr, 37, L"37%"},
    {"failure in state 0 leaves status", 0, 37, Action::kShowFailure, 0, true, nullptr, 37, L"37%"},
    {"failure in state 1", 1, 37, Action::kShowFailure, 0, true, FAILURE_TEXT_GET_VERSION, 37, L"37%"},
    {"failure in state 2", 2, 37, Action::kShowFailure, 0, true, FAILURE_TEXT_DOWNLOAD, 37, L"37%"},
    {"failure in state 3", 3, 100, Action::kShowFailure, 0, true, FAILURE_TEXT_OPEN_INSTALLER, 100, L"100%"},
    {"failure in state 9 leaves status", 9, 37, Action::kShowFailure, 0, true, nullptr, 37, L"37%"},
};

// Starts on the failure screen of the first query: the version service is busy.
class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FakeReset());
    Json::Value busy(Json::arrayValue);
    busy[0]["status"] = 503;
    // Must be scripted before the runner exists, because the dialog sends its first query while
    // starting.
    ASSERT_TRUE(FakeScript("/version/getOfficialVersion", busy));
    runner = std::make_unique<DialogRunner>();
  }
  // Held by pointer so that it can be built after the script and not along with the fixture.
  std::unique_ptr<DialogRunner> runner;
};

TEST_F(Screens, AfterSetStateAndShowFailure) {
  ASSERT_TRUE(runner->Started());
  TestDialog& dlg = runner->Dialog();
  for (const ScreenCase& c : kCases) {
    SCOPED_TRACE(c.name);
    runner->Run([&] {
      dlg.SetState(STATE_DOWNLOADING);  // a known range and position
      dlg.SetState(c.prior_state);
    });
    // Comes after the prior state, since entering state 0 or 2 would set the bar back to 0 and
    // lose the 37.
    runner->Post(WM_DOWNLOAD_PROGRESS, c.prior_percent);
    // The marker is written after the prior state has set its own text. If the action leaves the
    // status alone, the marker is what is read back.
    runner->Run([&] {
      ::SetDlgItemTextW(dlg.m_hWnd, IDC_STATUS, kMarker);
      if (c.action == Action::kSetState) {
        dlg.SetState(c.argument);
      } else {
        dlg.ShowFailure();
      }
    });
    const ScreenView view = runner->Screen();
    EXPECT_TRUE(view.visible_status);
    if (c.failure_layout) {
      EXPECT_TRUE(view.FailureLayout());
      // ShowFailure changes the screen but not the state, which is how Retry knows the step to
      // repeat.
      EXPECT_EQ(c.prior_state, view.state);
      EXPECT_EQ(std::wstring(MANUAL_DOWNLOAD_URL), view.link);
    } else {
      EXPECT_TRUE(view.ProgressLayout());
      // Checked apart because ProgressLayout says nothing about the Copy button.
      EXPECT_FALSE(view.visible_copy);
      // The state is stored even when it is unknown, such as -1.
      EXPECT_EQ(c.argument, view.state);
    }
    EXPECT_EQ(std::wstring(c.status != nullptr ? c.status : kMarker), view.status);
    EXPECT_EQ(c.position, view.position);
    EXPECT_EQ(std::wstring(c.percent), view.percent);
    EXPECT_EQ(0, view.range_low);
    EXPECT_EQ(100, view.range_high);
  }
}

TEST_F(Screens, FirstShownOnVersionFailureWithManualLink) {
  ASSERT_TRUE(runner->Started());
  const ScreenView view = runner->Screen();
  // The dialog manager shows the dialog once its queue runs idle.
  for (int i = 0; i < 500 && !::IsWindowVisible(runner->Window()); ++i) ::Sleep(20);
  // The wait gives up after 500 sleeps of 20 ms, about ten seconds, and this check then fails.
  EXPECT_TRUE(::IsWindowVisible(runner->Window()));
  EXPECT_TRUE(view.FailureLayout());
  EXPECT_EQ(STATE_GET_VERSION, view.state);
  EXPECT_EQ(std::wstring(FAILURE_TEXT_GET_VERSION), view.status);
  EXPECT_EQ(std::wstring(MANUAL_DOWNLOAD_URL), view.link);
  EXPECT_EQ(BST_CHECKED, view.check);
  wchar_t caption[64] = {};
  ::GetWindowTextW(runner->Window(), caption, 64);
  EXPECT_EQ(std::wstring(CAPTION_TEXT), caption);
  // No owner: centred in the work area.
  RECT rect = {};
  ::GetWindowRect(runner->Window(), &rect);
  MONITORINFO monitor = {};
  // GetMonitorInfoW fails unless the size is filled in first.
  monitor.cbSize = sizeof(monitor);
  ::GetMonitorInfoW(::MonitorFromWindow(runner->Window(), MONITOR_DEFAULTTONEAREST), &monitor);
  // One pixel of slack covers the halving of odd sums: a dialog from 759 to 1160 gives 1919 / 2 =
  // 959, while a work area from 0 to 1920 gives 960.
  EXPECT_NEAR((monitor.rcWork.left + monitor.rcWork.right) / 2, (rect.left + rect.right) / 2, 1);
  EXPECT_NEAR((monitor.rcWork.top + monitor.rcWork.bottom) / 2, (rect.top + rect.bottom) / 2, 1);
  // Zero would mean that no icon was set on the window itself, as a class icon is not returned
  // here.
  EXPECT_NE(0, ::SendMessageW(runner->Window(), WM_GETICON, ICON_BIG, 0));
  EXPECT_NE(0, ::SendMessageW(runner->Window(), WM_GETICON, ICON_SMALL, 0));
}

TEST_F(Screens, LinkBoxShowsCurrentLinkAndCheckKeepsTick) {
  ASSERT_TRUE(runner->Started());
  TestDialog& dlg = runner->Dialog();
  const std::wstring link = L"https://dl.vorlund.example/\x5b89\x88c5.exe";
  runner->Run([&] {
    dlg.SetState(STATE_DOWNLOADING);
    // Set before ShowFailure, which fills the link box.
    dlg.m_url = link;
    dlg.ShowFailure();
  });
  ScreenView view = runner->Screen();
  EXPECT_TRUE(view.FailureLayout());
  EXPECT_EQ(link, view.link);
  EXPECT_EQ(BST_CHECKED, view.check);

  // An unticked box stays unticked through both screens.
  runner->Run([&] {
    ::CheckDlgButton(dlg.m_hWnd, IDC_CHECK_OPEN_FOLDER, BST_UNCHECKED);
    dlg.SetState(STATE_OPENING_INSTALLER);
    dlg.ShowFailure();
    dlg.SetState(STATE_OPENING_INSTALLER);
  });
  view = runner->Screen();
  EXPECT_TRUE(view.ProgressLayout());
  EXPECT_EQ(BST_UNCHECKED, view.check);
}

// The texts as the user reads them, written out code point by code point.
TEST_F(Screens, CaptionAndStateTextsAsShown) {
  ASSERT_TRUE(runner->Started());
  wchar_t caption[64] = {};
  ::GetWindowTextW(runner->Window(), caption, 64);
  // Compared with escapes and not with CAPTION_TEXT, because a garbled constant would still equal
  // itself.
  EXPECT_EQ(std::wstring(L"Vorlund\u4e0b\u8f7d\u5668"), caption);

  struct TextCase {
    int state;
    Action action;
    const wchar_t* status;
  };
  const TextCase cases[] = {
      {STATE_GET_VERSION, Action::kSetState, L"\u6b63\u5728\u83b7\u53d6Vorlund\u7248\u672c\u4fe1\u606f..."},
      {STATE_GET_VERSION, Action::kShowFailure,
       L"\u83b7\u53d6Vorlund\u7248\u672c\u4fe1\u606f\u5931\u8d25\uff0c\u8bf7\u590d\u5236\u4e0b\u9762\u94fe\u63a5"
       L"\u5230\u6d4f\u89c8\u5668\u4e2d\u6253\u5f00\u4e0b\u8f7d\u3002"},
      {STATE_DOWNLOADING, Action::kSetState, L"\u6b63\u5728\u4e0b\u8f7dVorlund..."},
      {STATE_DOWNLOADING, Action::kShowFailure,
       L"\u4e0b\u8f7dVorlund\u5931\u8d25,\u8bf7\u590d\u5236\u4e0b\u9762\u94fe\u63a5\u5230\u6d4f\u89c8\u5668\u4e2d"
       L"\u4e0b\u8f7d\u3002"},
      {STATE_OPENING_INSTALLER, Action::kSetState, L"\u6b63\u5728\u6253\u5f00Vorlund\u5b89\u88c5\u7a0b\u5e8f..."},
      {STATE_OPENING_INSTALLER, Action::kShowFailure,
       L"\u6253\u5f00Vorlund\u5b89\u88c5\u7a0b\u5e8f\u5931\u8d25,\u8bf7\u590d\u5236\u4e0b\u9762\u94fe\u63a5\u5230"
       L"\u6d4f\u89c8\u5668\u4e2d\u4e0b\u8f7d\u5b89\u88c5\u3002"},
  };
  TestDialog& dlg = runner->Dialog();
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.state);
    runner->Run([&] {
      // ShowFailure picks its text by the current state, so failure rows need the state set first.
      dlg.SetState(c.state);
      if (c.action == Action::kShowFailure) dlg.ShowFailure();
    });
    EXPECT_EQ(std::wstring(c.status), runner->Screen().status);
  }
}

// The version failure uses the full-width comma U+FF0C, the other two an ASCII comma, and all
// three end with the full stop U+3002.
TEST(ScreenTexts, CommasAndStops) {
  const wchar_t* failures[] = {FAILURE_TEXT_GET_VERSION, FAILURE_TEXT_DOWNLOAD, FAILURE_TEXT_OPEN_INSTALLER};
  for (const wchar_t* text : failures) EXPECT_EQ(L'\x3002', text[std::wcslen(text) - 1]);
  EXPECT_NE(nullptr, std::wcschr(FAILURE_TEXT_GET_VERSION, L'\xFF0C'));
  EXPECT_EQ(nullptr, std::wcschr(FAILURE_TEXT_GET_VERSION, L','));
  for (const wchar_t* text : {FAILURE_TEXT_DOWNLOAD, FAILURE_TEXT_OPEN_INSTALLER}) {
    EXPECT_NE(nullptr, std::wcschr(text, L','));
    EXPECT_EQ(nullptr, std::wcschr(text, L'\xFF0C'));
  }
  // A \x escape takes every hex digit that follows, so each one here must be ended by a backslash,
  // a quote or a letter like V.
  EXPECT_EQ(std::wstring(L"\x83b7\x53d6Vorlund\x7248\x672c\x4fe1\x606f\x5931\x8d25\xff0c\x8bf7\x590d\x5236\x4e0b\x9762"
                         L"\x94fe\x63a5\x5230\x6d4f\x89c8\x5668\x4e2d\x6253\x5f00\x4e0b\x8f7d\x3002"),
            FAILURE_TEXT_GET_VERSION);
  for (const wchar_t* text : {STATUS_TEXT_GET_VERSION, STATUS_TEXT_DOWNLOADING, STATUS_TEXT_OPENING_INSTALLER}) {
    const std::wstring s(text);
    // Needs a text of at least three characters; with fewer, the start would wrap round and substr
    // would throw.
    EXPECT_EQ(L"...", s.substr(s.size() - 3));
  }
}

}  // namespace
