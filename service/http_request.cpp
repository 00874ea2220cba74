/*
 * Performs one blocking HTTP or HTTPS exchange over WinHTTP and hands the reply to callbacks piece
 * by piece. Control runs straight down from session to connection, request, send, status check and
 * read loop, and a failing step closes what was opened and reports through on_done. Both callbacks
 * run on the calling thread before HttpRequest returns. Messages gather in one text stream, which
 * is logged and finally given to on_done.
 */
#include "service/service_client.h"

#include <winhttp.h>

#include <new>
#include <sstream>

namespace {
// The three handles of one call, closed newest first.
struct Handles {
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;

  // Works at whatever stage the call has reached, as handles not yet opened are null. Resetting
  // them makes a second call harmless.
  void CloseAll() {
    if (request != nullptr) WinHttpCloseHandle(request);
    if (connection != nullptr) WinHttpCloseHandle(connection);
    if (session != nullptr) WinHttpCloseHandle(session);
    request = connection = session = nullptr;
  }
};

// Logs the whole text gathered so far, so a later failure's line also repeats an earlier message.
void AppendAndLog(std::wostringstream& error_text, const wchar_t* text, DWORD code) {
  error_text << text << code;
  LogLine(error_text.str());
}

// The handles are closed before on_done runs, so the callback never finds this request still open.
// An empty callback is skipped.
void Fail(Handles& handles, std::wostringstream& error_text, const wchar_t* text, DWORD code,
          const HttpDoneCallback& on_done) {
  AppendAndLog(error_text, text, code);
  handles.CloseAll();
  if (on_done) on_done(false, error_text.str());
}
}  // namespace

