/*
 * Answers questions about the test environment: variables, Wine paths and the Downloads folder.
 */
#include "tests/support/test_env.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>

std::string TestEnv(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return value != nullptr && *value != 0 ? std::string(value) : fallback;
}

std::wstring WinePath(const std::string& unix_path) {
  std::wstring wide;
  if (!unix_path.empty()) {
    int n = MultiByteToWideChar(CP_UTF8, 0, unix_path.data(), static_cast<int>(unix_path.size()), nullptr, 0);
    wide.resize(static_cast<size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, unix_path.data(), static_cast<int>(unix_path.size()), &wide[0], n);
  }
  // "/home/a" becomes "Z:\home\a"; an empty path gives just "Z:".
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  return L"Z:" + wide;
}

std::wstring DownloadsFolder() {
  PWSTR folder = nullptr;
  std::wstring path;
  // The shell allocates the string, so it is copied before being freed. The free runs on failure
  // too and accepts null.
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &folder))) path = folder;
  ::CoTaskMemFree(folder);
  return path;
}
