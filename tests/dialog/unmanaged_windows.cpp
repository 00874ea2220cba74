// Under Wine without a window manager, hiding a window the window manager
// would manage waits up to two seconds for a reply that never comes; every
// dialog a test closes paid that. Windows of this test program are left
// unmanaged instead. Wine reads the setting when a process starts, so it
// holds from the next start on (under ctest, the test listing is the first).
// Other systems ignore the key.
#include <windows.h>

#include <string>

namespace {

const bool g_unmanaged = [] {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name = path;
  name = name.substr(name.rfind(L'\\') + 1);
  const std::wstring key = L"Software\\Wine\\AppDefaults\\" + name + L"\\X11 Driver";
  const wchar_t value[] = L"N";
  return ::RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Managed", REG_SZ, value, sizeof(value)) ==
         ERROR_SUCCESS;
}();

}  // namespace
