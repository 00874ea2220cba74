#include "app/download_start.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>

#include "app/download_thread.h"
#include "app/installer_launch.h"
#include "app/main_dlg.h"
#include "app/os_detect.h"
#include "service/service_client.h"

std::wstring InstallerFileName(const std::wstring& url) {
  const size_t slash = url.rfind(L'/');
  if (slash == std::wstring::npos) return DEFAULT_INSTALLER_NAME;
  const std::wstring suffix = INSTALLER_SUFFIX;
  // Exact comparison: ".EXE" and query strings fall back to the default name.
  if (url.size() < suffix.size() || url.compare(url.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return DEFAULT_INSTALLER_NAME;
  }
  const std::wstring name = url.substr(slash + 1);
  // The name must stay inside the Downloads folder.
  if (name.find(L'\\') != std::wstring::npos || name.find(L':') != std::wstring::npos ||
      name.find(L"..") != std::wstring::npos) {
    return DEFAULT_INSTALLER_NAME;
  }
  // A NUL (the version reply may carry one) would cut the name short for every
  // file call, and no other control character belongs in a file name either.
  if (std::any_of(name.begin(), name.end(), [](wchar_t c) { return c < L' '; })) {
    return DEFAULT_INSTALLER_NAME;
  }
  return L"\\" + name;
}

std::wstring MakeUniqueFilePath(const std::wstring& path) {
  if (!::PathFileExistsW(path.c_str())) return path;
  const size_t dot = path.rfind(L'.');
  const std::wstring stem = dot == std::wstring::npos ? path : path.substr(0, dot);
  const std::wstring extension = dot == std::wstring::npos ? std::wstring() : path.substr(dot);
  for (unsigned long long n = 1;; ++n) {
    const std::wstring candidate = stem + L"(" + std::to_wstring(n) + L")" + extension;
    if (!::PathFileExistsW(candidate.c_str())) return candidate;
  }
}

InstallerChoice ChooseInstallerLink(bool os64, bool win10, const std::wstring& url32,
                                    const std::wstring& url64_new, const std::wstring& url64_old) {
  InstallerChoice choice;
  if (os64) {
    choice.arch = "x64";
    choice.os = win10 ? "win10" : "win7";
    choice.url = win10 ? url64_new : url64_old;
  } else {
    choice.arch = "x86";
    choice.url = url32;
  }
  return choice;
}

void CMainDlg::StartDownload() {
  SetState(STATE_DOWNLOADING);

  PWSTR folder = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder);
  if (FAILED(hr)) {
    ::CoTaskMemFree(folder);
    ShowFailure();
    return;
  }
  m_file_path = folder;
  ::CoTaskMemFree(folder);

  // The Windows generation is asked only on 64-bit machines.
  const bool os64 = IsOs64Bit();
  const bool win10 = os64 && IsWin10OrLater();
  const InstallerChoice choice =
      ChooseInstallerLink(os64, win10, m_download_url32, m_download_url64_new, m_download_url64_old);
  g_download_result.arch = choice.arch;
  if (os64) g_download_result.os = choice.os;
  m_url = choice.url;
  g_download_result.url = WideToUtf8(m_url);

  // Copy link stays available during the download.
  ::ShowWindow(GetDlgItem(IDC_BUTTON_COPY), SW_SHOW);

  m_file_path += InstallerFileName(m_url);
  m_file_path = MakeUniqueFilePath(m_file_path);

  if (!StartDownloadThread(m_url, m_file_path, m_hWnd)) {
    // No worker, so no WM_DOWNLOAD_FINISHED will come: offer Retry now.
    ShowFailure();
  }
}
