// The download thread: streams the installer link into the destination file.
#pragma once

#include <windows.h>

#include <string>

// Percentage last posted by the download; reset before each request.
extern int g_last_percent;

void DownloadFileThreadProc(std::wstring url, std::wstring path, HWND dialog);

// Starts DownloadFileThreadProc on a detached thread with its own copies of
// the arguments; false when the platform cannot start the thread.
bool StartDownloadThread(const std::wstring& url, const std::wstring& path, HWND dialog);
