#include "service/service_client.h"

#include <objbase.h>

#include <cstring>
#include <map>
#include <vector>

namespace {
// Filled once per key path and never changed: an empty id stays empty for the
// rest of the process. Guarded by g_cache_lock.
std::map<std::wstring, std::wstring> g_machine_id_cache;

std::wstring UnitsUpToNul(const std::vector<BYTE>& data, DWORD bytes) {
  if (bytes > data.size()) bytes = static_cast<DWORD>(data.size());
  std::wstring units(bytes / 2, L'\0');  // an odd last byte is dropped
  if (!units.empty()) std::memcpy(&units[0], data.data(), units.size() * sizeof(wchar_t));
  const size_t nul = units.find(L'\0');
  if (nul != std::wstring::npos) units.resize(nul);
  return units;
}
}  // namespace

std::wstring NewMachineId() {
  GUID guid = {};  // stays all zero if the generator fails
  CoCreateGuid(&guid);
  wchar_t text[50] = {};
  StringFromGUID2(guid, text, 50);
  std::wstring id;
  for (const wchar_t* p = text; *p != 0; ++p) {
    if (*p != L'{' && *p != L'}' && *p != L'-') id.push_back(*p);
  }
  return id;
}

std::wstring GetMachineId(const std::wstring& keyPath, bool create) {
  const std::unique_lock<std::recursive_timed_mutex> hold = HoldCacheLock();
  // Without the lock the cache stays untouched, and no id is made: the holder
  // may be making this very one.
  std::map<std::wstring, std::wstring> uncached;
  std::map<std::wstring, std::wstring>& cache = hold.owns_lock() ? g_machine_id_cache : uncached;
  if (!hold.owns_lock()) create = false;
  auto cached = cache.find(keyPath);
  if (cached != cache.end()) return cached->second;

  HKEY key = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    cache[keyPath] = std::wstring();
    return std::wstring();
  }

  std::vector<BYTE> data(MACHINE_ID_BUFFER_BYTES, 0);
  DWORD bytes = static_cast<DWORD>(data.size());
  rc = RegQueryValueExW(key, L"machineid", nullptr, nullptr, data.data(), &bytes);
  if (rc == ERROR_MORE_DATA) {
    // Whole 16-bit units: round an odd count up.
    data.assign(bytes + (bytes & 1u), 0);
    bytes = static_cast<DWORD>(data.size());
    rc = RegQueryValueExW(key, L"machineid", nullptr, nullptr, data.data(), &bytes);
  }

  std::wstring& stored = cache[keyPath];
  if (rc == ERROR_SUCCESS) {
    stored = UnitsUpToNul(data, bytes);
  } else if (rc == ERROR_FILE_NOT_FOUND && create) {
    stored = NewMachineId();
    // A failed write only means the next run makes another id.
    RegSetValueExW(key, L"machineid", 0, REG_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                   static_cast<DWORD>((stored.size() + 1) * sizeof(wchar_t)));
  } else {
    stored.clear();
  }
  RegCloseKey(key);
  return stored;
}
