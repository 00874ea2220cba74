// Child process for the launch road that ends the process:
//   launch_host <installer path> <open folder 0|1> <run-summary url>
// Starts the launch thread the way the dialog does and waits: the thread's
// ExitProcess(0) after a good launch gives exit code 0, WM_INSTALL_FAILED 3,
// a bad start 4, no answer within 90 s 5.
#include <windows.h>

#include <string>

#include "app/installer_launch.h"
#include "app/main_dlg.h"
#include "service/service_client.h"

// What the shell starts (Explorer, the installer) inherits our standard
// handles; the test's captured output must not stay open in them.
void DetachStandardHandles() {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  const HANDLE null_device = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inherit, OPEN_EXISTING, 0, nullptr);
  if (null_device == INVALID_HANDLE_VALUE) return;
  ::SetStdHandle(STD_INPUT_HANDLE, null_device);
  ::SetStdHandle(STD_OUTPUT_HANDLE, null_device);
  ::SetStdHandle(STD_ERROR_HANDLE, null_device);
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 4;
  DetachStandardHandles();
  const HWND window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (window == nullptr) return 4;
  g_download_result.arch = "x64";
  g_download_result.os = "win10";
  g_download_result.download = true;
  g_download_result.url = WideToUtf8(argv[3]);
  if (!StartLaunchThread(argv[1], argv[2][0] == L'1', window)) return 4;
  ::SetTimer(window, 1, 90000, nullptr);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_INSTALL_FAILED) return 3;
    if (msg.message == WM_TIMER) return 5;
    ::DispatchMessageW(&msg);
  }
  return 5;
}
