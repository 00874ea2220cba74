// The installer launch thread and the run summary it reports.
#pragma once

#include <windows.h>

#include <string>

struct DownloadResultInfo {
  std::string arch;
  std::string os;
  bool download = false;
  int install = 0;
  std::string url;
};

extern DownloadResultInfo g_download_result;

// "arch<arch> os<os> download<0|1> install<n> url<url>"
std::string BuildRunSummary(const DownloadResultInfo& info);

// The shell's result of "open": success only above 32.
bool IsLaunchSuccess(int install);

void LaunchInstallerThreadProc(std::wstring path, bool open_folder, HWND dialog);

// Starts LaunchInstallerThreadProc on a detached thread; false when the
// platform cannot start the thread.
bool StartLaunchThread(const std::wstring& path, bool open_folder, HWND dialog);
