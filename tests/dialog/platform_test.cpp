// The dialog class template, its message map macros and window centring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/app_module.h"
#include "platform/dialog_impl.h"

namespace {

// The first message has two handlers in the map, the second returns a value to its sender, and the
// third ends the dialog from inside its own loop.
constexpr UINT WM_PROBE_DECLINED = WM_APP + 1;
constexpr UINT WM_PROBE_RESULT = WM_APP + 2;
constexpr UINT WM_PROBE_END = WM_APP + 3;

// Records which handlers ran and in what order, so one class serves both for direct calls to the
// message map and for a real modal dialog.
class ProbeDlg : public CDialogImpl<ProbeDlg> {
 public:
  enum { IDD = 300 };

  // Entries are tried from top to bottom. The second WM_PROBE_DECLINED entry is reached only
  // because the first clears bHandled. Id 100 accepts any notification code, while id 101 needs
  // BN_CLICKED.
  BEGIN_MSG_MAP(ProbeDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    MESSAGE_HANDLER(WM_PROBE_DECLINED, OnDecline)
    MESSAGE_HANDLER(WM_PROBE_DECLINED, OnSecond)
    COMMAND_ID_HANDLER(100, OnAnyCode)
    COMMAND_HANDLER(101, BN_CLICKED, OnClicked)
    MESSAGE_HANDLER(WM_PROBE_RESULT, OnResult)
    MESSAGE_HANDLER(WM_PROBE_END, OnEnd)
  END_MSG_MAP()

  LRESULT OnInitDialog(UINT, WPARAM, LPARAM lParam, BOOL&) {
    calls.push_back("init");
    init_param = lParam;
    // The object's pointer must already be stored in the window when this handler runs;
    // ModalRoundTrip compares it.
    stored_self = ::GetWindowLongPtrW(m_hWnd, DWLP_USER);
    // Centring comes before the rectangle is read, so rect holds the final position.
    if (center) CenterWindow();
    ::GetWindowRect(m_hWnd, &rect);
    // Let the dialog's own loop run, then read and end from there.
    ::PostMessageW(m_hWnd, WM_PROBE_END, 0, 0);
    return TRUE;
  }
  LRESULT OnDecline(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    calls.push_back("decline");
    bHandled = FALSE;
    // This value must be dropped along with the declined message: the test expects 5, from
    // OnSecond.
    return 99;
  }
  LRESULT OnSecond(UINT, WPARAM, LPARAM, BOOL&) {
    calls.push_back("second");
    return 5;
  }
  LRESULT OnAnyCode(WORD code, WORD id, HWND control, BOOL&) {
    // The three parts come from the two message parameters: MAKEWPARAM(100, 7) with lParam 77 is
    // recorded as "id 100 code 7 control 77".
    calls.push_back("id " + std::to_string(id) + " code " + std::to_string(code) + " control " +
                    std::to_string(reinterpret_cast<INT_PTR>(control)));
    return 0;
  }
  LRESULT OnClicked(WORD code, WORD id, HWND, BOOL&) {
    calls.push_back("clicked " + std::to_string(id));
    return 0;
  }
  // A dialog procedure's own return value does not reach the sender of such a message, so reading
  // 1234 back through SendMessageW shows that the result was passed on separately.
  LRESULT OnResult(UINT, WPARAM, LPARAM, BOOL&) { return 1234; }
  LRESULT OnEnd(UINT, WPARAM, LPARAM, BOOL&) {
    sent_result = ::SendMessageW(m_hWnd, WM_PROBE_RESULT, 0, 0);
    ::SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0);
    wchar_t caption[16] = {};
    ::GetWindowTextW(m_hWnd, caption, 16);  // default processing
    default_caption = caption;
    ::EndDialog(m_hWnd, 42);
    return 0;
  }