void HttpRequest(int post, const std::wstring& url, const std::string& body,
                 const std::wstring& headers, HttpDataCallback on_data, HttpDoneCallback on_done) {
  std::wostringstream error_text;
  Handles handles;

  handles.session = WinHttpOpen(HTTP_USER_AGENT, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (handles.session == nullptr) {
    // The code is read straight after the failing call, because logging or closing handles could
    // replace the thread's last error.
    const DWORD code = GetLastError();
    return Fail(handles, error_text, L"WinHttpOpen failed with error: ", code, on_done);
  }

  // Must come before the connection is made from this session; the named proxy replaces the
  // default access type given to WinHttpOpen.
  if (g_enable_proxy) {
    WINHTTP_PROXY_INFO proxy = {};
    proxy.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    proxy.lpszProxy = const_cast<LPWSTR>(DEBUG_PROXY);
    proxy.lpszProxyBypass = nullptr;
    if (!WinHttpSetOption(handles.session, WINHTTP_OPTION_PROXY, &proxy, sizeof proxy)) {
      const DWORD code = GetLastError();
      return Fail(handles, error_text, L"Unable to set proxy ", code, on_done);
    }
  }

  // Sizes count the terminating null; a host or path too long for its buffer makes WinHttpCrackUrl
  // fail, which ends the request.
  wchar_t host[HTTP_HOST_BUFFER_CHARS] = {};
  wchar_t path[HTTP_PATH_BUFFER_CHARS] = {};
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = HTTP_HOST_BUFFER_CHARS;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = HTTP_PATH_BUFFER_CHARS;
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    const DWORD code = GetLastError();
    return Fail(handles, error_text, L"WinHttpCrackUrl failed with error: ", code, on_done);
  }

  handles.connection = WinHttpConnect(handles.session, host, parts.nPort, 0);
  if (handles.connection == nullptr) {
    const DWORD code = GetLastError();
    return Fail(handles, error_text, L"WinHttpConnect failed with error: ", code, on_done);
  }

  // The secure flag follows the URL's scheme alone; the port comes separately from parts.nPort.
  const DWORD flags = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  handles.request = WinHttpOpenRequest(handles.connection, post != 0 ? L"POST" : L"GET", path,
                                       nullptr, HTTP_REFERRER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  if (handles.request == nullptr) {
    const DWORD code = GetLastError();
    return Fail(handles, error_text, L"WinHttpOpenRequest failed with error: ", code, on_done);
  }

  // The whole body goes with the send itself.
  LPVOID optional = body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data());
  // Passed as both the data sent now and the total length, so no WinHttpWriteData call has to
  // follow.
  const DWORD body_bytes = static_cast<DWORD>(body.size());
  if (!WinHttpSendRequest(handles.request,
                          headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          static_cast<DWORD>(headers.size()), optional, body_bytes, body_bytes, 0)) {
    const DWORD code = GetLastError();
    return Fail(handles, error_text, L"WinHttpSendRequest failed with error: ", code, on_done);
  }

  if (!WinHttpReceiveResponse(handles.request, nullptr)) {
    const DWORD code = GetLastError();
    return Fail(handles, error_text, L"WinHttpReceiveResponse failed with error: ", code, on_done);
  }

  DWORD status = 0;
  DWORD status_bytes = sizeof status;
  const BOOL status_read =
      WinHttpQueryHeaders(handles.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_bytes, WINHTTP_NO_HEADER_INDEX);
  const DWORD status_code = GetLastError();
  // Only 200 goes on to the body; other successes such as 204 are reported as failures too.
  if (!status_read || status != 200) {
    error_text << L"WINHTTP_QUERY_STATUS_CODE failed with error: " << status_code << L" dwStatusCode="
               << status;
    LogLine(error_text.str());
    handles.CloseAll();
    if (on_done) on_done(false, error_text.str());
    return;
  }

  DWORD length = 0;
  DWORD length_bytes = sizeof length;
  const bool length_known =
      WinHttpQueryHeaders(handles.request, WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER,
                          WINHTTP_HEADER_NAME_BY_INDEX, &length, &length_bytes,
                          WINHTTP_NO_HEADER_INDEX) != FALSE;
  // The message stays in error_text, so on_done can get ok = true with a text that is not empty.
  // Callers must judge by ok.
  if (!length_known) {
    AppendAndLog(error_text, L"WinHttpQueryHeaders failed with error: ", GetLastError());
    length = HTTP_DEFAULT_TOTAL;  // goes on: a chunked reply has no length
  }
  const uint64_t total = length;

  // Stays false until a read succeeds, so a failure before the first read cannot count as success.
  bool ok = false;
  uint64_t received = 0;
  DWORD available = 0;
  // Zero available bytes marks the end, yet that pass still reads and calls on_data. A 10 byte
  // body arriving at once gives a chunk with received = 10, then an empty chunk with received =
  // 10, then on_done.
  do {
    available = 0;
    if (!WinHttpQueryDataAvailable(handles.request, &available)) {
      AppendAndLog(error_text, L"WinHttpQueryDataAvailable failed with error: ", GetLastError());
      ok = false;
      break;
    }
    // available + 1 must not wrap round to an empty buffer.
    char* buffer = available < MAXDWORD ? new (std::nothrow) char[available + 1]() : nullptr;
    if (buffer == nullptr) {
      LogLine(L"Out of memory");
      available = 0;
      ok = false;
      break;
    }
    DWORD read = 0;
    if (WinHttpReadData(handles.request, buffer, available, &read)) {
      ok = true;
      received += read;
      if (available == 0 && length_known && received < total) {
        // The connection closed before the announced length: the body is cut
        // short, not complete.
        error_text << L"Body ended after " << received << L" of " << total << L" bytes";
        LogLine(error_text.str());
        ok = false;
      } else if (on_data) {
        // The explicit count keeps zero bytes within the data, and the string copies the chunk
        // before the buffer is freed.
        on_data(std::string(buffer, read), received, total);
      }
    } else {
      AppendAndLog(error_text, L"WinHttpReadData failed with error: ", GetLastError());
      ok = false;
    }
    delete[] buffer;
  } while (available > 0 && ok);

  handles.CloseAll();
  if (on_done) on_done(ok, error_text.str());
}
