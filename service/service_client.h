// The service client: every HTTP(S) exchange of the process and every error
// report, with the helpers the report needs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "service/endpoints.h"
#include "service/log_stream.h"

// ---- HTTP request -------------------------------------------------------

using HttpDataCallback = std::function<void(std::string chunk, uint64_t received, uint64_t total)>;
using HttpDoneCallback = std::function<void(bool ok, const std::wstring& error_text)>;

constexpr wchar_t HTTP_USER_AGENT[] = L"A WinHTTP Example Program/1.0";
constexpr wchar_t DEBUG_PROXY[] = L"http://127.0.0.1:8888";
constexpr uint32_t HTTP_DEFAULT_TOTAL = 209715200;
constexpr DWORD HTTP_HOST_BUFFER_CHARS = 256;
constexpr DWORD HTTP_PATH_BUFFER_CHARS = 1024;

// Set once at start-up, before any request.
extern bool g_enable_proxy;

void HttpRequest(int post, const std::wstring& url, const std::string& body,
                 const std::wstring& headers, HttpDataCallback on_data, HttpDoneCallback on_done);

// ---- Error report -------------------------------------------------------

constexpr wchar_t ERROR_REPORT_HEADERS[] =
    L"Content-Type: application/x-www-form-urlencoded;charset=UTF-8\r\n"
    L"Accept-Encoding: gzip,deflate\r\n"
    L"Accept-Language: zh-CN,zh";
constexpr char ERROR_REPORT_BODY_PREFIX[] = "compress=0&error_info=";

void SendErrorReport(const std::string& err_code, const std::string& extend);
void SendErrorReportW(const std::wstring& err_code, const std::wstring& extend);
std::string CommasToSpaces(const std::string& text);
// The serialised record (ends with a line feed) and the form body, without the network.
std::string BuildReportRecord(const std::string& err_code, const std::string& extend);
std::string BuildReportBody(const std::string& err_code, const std::string& extend);
void ReportDataCallback(std::string chunk, uint64_t received, uint64_t total);
void ReportDoneCallback(bool ok, const std::wstring& error_text);

// ---- URL encoder --------------------------------------------------------

struct CharSet256 {
  uint32_t words[8];
  bool Contains(unsigned char b) const { return (words[b >> 5] >> (b & 31)) & 1u; }
};
extern const CharSet256 g_url_escape_set;
extern const char g_hex_digits[17];
char ToHexDigit(unsigned value);
std::string UrlEncodeWith(const std::string& text, const CharSet256& escape);
std::string UrlEncode(const std::string& text);

// ---- Machine id and own version -----------------------------------------

constexpr wchar_t PRODUCT_KEY_PATH[] = L"Software\\Corvane\\VdDownloader";
constexpr wchar_t GROUP_KEY_PATH[] = L"Software\\Corvane";
constexpr DWORD MACHINE_ID_BUFFER_BYTES = 520;
constexpr char DEFAULT_FILE_VERSION[] = "1.0.0.1";

// Guards the two process-lifetime caches; re-entrant for a thread that crashed holding it.
extern std::recursive_timed_mutex g_cache_lock;
// A thread that crashed holding g_cache_lock keeps it until the process ends,
// and another crash's report needs the id and the version: a call that cannot
// have the lock within this long looks them up without the cache.
constexpr unsigned CACHE_LOCK_WAIT_MS = 5000;
// Takes g_cache_lock, waiting at most CACHE_LOCK_WAIT_MS. Once a wait has run
// out, every later call only tries, for the rest of the process, so a report
// does not wait once for each value it needs.
std::unique_lock<std::recursive_timed_mutex> HoldCacheLock();

std::wstring NewMachineId();
std::wstring GetMachineId(const std::wstring& keyPath, bool create);
std::string GetFileVersionString(const std::string& path);
std::string GetSelfVersion();

// ---- Text ---------------------------------------------------------------

std::string WideToUtf8(const std::wstring& text);
