/*
 * Switches the same controls between two layouts: a working one with bar, percentage and folder
 * box, and a failure one with link, Copy and Retry. SetState records the step and shows the first;
 * ShowFailure shows the second and picks its text by the recorded step, so a step must enter its
 * state before it can fail.
 */
#include "app/main_dlg.h"

#include <commctrl.h>

namespace {

// Null marks an unknown state and makes SetState leave the status text and the bar alone.
const wchar_t* StatusText(int state) {
  switch (state) {
    case STATE_INITIAL:
      return L"";
    case STATE_GET_VERSION:
      return STATUS_TEXT_GET_VERSION;
    case STATE_DOWNLOADING:
      return STATUS_TEXT_DOWNLOADING;
    case STATE_OPENING_INSTALLER:
      return STATUS_TEXT_OPENING_INSTALLER;
    default:
      return nullptr;
  }
}

// STATE_INITIAL has none: its status stays as it was.
const wchar_t* FailureText(int state) {
  switch (state) {
    case STATE_GET_VERSION:
      return FAILURE_TEXT_GET_VERSION;
    case STATE_DOWNLOADING:
      return FAILURE_TEXT_DOWNLOAD;
    case STATE_OPENING_INSTALLER:
      return FAILURE_TEXT_OPEN_INSTALLER;
    default:
      return nullptr;
  }
}

}  // namespace

void CMainDlg::SetState(int state) {
  // Undoes the failure layout, so a retried step gets the working screen back just by entering its
  // state.
  CWindow(GetDlgItem(IDC_EDIT_LINK)).ShowWindow(SW_HIDE);
  CWindow(GetDlgItem(IDC_BUTTON_COPY)).ShowWindow(SW_HIDE);
  CWindow(GetDlgItem(IDC_BUTTON_RETRY)).ShowWindow(SW_HIDE);
  CWindow(GetDlgItem(IDC_PERCENT)).ShowWindow(SW_SHOW);
  CWindow(GetDlgItem(IDC_PROGRESS)).ShowWindow(SW_SHOW);
  CWindow(GetDlgItem(IDC_CHECK_OPEN_FOLDER)).ShowWindow(SW_SHOW);

  // Recorded before the early return below, so even a state without a status text takes effect.
  m_current_state = state;

  const wchar_t* status = StatusText(state);
  if (status == nullptr) return;
  CWindow(GetDlgItem(IDC_STATUS)).SetWindowText(status);

  // Only a fresh start of the download resets the bar; the other steps keep
  // its last position.
  if (state == STATE_INITIAL || state == STATE_DOWNLOADING) {
    CWindow progress(GetDlgItem(IDC_PROGRESS));
    // With a range of 0 to 100 the percentages can be used as positions directly.
    progress.SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    progress.SendMessage(PBM_SETPOS, 0);
    CWindow(GetDlgItem(IDC_PERCENT)).SetWindowText(L"0%");
  }
}

void CMainDlg::ShowFailure() {
  CWindow(GetDlgItem(IDC_PERCENT)).ShowWindow(SW_HIDE);
  CWindow(GetDlgItem(IDC_PROGRESS)).ShowWindow(SW_HIDE);
  CWindow(GetDlgItem(IDC_CHECK_OPEN_FOLDER)).ShowWindow(SW_HIDE);
  CWindow(GetDlgItem(IDC_EDIT_LINK)).ShowWindow(SW_SHOW);
  CWindow(GetDlgItem(IDC_BUTTON_COPY)).ShowWindow(SW_SHOW);
  CWindow(GetDlgItem(IDC_BUTTON_RETRY)).ShowWindow(SW_SHOW);

  // Filled at each failure, so the box shows the same m_url that Copy would take now.
  CWindow(GetDlgItem(IDC_EDIT_LINK)).SetWindowText(m_url.c_str());

  const wchar_t* failure = FailureText(m_current_state);
  if (failure != nullptr) CWindow(GetDlgItem(IDC_STATUS)).SetWindowText(failure);
}
