#include "service/service_client.h"

#include <cstdio>
#include <vector>

namespace {
// Set once by the first call whose path read succeeds; guarded by g_cache_lock.
std::string g_self_version;

void LogFailure(bool log, const wchar_t* text, DWORD code) {
  if (log) LogLine(text + std::to_wstring(code));
}

std::string LookUpFileVersion(const std::string& path, bool log_failures) {
  std::string version = DEFAULT_FILE_VERSION;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) {
    LogFailure(log_failures, L"GetFileVersionInfoSizeA failed with error: ", GetLastError());
    return version;
  }
  std::vector<BYTE> info(size, 0);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, info.data())) {
    LogFailure(log_failures, L"GetFileVersionInfoA failed with error: ", GetLastError());
    return version;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_bytes = 0;
  // A block without a fixed part answers with no data; count it as a failed lookup
  // rather than read through a null pointer.
  if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_bytes) ||
      fixed == nullptr || fixed_bytes < sizeof(VS_FIXEDFILEINFO)) {
    LogFailure(log_failures, L"VerQueryValue failed with error: ", GetLastError());
    return version;
  }
  char text[64] = {};
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                LOWORD(fixed->dwFileVersionLS));
  version = text;
  return version;
}
}  // namespace

std::string GetFileVersionString(const std::string& path) { return LookUpFileVersion(path, true); }

std::string GetSelfVersion() {
  const std::unique_lock<std::recursive_timed_mutex> hold = HoldCacheLock();
  // Without the lock the version is looked up for this call alone, and its
  // failure is not logged: only the lookup that fills the cache logs, so the
  // line is written once however many reports the ending process makes.
  std::string uncached;
  std::string& version = hold.owns_lock() ? g_self_version : uncached;
  if (version.empty()) {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length != 0) version = LookUpFileVersion(std::string(path, length), hold.owns_lock());
  }
  return version;
}
