// One timed download into a file, by one of two roads:
//   ours  DownloadFileThreadProc on its own thread, as the dialog starts it,
//         with a message-only window that counts WM_DOWNLOAD_PROGRESS and
//         waits for WM_DOWNLOAD_FINISHED;
//   bare  the same WinHTTP calls and file writes with nothing of ours.
//   idle  no download, only the counting window of "ours": the peak working
//         set the platform itself puts under that road.
// Prints one line: road, bytes, seconds, progress messages, outcome and the
// process's peak working set. One road per process, so the peak is its own.
// Usage: vd_download_bench ours|bare URL FILE, or vd_download_bench idle
#include <windows.h>
#include <psapi.h>
#include <winhttp.h>

#include <cstdio>
#include <cwchar>
#include <new>
#include <string>

#include "app/download_thread.h"
#include "app/main_dlg.h"
#include "service/service_client.h"

namespace {

LARGE_INTEGER g_started;
double g_seconds = 0;
unsigned g_progress_messages = 0;
unsigned g_reads = 0;
WPARAM g_finished = 0;

double SecondsSince(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

LRESULT CALLBACK CounterProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DOWNLOAD_PROGRESS) {
    ++g_progress_messages;
    return 0;
  }
  if (message == WM_DOWNLOAD_FINISHED) {
    g_seconds = SecondsSince(g_started);
    g_finished = wparam;
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND CreateCounterWindow() {
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = CounterProc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"VdDownloadBenchCounter";
  if (!RegisterClassW(&window_class)) return nullptr;
  return CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         window_class.hInstance, nullptr);
}

bool RunOurs(const std::wstring& url, const std::wstring& path) {
  HWND window = CreateCounterWindow();
  if (!window) return false;
  QueryPerformanceCounter(&g_started);
  if (!StartDownloadThread(url, path, window)) return false;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return g_finished == 1;
}

// The request of HttpRequest, call for call, and the write of the download's
// data callback; no callbacks, no copies, no messages.
bool BareDownload(const std::wstring& url, const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = false;
  HINTERNET session = WinHttpOpen(HTTP_USER_AGENT, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = nullptr, request = nullptr;
  wchar_t host[256] = {}, url_path[2048] = {};
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = url_path;
  parts.dwUrlPathLength = 2048;
  if (session && WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
    connection = WinHttpConnect(session, host, parts.nPort, 0);
  if (connection)
    request = WinHttpOpenRequest(connection, L"GET", url_path, nullptr, HTTP_REFERRER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                 parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
  DWORD status = 0, bytes = sizeof status;
  if (request && WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
      WinHttpReceiveResponse(request, nullptr) &&
      WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &bytes, WINHTTP_NO_HEADER_INDEX) &&
      status == 200) {
    DWORD length = 0;
    bytes = sizeof length;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &length, &bytes, WINHTTP_NO_HEADER_INDEX);
    DWORD available = 0;
    do {
      available = 0;
      if (!WinHttpQueryDataAvailable(request, &available)) {
        ok = false;
        break;
      }
      char* buffer = new (std::nothrow) char[available + 1]();
      DWORD read = 0;
      ok = buffer && WinHttpReadData(request, buffer, available, &read);
      ++g_reads;
      DWORD written = 0;
      if (ok && read > 0) ok = WriteFile(file, buffer, read, &written, nullptr) && written == read;
      delete[] buffer;
    } while (available > 0 && ok);
  }
  if (request) WinHttpCloseHandle(request);
  if (connection) WinHttpCloseHandle(connection);
  if (session) WinHttpCloseHandle(session);
  ok = CloseHandle(file) && ok;
  return ok;
}

struct BareArgs {
  std::wstring url, path;
  bool ok;
};

DWORD WINAPI BareThread(void* param) {
  auto* args = static_cast<BareArgs*>(param);
  args->ok = BareDownload(args->url, args->path);
  return 0;
}

// On a thread of its own, as the program's download runs.
bool RunBare(const std::wstring& url, const std::wstring& path) {
  BareArgs args{url, path, false};
  QueryPerformanceCounter(&g_started);
  HANDLE thread = CreateThread(nullptr, 0, BareThread, &args, 0, nullptr);
  if (!thread) return false;
  WaitForSingleObject(thread, INFINITE);
  g_seconds = SecondsSince(g_started);
  CloseHandle(thread);
  return args.ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool idle = argc == 2 && wcscmp(argv[1], L"idle") == 0;
  if (!idle && (argc != 4 || (wcscmp(argv[1], L"ours") != 0 && wcscmp(argv[1], L"bare") != 0))) {
    std::fprintf(stderr, "usage: vd_download_bench ours|bare URL FILE, or vd_download_bench idle\n");
    return 2;
  }
  const wchar_t* road = argv[1];
  const bool ok = idle ? CreateCounterWindow() != nullptr : (wcscmp(road, L"ours") == 0 ? RunOurs(argv[2], argv[3]) : RunBare(argv[2], argv[3]));

  WIN32_FILE_ATTRIBUTE_DATA attributes = {};
  unsigned long long size = 0;
  if (!idle && GetFileAttributesExW(argv[3], GetFileExInfoStandard, &attributes))
    size = (static_cast<unsigned long long>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
  // Processor time of this process (Wine's own server not included).
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](const FILETIME& t) {
    return double((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
  };
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof memory;
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
  std::printf("%ls bytes=%llu seconds=%.3f cpu=%.3f progress=%u reads=%u ok=%d peak_ws=%lu\n", road, size, g_seconds,
              seconds(kernel) + seconds(user), g_progress_messages, g_reads, ok ? 1 : 0,
              static_cast<unsigned long>(memory.PeakWorkingSetSize));
  return ok ? 0 : 1;
}
