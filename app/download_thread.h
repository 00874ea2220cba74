// The download thread: streams the installer link into the destination file.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// Percentage last posted by the download; reset before each request.
extern int g_last_percent;

void DownloadFileThreadProc(std::wstring url, std::wstring path, HWND dialog);

// Starts DownloadFileThreadProc on a detached thread with its own copies of
// the arguments; false when the platform cannot start the thread.
bool StartDownloadThread(const std::wstring& url, const std::wstring& path, HWND dialog);

// received * 100 / total in 64-bit unsigned arithmetic, low 32 bits; total != 0.
uint32_t DownloadPercent(uint64_t received, uint64_t total);

// The destination file of one attempt, shared by the two callbacks.
struct DownloadOutput {
  HANDLE file = INVALID_HANDLE_VALUE;
  // Set by the first failed write; later chunks are not written.
  std::wstring write_error;
};

// Writes each chunk to the file and posts changed percentages.
class DownloadDataCallback {
 public:
  DownloadDataCallback(DownloadOutput& output, HWND dialog) : m_output(&output), m_dialog(dialog) {}
  void operator()(std::string chunk, uint64_t received, uint64_t total) const;

 private:
  DownloadOutput* m_output;
  HWND m_dialog;
};

// Closes the file, reports a failure, records the outcome, posts WM_DOWNLOAD_FINISHED.
class DownloadDoneCallback {
 public:
  DownloadDoneCallback(DownloadOutput& output, HWND dialog) : m_output(&output), m_dialog(dialog) {}
  void operator()(bool ok, const std::wstring& error_text) const;

 private:
  DownloadOutput* m_output;
  HWND m_dialog;
};
