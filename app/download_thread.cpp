/*
 * Runs one download attempt on a worker thread: the file is opened, then HttpRequest feeds the
 * data callback and ends with the done callback. Both callbacks point at one DownloadOutput on the
 * worker's stack, so HttpRequest must not return before they are finished. The dialog learns of
 * progress and of the end through posted messages.
 */
#include "app/download_thread.h"


#include <memory>

#include "app/detached_thread.h"
#include "app/installer_launch.h"
#include "app/main_dlg.h"
#include "service/service_client.h"

int g_last_percent = 0;

uint32_t DownloadPercent(uint64_t received, uint64_t total) {
  // The division rounds down: 1999 of 2000 gives 199900 / 2000 = 99, so 100 is not shown before
  // the last byte.
  return static_cast<uint32_t>(received * 100u / total);
}

void DownloadDataCallback::operator()(std::string chunk, uint64_t received, uint64_t total) const {
  // After a failed write the file is already damaged: write nothing more, so
  // no later chunk lands at the wrong offset.
  if (!chunk.empty() && m_output->write_error.empty()) {
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(m_output->file, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr);
    const DWORD error = wrote ? 0 : ::GetLastError();
    if (!wrote) {
      m_output->write_error = L"WriteFile failed with error: " + std::to_wstring(error);
    } else if (written != chunk.size()) {
      // A write can succeed and still store fewer bytes than asked; that counts as a failure too.
      m_output->write_error = L"WriteFile wrote " + std::to_wstring(written) + L" of " +
                              std::to_wstring(chunk.size()) + L" bytes";
    }
    if (!m_output->write_error.empty()) LogLine(m_output->write_error);
  }
  // With no known total there is no percentage, and dividing would fault; the chunk is already
  // written.
  if (total == 0) return;
  const int percent = static_cast<int>(DownloadPercent(received, total));
  // Many chunks can fall within one percent; posting only changes keeps them from flooding the
  // dialog's queue.
  if (percent != g_last_percent) {
    ::PostMessageW(m_dialog, WM_DOWNLOAD_PROGRESS, static_cast<WPARAM>(static_cast<uint32_t>(percent)), 0);
    g_last_percent = percent;
  }
}

void DownloadDoneCallback::operator()(bool ok, const std::wstring& error_text) const {
  // Closed first so that a failed close counts against the download as well;
  // either way the file holds every byte that reached it.
  std::wstring failure = error_text + m_output->write_error;
  bool file_ok = m_output->write_error.empty();
  if (m_output->file != INVALID_HANDLE_VALUE) {
    if (!::CloseHandle(m_output->file)) {
      const DWORD error = ::GetLastError();
      const std::wstring close_error = L"CloseHandle failed with error: " + std::to_wstring(error);
      LogLine(close_error);
      failure += close_error;
      file_ok = false;
    }
    m_output->file = INVALID_HANDLE_VALUE;
  }
  const bool downloaded = ok && file_ok;
  if (!downloaded) {
    SendErrorReportW(L"DownloadFileThreadProc", L"DownloadComplete fail with " + failure);
  }
  // Stored before the message is posted, so a handler reading it finds this attempt's outcome.
  g_download_result.download = downloaded;
  ::PostMessageW(m_dialog, WM_DOWNLOAD_FINISHED, downloaded ? 1 : 0, 0);
}

void DownloadFileThreadProc(std::wstring url, std::wstring path, HWND dialog) {
  DownloadOutput output;
  // Created or emptied; others may read (and write) it while it grows.
  output.file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // No request starts on this path, so the done callback never runs and the end must be posted
  // here.
  if (output.file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    const std::wstring text = L"Failed to open file for writing: " + std::to_wstring(error) + path;
    SendErrorReportW(L"DownloadFileThreadProc", text);
    LogLine(text);
    ::PostMessageW(dialog, WM_DOWNLOAD_FINISHED, 0, 0);
    return;
  }
  // A value left from an earlier attempt would suppress the first equal percentage of this one.
  g_last_percent = 0;
  HttpRequest(0, url, std::string(), std::wstring(), DownloadDataCallback(output, dialog),
              DownloadDoneCallback(output, dialog));
}

namespace {

struct DownloadThreadArgs {
  std::wstring url;
  std::wstring path;
  HWND dialog;
};

unsigned __stdcall DownloadThreadEntry(void* param) {
  std::unique_ptr<DownloadThreadArgs> args(static_cast<DownloadThreadArgs*>(param));
  DownloadFileThreadProc(std::move(args->url), std::move(args->path), args->dialog);
  return 0;
}

}  // namespace

bool StartDownloadThread(const std::wstring& url, const std::wstring& path, HWND dialog) {
  auto* args = new DownloadThreadArgs{url, path, dialog};
  // Once started, the thread owns args and may already have freed them; only a failed start leaves
  // them to delete here.
  if (StartDetachedThread(&DownloadThreadEntry, args)) return true;
  delete args;
  return false;
}
