/*
 * Runs a dialog's modal loop on a second thread and gives the test thread synchronous access to
 * it. Run posts a pointer to a closure together with an event; the dialog's message procedure
 * calls the closure on its own thread and sets the event, which Run waits for. Screen reads the
 * controls inside one such closure, WaitFor repeats Screen, and Close uses Run to end the loop
 * before joining the thread. The constructor must first see the initialisation finish, since the
 * window handle comes from there.
 */
#include "tests/dialog/dialog_runner.h"

#include <commctrl.h>

#include <vector>

BOOL TestDialog::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) {
  // Taken before the dialog's own map sees it. The event is set after the closure returns, because
  // Run's caller may destroy the closure as soon as it wakes.
  if (uMsg == WM_TEST_RUN && dwMsgMapID == 0) {
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    ::SetEvent(reinterpret_cast<HANDLE>(wParam));
    lResult = 0;
    return TRUE;
  }
  const BOOL handled = CMainDlg::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
  if (uMsg == WM_INITDIALOG) {
    // Recorded before the event is set, so the thread waiting in the constructor finds finished
    // values.
    m_state_after_init = m_current_state;
    m_visible_after_init = ::IsWindowVisible(m_hWnd) != FALSE;
    if (m_initialised != nullptr) ::SetEvent(m_initialised);
  }
  return handled;
}

DialogRunner::DialogRunner() {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);

  HANDLE initialised = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_dialog.m_initialised = initialised;
  m_thread = std::thread([this, ended] {
    m_result = m_dialog.DoModal(nullptr);
    ::SetEvent(ended);
  });
  // When both events are set the wait reports the lower index, so initialisation takes precedence
  // over the end.
  HANDLE events[] = {initialised, ended};
  const DWORD which = ::WaitForMultipleObjects(2, events, FALSE, 60000);
  if (which == WAIT_OBJECT_0) m_hwnd = m_dialog.m_hWnd;
  ::CloseHandle(initialised);
  m_dialog.m_initialised = nullptr;
  if (m_hwnd == nullptr) {
    // Marks the runner as closed, so Close and the destructor neither post to a missing window nor
    // join again.
    m_closed = true;
    if (which == WAIT_OBJECT_0 + 1) m_thread.join(); else m_thread.detach();
  }
  ::CloseHandle(ended);
}

DialogRunner::~DialogRunner() { Close(); }

// A second call returns the stored result without touching the thread. The result is read after
// the join, when the dialog's thread has finished writing it.
INT_PTR DialogRunner::Close() {
  if (m_closed) return m_result;
  m_closed = true;
  const HWND hwnd = m_hwnd;
  Run([hwnd] { ::EndDialog(hwnd, 7); });
  m_thread.join();
  return m_result;
}

bool DialogRunner::Run(const std::function<void()>& work) {
  HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  bool ok = ::PostMessageW(m_hwnd, WM_TEST_RUN, reinterpret_cast<WPARAM>(done),
                           reinterpret_cast<LPARAM>(&work)) != FALSE;
  // The closure lives on this stack: wait for it however long the UI thread is
  // busy. Windows of this thread keep answering meanwhile (the dialog's copy
  // sends the clipboard's previous owner a message and waits for it).
  while (ok) {
    // Wakes for the event or for new messages. The queue is emptied before the next wait, since
    // messages already seen do not wake it again.
    const DWORD woken = ::MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT);
    if (woken == WAIT_OBJECT_0) break;
    if (woken != WAIT_OBJECT_0 + 1) ok = false;
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&msg);
  }
  ::CloseHandle(done);
  return ok;
}

// Does not wait for the handler. A later Run does, since posted messages are taken in order.
bool DialogRunner::Post(UINT message, WPARAM wParam) {
  return ::PostMessageW(m_hwnd, message, wParam, 0) != FALSE;
}

namespace {

std::wstring Text(HWND control) {
  const int length = ::GetWindowTextLengthW(control);
  std::vector<wchar_t> buffer(length + 1);
  ::GetWindowTextW(control, buffer.data(), length + 1);
  return std::wstring(buffer.data());
}

// Tests the control's own style bit; IsWindowVisible would also be false while the parent dialog
// is hidden.
bool Shown(HWND dialog, int id) {
  return (::GetWindowLongW(::GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

}  // namespace

// A single closure does all the reading, so no posted message is handled between two controls. If
// Run fails, the view keeps its defaults.
ScreenView DialogRunner::Screen() {
  ScreenView view;
  Run([&] {
    const HWND d = m_hwnd;
    view.visible_status = Shown(d, IDC_STATUS);
    view.visible_progress = Shown(d, IDC_PROGRESS);
    view.visible_percent = Shown(d, IDC_PERCENT);
    view.visible_check = Shown(d, IDC_CHECK_OPEN_FOLDER);
    view.visible_link = Shown(d, IDC_EDIT_LINK);
    view.visible_copy = Shown(d, IDC_BUTTON_COPY);
    view.visible_retry = Shown(d, IDC_BUTTON_RETRY);
    view.status = Text(::GetDlgItem(d, IDC_STATUS));
    view.percent = Text(::GetDlgItem(d, IDC_PERCENT));
    view.link = Text(::GetDlgItem(d, IDC_EDIT_LINK));
    const HWND bar = ::GetDlgItem(d, IDC_PROGRESS);
    view.position = static_cast<int>(::SendMessageW(bar, PBM_GETPOS, 0, 0));
    // TRUE asks for the low limit of the range, FALSE for the high one.
    view.range_low = static_cast<int>(::SendMessageW(bar, PBM_GETRANGE, TRUE, 0));
    view.range_high = static_cast<int>(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
    view.check = ::SendMessageW(::GetDlgItem(d, IDC_CHECK_OPEN_FOLDER), BM_GETCHECK, 0, 0);
    view.state = m_dialog.m_current_state;
  });
  return view;
}

// The predicate runs on the calling thread and before the deadline is tested, so a timeout of 0
// still gives one reading.
bool DialogRunner::WaitFor(const std::function<bool(const ScreenView&)>& pred, DWORD timeout_ms) {
  const ULONGLONG end = ::GetTickCount64() + timeout_ms;
  for (;;) {
    if (pred(Screen())) return true;
    if (::GetTickCount64() >= end) return false;
    ::Sleep(20);
  }
}