  std::vector<std::string> calls;
  LPARAM init_param = 0;
  LONG_PTR stored_self = 0;
  bool center = false;
  RECT rect = {};
  LRESULT sent_result = 0;
  std::wstring default_caption;
};

// With no template to load, the window is never created, and the empty map is enough.
class FailingDlg : public CDialogImpl<FailingDlg> {
 public:
  enum { IDD = 399 };  // no such template
  BEGIN_MSG_MAP(FailingDlg)
  END_MSG_MAP()
};

// Calls the message map directly, with no window, so that the handled flag and the result can be
// checked apart from the dialog procedure.
TEST(MessageMap, DispatchAndHandledFlag) {
  ProbeDlg dlg;
  struct Row {
    UINT message;
    WPARAM wParam;
    // The map has no alternate section, so id 1 matches nothing, even for a message that section 0
    // handles.
    DWORD map_id;
    BOOL handled;
    LRESULT result;
    std::vector<std::string> calls;
  } rows[] = {
      {WM_PROBE_DECLINED, 0, 0, TRUE, 5, {"decline", "second"}},
      {WM_PROBE_DECLINED, 0, 1, FALSE, -1, {}},
      {WM_COMMAND, MAKEWPARAM(100, 7), 0, TRUE, 0, {"id 100 code 7 control 77"}},
      {WM_COMMAND, MAKEWPARAM(101, BN_CLICKED), 0, TRUE, 0, {"clicked 101"}},
      {WM_COMMAND, MAKEWPARAM(101, 3), 0, FALSE, -1, {}},
      {WM_COMMAND, MAKEWPARAM(102, BN_CLICKED), 0, FALSE, -1, {}},
      {WM_PROBE_RESULT, 0, 0, TRUE, 1234, {}},
      {WM_TIMER, 0, 0, FALSE, -1, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.message) + " " + std::to_string(row.wParam));
    dlg.calls.clear();
    // Stays -1 when no handler takes the message, which shows that an unhandled message leaves the
    // result alone.
    LRESULT result = -1;
    EXPECT_EQ(row.handled, dlg.ProcessWindowMessage(nullptr, row.message, row.wParam, 77, result, row.map_id));
    EXPECT_EQ(row.result, result);
    EXPECT_EQ(row.calls, dlg.calls);
  }
}

// Follows one dialog through its whole life: the parameter reaches WM_INITDIALOG, the posted
// WM_PROBE_END runs in the modal loop, and the 42 given to EndDialog comes back from DoModal.
TEST(DialogImpl, ModalRoundTrip) {
  ProbeDlg dlg;
  EXPECT_EQ(42, dlg.DoModal(nullptr, 0x5150));
  EXPECT_EQ(0x5150, dlg.init_param);
  // The cast to the base matters because the stored pointer is the CDialogImpl one, whose address
  // need not equal that of the derived object.
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(static_cast<CDialogImpl<ProbeDlg>*>(&dlg)), dlg.stored_self);
  EXPECT_EQ(1234, dlg.sent_result);
  // WM_GETTEXT has no entry in the map, so the template's caption arrives only if unhandled
  // messages reach default processing.
  EXPECT_EQ(L"probe", dlg.default_caption);
  EXPECT_EQ((std::vector<std::string>{"init", "clicked 101"}), dlg.calls);
  EXPECT_EQ(nullptr, dlg.m_hWnd);  // cleared once the window is gone
}

TEST(DialogImpl, MissingTemplateGivesMinusOne) {
  FailingDlg dlg;
  EXPECT_EQ(-1, dlg.DoModal(nullptr));
}

TEST(DialogImpl, ModuleInstanceForResources) {
  CAppModule module;
  // Checked before Init: without an initialised module, resources come from the running
  // executable.
  EXPECT_EQ(::GetModuleHandleW(nullptr), CAppModule::ResourceInstance());
  EXPECT_EQ(S_OK, module.Init(nullptr, ::GetModuleHandleW(nullptr)));
  EXPECT_EQ(::GetModuleHandleW(nullptr), module.GetModuleInstance());
  ProbeDlg dlg;
  // The dialog must also find its template while a module is initialised.
  EXPECT_EQ(42, dlg.DoModal(nullptr));
  module.Term();
  EXPECT_EQ(nullptr, module.GetModuleInstance());
}

