// The order in which the screens and the launch step touch the controls,
// seen by a hook on the dialog's thread.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/dialog/dialog_runner.h"
#include "tests/support/fake_vendor.h"

namespace {

// Records what the dialog's controls are sent while one step runs and compares the sequence with
// an expected list. A WH_CALLWNDPROC hook sees each sent message before the control handles it,
// and RecordCall turns the interesting ones into short strings in g_calls. Recorded sets both
// globals anew on the dialog's thread for each step. The test carries one dialog from step to
// step, so its expectations hold only in the order written.
HWND g_dialog = nullptr;
std::vector<std::string> g_calls;

std::string Name(int id) {
  switch (id) {
    case IDC_STATUS: return "status";
    case IDC_PROGRESS: return "progress";
    case IDC_CHECK_OPEN_FOLDER: return "check";
    case IDC_PERCENT: return "percent";
    case IDC_BUTTON_RETRY: return "retry";
    case IDC_BUTTON_COPY: return "copy";
    case IDC_EDIT_LINK: return "link";
    default: return std::to_string(id);
  }
}

// Only direct children of g_dialog are recorded. Messages outside the switch, such as painting or
// focus, leave no entry.
LRESULT CALLBACK RecordCall(int code, WPARAM wParam, LPARAM lParam) {
  const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && ::GetParent(call->hwnd) == g_dialog) {
    const std::string control = Name(::GetDlgCtrlID(call->hwnd));
    switch (call->message) {
      case WM_SHOWWINDOW:
        g_calls.push_back((call->wParam ? "show " : "hide ") + control);
        break;
      case WM_SETTEXT: {
        const std::wstring text = reinterpret_cast<const wchar_t*>(call->lParam);
        g_calls.push_back("text " + control + (text == L"0%" ? " 0%" : ""));
        break;
      }
      case PBM_SETRANGE:
        // The lower limit is in the low word and the upper in the high word, so 0x00640000 gives
        // "range 0-100".
        g_calls.push_back("range " + std::to_string(LOWORD(call->lParam)) + "-" +
                          std::to_string(HIWORD(call->lParam)));
        break;
      case PBM_SETPOS:
        g_calls.push_back("pos " + std::to_string(call->wParam));
        break;
      case BM_GETCHECK:
        g_calls.push_back("getcheck " + control);
        break;
      default:
        break;
    }
  }
  // Passed on even when recorded, so that other hooks still see the message.
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

std::vector<std::string> Recorded(DialogRunner& runner, const std::function<void()>& work) {
  runner.Run([&] {
    g_dialog = runner.Window();
    g_calls.clear();
    // A null module is allowed because the hook watches a thread of this process and its procedure
    // lives in the same program.
    HHOOK hook = ::SetWindowsHookExW(WH_CALLWNDPROC, RecordCall, nullptr, ::GetCurrentThreadId());
    work();
    ::UnhookWindowsHookEx(hook);
  });
  return g_calls;
}

// The old screen's controls are hidden before the new ones are shown. The status control is in
// neither list, as both screens keep it.
const std::vector<std::string> kToProgress = {"hide link", "hide copy", "hide retry",
                                              "show percent", "show progress", "show check"};
const std::vector<std::string> kToFailure = {"hide percent", "hide progress", "hide check",
                                             "show link", "show copy", "show retry"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ScreenOrder, ControlsInOrder) {
  ASSERT_TRUE(FakeReset());
  Json::Value busy(Json::arrayValue);
  // The busy answer makes the first query fail, so the first step below starts with the failure
  // controls on show.
  busy[0]["status"] = 503;
  ASSERT_TRUE(FakeScript("/version/getOfficialVersion", busy));
  DialogRunner runner;
  ASSERT_TRUE(runner.Started());
  TestDialog& dlg = runner.Dialog();

  EXPECT_EQ(Join(kToProgress, {"text status", "range 0-100", "pos 0", "text percent 0%"}),
            Recorded(runner, [&] { dlg.SetState(STATE_DOWNLOADING); }));
  EXPECT_EQ(Join(kToFailure, {"text link", "text status"}), Recorded(runner, [&] { dlg.ShowFailure(); }));
  EXPECT_EQ(Join(kToProgress, {"text status"}), Recorded(runner, [&] { dlg.SetState(STATE_GET_VERSION); }));
  runner.Run([&] { dlg.ShowFailure(); });
  EXPECT_EQ(Join(kToProgress, {"text status", "range 0-100", "pos 0", "text percent 0%"}),
            Recorded(runner, [&] { dlg.SetState(STATE_INITIAL); }));
  // The initial state has no failure text, so only the link is written.
  EXPECT_EQ(Join(kToFailure, {"text link"}), Recorded(runner, [&] { dlg.ShowFailure(); }));
  runner.Run([&] { dlg.ShowFailure(); });
  // A state without a case of its own still switches the screen but writes no text and leaves the
  // bar alone.
  EXPECT_EQ(kToProgress, Recorded(runner, [&] { dlg.SetState(9); }));

  // The launch step shows its screen, then reads the box.
  runner.Run([&] {
    dlg.ShowFailure();
    ::CheckDlgButton(dlg.m_hWnd, IDC_CHECK_OPEN_FOLDER, BST_UNCHECKED);  // no file manager window
    // The missing file makes the launch fail, which brings up the failure screen awaited at the
    // end.
    dlg.m_file_path = L"C:\\no-such-folder\\vorlund.exe";
  });
  EXPECT_EQ(Join(kToProgress, {"text status", "getcheck check"}), Recorded(runner, [&] { dlg.OpenInstaller(); }));
  ASSERT_TRUE(runner.WaitFor([](const ScreenView& v) { return v.FailureLayout(); }));
}

}  // namespace
