/*
 * Drives the dialog through its run: opening it starts the version query, a good reply leads to
 * the download, the finish message leads to the installer launch, and a step that fails ends on
 * the failure screen. The download and the launch report back through window messages.
 * m_current_state keeps the step last entered, and Retry uses it to choose what to repeat.
 */
#include "app/main_dlg.h"

#include <commctrl.h>

#include <cstring>
#include <string>

#include "app/installer_launch.h"
#include "service/service_client.h"

int g_retry_count = 0;

CMainDlg::CMainDlg() = default;

LRESULT CMainDlg::OnInitDialog(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  CenterWindow();

  const HINSTANCE resources = CAppModule::ResourceInstance();
  HICON big_icon = static_cast<HICON>(::LoadImageW(resources, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                                   ::GetSystemMetrics(SM_CXICON),
                                                   ::GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
  SetIcon(big_icon, TRUE);
  HICON small_icon = static_cast<HICON>(::LoadImageW(resources, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                                     ::GetSystemMetrics(SM_CXSMICON),
                                                     ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  SetIcon(small_icon, FALSE);

  SetWindowText(CAPTION_TEXT);
  CWindow(GetDlgItem(IDC_CHECK_OPEN_FOLDER)).SendMessage(BM_SETCHECK, 1);
  // Sets the bar's range and position now, because the version query's own state leaves the bar
  // untouched.
  SetState(STATE_INITIAL);

  // Runs to its end before the dialog is first shown.
  GetVersionAndURL();
  return TRUE;
}

LRESULT CMainDlg::OnCancel(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled) {
  // Closing ends the whole run at once, detached workers included.
  ::ExitProcess(0);
  return 0;
}

LRESULT CMainDlg::OnDownloadProgress(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // The label prints the low 32 bits of wParam and the bar takes the low 16, so 42 gives "42%" and
  // position 42.
  const std::wstring percent = std::to_wstring(static_cast<unsigned long>(static_cast<uint32_t>(wParam))) + L"%";
  CWindow(GetDlgItem(IDC_PERCENT)).SetWindowText(percent.c_str());
  CWindow(GetDlgItem(IDC_PROGRESS)).SendMessage(PBM_SETPOS, LOWORD(wParam));
  return 0;
}

LRESULT CMainDlg::OnDownloadFinished(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  if (wParam == 1) {
    OpenInstaller();
  } else {
    ShowFailure();
  }
  return 0;
}

LRESULT CMainDlg::OnInstallerLaunchFailed(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
  // OpenInstaller has already set its state, so Retry launches the same file again without a new
  // download.
  ShowFailure();
  return 0;
}

void CMainDlg::OpenInstaller() {
  // Entered before the launch so that a failure below picks the installer text and Retry comes
  // back here.
  SetState(STATE_OPENING_INSTALLER);
  // The box's value at this moment counts; the user may change it any time.
  const bool open_folder = CWindow(GetDlgItem(IDC_CHECK_OPEN_FOLDER)).SendMessage(BM_GETCHECK) == 1;
  if (!StartLaunchThread(m_file_path, open_folder, m_hWnd)) {
    // No thread, so neither an exit nor WM_INSTALL_FAILED will come: offer Retry now.
    ShowFailure();
  }
}

LRESULT CMainDlg::OnBnClickedButtonRetry(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled) {
  // Repeats only the step that failed; results of earlier steps, such as m_file_path, are used
  // again from the members.
  switch (m_current_state) {
    case STATE_GET_VERSION:
      GetVersionAndURL();
      break;
    case STATE_DOWNLOADING:
      StartDownload();
      break;
    case STATE_OPENING_INSTALLER:
      OpenInstaller();
      break;
    default:
      break;
  }
  // The step has run by now and may have moved m_current_state on, so the report can name a later
  // state than the one the click began in.
  ++g_retry_count;
  const std::string extend = "m_current_state=" + std::to_string(m_current_state) +
                             " try count = " + std::to_string(g_retry_count);
  SendErrorReport("OnBnClickedButtonRetry", extend);
  return 0;
}

LRESULT CMainDlg::OnBnClickedButtonCopy(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled) {
  // Without a link the clipboard keeps its content and no report is sent.
  if (m_url.empty()) return 0;

  if (::OpenClipboard(m_hWnd)) {
    ::EmptyClipboard();
    // One more unit for the terminating null that CF_UNICODETEXT requires: ten characters take 22
    // bytes.
    const SIZE_T bytes = (m_url.size() + 1) * sizeof(wchar_t);
    // The clipboard needs a movable block, so it is locked for the copy and unlocked before it is
    // handed over.
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory != nullptr) {
      void* data = ::GlobalLock(memory);
      if (data != nullptr) {
        std::memcpy(data, m_url.c_str(), bytes);
        ::GlobalUnlock(memory);
        // Once accepted the clipboard owns the block; a refused one is ours to free.
        if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) ::GlobalFree(memory);
      } else {
        ::GlobalFree(memory);
      }
    }
    ::CloseClipboard();
  }

  SendErrorReport("OnBnClickedButtonCopy", std::string());
  return 0;
}