// MONITOR_DEFAULTTONEAREST yields a monitor even for a rectangle that lies off every screen. The
// work area leaves out the taskbar.
RECT WorkArea(const RECT& near_rect) {
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  ::GetMonitorInfoW(::MonitorFromRect(&near_rect, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

// Integer division can drop half a pixel, which is why the comparisons below allow a difference of
// 1.
LONG CenterX(const RECT& r) { return (r.left + r.right) / 2; }
LONG CenterY(const RECT& r) { return (r.top + r.bottom) / 2; }

TEST(CenterWindow, OwnerOrWorkArea) {
  // One pixel at the origin selects the primary monitor. The owners are placed relative to its
  // work area, so the rows hold wherever the taskbar sits.
  const RECT screen = {0, 0, 1, 1};
  const RECT area = WorkArea(screen);
  struct Row {
    const char* name;
    bool owner;
    int owner_show;  // ShowWindow command for the owner
    RECT owner_rect;
    // False for hidden and minimised owners: the dialog is then centred on the work area, as if it
    // had no owner.
    bool expect_over_owner;
  } rows[] = {
      {"no owner", false, SW_HIDE, {}, false},
      {"visible owner", true, SW_SHOWNOACTIVATE, {area.left + 300, area.top + 200, area.left + 700, area.top + 600}, true},
      {"hidden owner", true, SW_HIDE, {area.left + 300, area.top + 200, area.left + 700, area.top + 600}, false},
      {"minimised owner", true, SW_SHOWMINNOACTIVE, {area.left + 300, area.top + 200, area.left + 700, area.top + 600}, false},
      {"owner in the corner", true, SW_SHOWNOACTIVATE, {area.left - 50, area.top - 40, area.left + 50, area.top + 40}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HWND owner = nullptr;
    if (row.owner) {
      owner = ::CreateWindowExW(0, L"Static", L"owner", WS_OVERLAPPEDWINDOW, row.owner_rect.left, row.owner_rect.top,
                                row.owner_rect.right - row.owner_rect.left, row.owner_rect.bottom - row.owner_rect.top,
                                nullptr, nullptr, nullptr, nullptr);
      ASSERT_NE(nullptr, owner);
      ::ShowWindow(owner, row.owner_show);
    }
    ProbeDlg dlg;
    dlg.center = true;
    ASSERT_EQ(42, dlg.DoModal(owner));
    // The position was saved during WM_INITDIALOG; the window itself is gone by now.
    const RECT r = dlg.rect;
    const LONG w = r.right - r.left;
    const LONG h = r.bottom - r.top;
    // Always inside the work area.
    EXPECT_GE(r.left, area.left);
    EXPECT_GE(r.top, area.top);
    EXPECT_LE(r.right, area.right);
    EXPECT_LE(r.bottom, area.bottom);
    // The corner owner spans from 50 left of the work area to 50 right of it, so its centre is
    // exactly on the edge. A dialog centred there would stick out by half its width and must be
    // moved back to the edge, as the next branch expects.
    if (row.expect_over_owner && row.owner_rect.left >= area.left) {
      EXPECT_NEAR(CenterX(row.owner_rect), r.left + w / 2, 1);
      EXPECT_NEAR(CenterY(row.owner_rect), r.top + h / 2, 1);
    } else if (row.expect_over_owner) {
      EXPECT_EQ(area.left, r.left);
      EXPECT_EQ(area.top, r.top);
    } else {
      EXPECT_NEAR(CenterX(area), r.left + w / 2, 1);
      EXPECT_NEAR(CenterY(area), r.top + h / 2, 1);
    }
    // Destroyed before the next row, so no earlier owner is left on the screen.
    if (owner != nullptr) ::DestroyWindow(owner);
  }
}

}  // namespace
