/*
 * Shows the downloaded file in Explorer if asked, then starts it only when its signature is
 * trusted. The launch result goes into g_download_result, from which the report is built. That
 * same value finally decides whether the process ends or the dialog gets WM_INSTALL_FAILED.
 */
#include "app/installer_launch.h"

#include <shellapi.h>

#include <memory>

#include "app/detached_thread.h"
#include "app/main_dlg.h"
#include "app/signature_check.h"
#include "service/service_client.h"

bool IsLaunchSuccess(int install) { return install > 32; }

void LaunchInstallerThreadProc(std::wstring path, bool open_folder, HWND dialog) {
  if (open_folder) {
    const std::wstring parameters = L"/select," + path;
    ::ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters.c_str(), nullptr, SW_SHOW);
  }

  // Only a file whose signature the platform trusts is started.
  if (IsSignatureTrusted(path)) {
    g_download_result.install = static_cast<int>(reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWDEFAULT)));
  } else {
    // Zero is not above 32, so a refused file takes the same path as a failed launch.
    g_download_result.install = 0;
  }

  // Returns once the report's exchange has ended, so the process outlives it.
  SendErrorReport("DownloadResult", BuildRunSummary(g_download_result));

  if (IsLaunchSuccess(g_download_result.install)) ::ExitProcess(0);
  ::PostMessageW(dialog, WM_INSTALL_FAILED, 0, 0);
}

namespace {

struct LaunchThreadArgs {
  std::wstring path;
  bool open_folder;
  HWND dialog;
};

unsigned __stdcall LaunchThreadEntry(void* param) {
  std::unique_ptr<LaunchThreadArgs> args(static_cast<LaunchThreadArgs*>(param));
  LaunchInstallerThreadProc(std::move(args->path), args->open_folder, args->dialog);
  return 0;
}

}  // namespace

bool StartLaunchThread(const std::wstring& path, bool open_folder, HWND dialog) {
  auto* args = new LaunchThreadArgs{path, open_folder, dialog};
  // After a successful start args belongs to the thread, whose unique_ptr frees it; touching it
  // here would race.
  if (StartDetachedThread(&LaunchThreadEntry, args)) return true;
  delete args;
  return false;
}
