#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include <exception>

#include "app/command_line.h"
#include "app/crash_filter.h"
#include "app/dll_search.h"
#include "app/log_file.h"
#include "app/main_dlg.h"
#include "app/single_instance.h"
#include "platform/app_module.h"
#include "service/service_client.h"

CAppModule g_module;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  RestrictDllSearchToSystem32();
  SetUnhandledExceptionFilter(MyUnhandledExceptionFilter);
  std::set_terminate(TerminateThroughCrashFilter);
  OpenLogFile(LogFilePath());

  if (IsProxyOptionGiven(GetCommandLineW())) {
    g_enable_proxy = true;
    LogLine(L"downloader enable proxy");
  }

  // Only a marker that a copy runs: nobody waits on it; held to the end.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, SINGLE_INSTANCE_MUTEX);
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    LogLine(L"downloader already exist.");
    if (HandOverToRunningCopy()) return 0;
  }

  CoInitialize(nullptr);
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_BAR_CLASSES;
  InitCommonControlsEx(&controls);
  g_module.Init(nullptr, instance);

  // The dialog ends the process itself; DoModal returns only when the
  // dialog cannot be created.
  INT_PTR result = -1;
  {
    CMainDlg dialog;
    result = dialog.DoModal(GetActiveWindow(), 0);
  }
  g_module.Term();
  CoUninitialize();
  if (mutex != nullptr) CloseHandle(mutex);
  return static_cast<int>(result);
}
