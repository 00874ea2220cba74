// The program's one window: the modal main dialog and its workflow.
#pragma once

#include <windows.h>

#include <string>

#include "platform/dialog_impl.h"
#include "res/resource.h"
#include "service/endpoints.h"

// wParam carries the percentage; lParam is not read.
constexpr UINT WM_DOWNLOAD_PROGRESS = WM_APP + 1;
// wParam is 1 for success; any other value is handled as a failure.
constexpr UINT WM_DOWNLOAD_FINISHED = WM_APP + 2;
constexpr UINT WM_INSTALL_FAILED = WM_APP + 3;

// The state selects the status text, the failure text and the step Retry repeats. A new state
// needs a case in each of those switches, or the old texts stay and Retry only counts and reports.
constexpr int STATE_INITIAL = 0;
constexpr int STATE_GET_VERSION = 1;
constexpr int STATE_DOWNLOADING = 2;
constexpr int STATE_OPENING_INSTALLER = 3;

// A second start finds the running dialog by this exact caption, so copies built with different
// captions do not find each other.
constexpr wchar_t CAPTION_TEXT[] = L"Vorlund下载器";
constexpr wchar_t STATUS_TEXT_GET_VERSION[] = L"正在获取Vorlund版本信息...";
constexpr wchar_t STATUS_TEXT_DOWNLOADING[] = L"正在下载Vorlund...";
constexpr wchar_t STATUS_TEXT_OPENING_INSTALLER[] = L"正在打开Vorlund安装程序...";
constexpr wchar_t FAILURE_TEXT_GET_VERSION[] = L"获取Vorlund版本信息失败，请复制下面链接到浏览器中打开下载。";
constexpr wchar_t FAILURE_TEXT_DOWNLOAD[] = L"下载Vorlund失败,请复制下面链接到浏览器中下载。";
constexpr wchar_t FAILURE_TEXT_OPEN_INSTALLER[] = L"打开Vorlund安装程序失败,请复制下面链接到浏览器中下载安装。";

// Every Retry click of the run; read only for the Retry report.
extern int g_retry_count;

// The step methods live in several source files but share these members, so each step relies on
// earlier ones having filled what it reads.
class CMainDlg : public CDialogImpl<CMainDlg> {
 public:
  enum { IDD = IDD_MAINDLG };

  CMainDlg();
  ~CMainDlg() override = default;

  BEGIN_MSG_MAP(CMainDlg)
    MESSAGE_HANDLER(WM_INITDIALOG, OnInitDialog)
    COMMAND_ID_HANDLER(IDCANCEL, OnCancel)
    MESSAGE_HANDLER(WM_DOWNLOAD_PROGRESS, OnDownloadProgress)
    MESSAGE_HANDLER(WM_DOWNLOAD_FINISHED, OnDownloadFinished)
    MESSAGE_HANDLER(WM_INSTALL_FAILED, OnInstallerLaunchFailed)
    COMMAND_HANDLER(IDC_BUTTON_RETRY, BN_CLICKED, OnBnClickedButtonRetry)
    COMMAND_HANDLER(IDC_BUTTON_COPY, BN_CLICKED, OnBnClickedButtonCopy)
  END_MSG_MAP()

  LRESULT OnInitDialog(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnCancel(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
  LRESULT OnDownloadProgress(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnDownloadFinished(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnInstallerLaunchFailed(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
  LRESULT OnBnClickedButtonRetry(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);
  LRESULT OnBnClickedButtonCopy(WORD wNotifyCode, WORD wID, HWND hWndCtl, BOOL& bHandled);

  // Screens (main_dlg_screens.cpp).
  void SetState(int state);
  void ShowFailure();

  // Workflow steps.
  void GetVersionAndURL();  // state 1 (version_query.cpp)
  void StartDownload();     // state 2 (download_start.cpp)
  void OpenInstaller();     // state 3 (main_dlg.cpp)

  // The file handed to the launch thread; it must be set before OpenInstaller runs.
  std::wstring m_file_path;
  // The link that the failure screen shows and Copy takes. It has a value from the start, so a
  // failed version query can still offer a manual download.
  std::wstring m_url = MANUAL_DOWNLOAD_URL;
  // The three links are replaced together from one reply entry; a failed query leaves them as they
  // were.
  std::wstring m_download_url32;
  std::wstring m_download_url64_old;
  std::wstring m_download_url64_new;
  // ShowFailure reads this without changing it, which is how Retry still knows the failed step.
  int m_current_state = STATE_INITIAL;
};
