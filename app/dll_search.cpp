#include "app/dll_search.h"

#include <delayimp.h>

#include <cstring>
#include <string>

namespace {
// The delay-loaded DLLs that come by full path. comctl32 is not among them:
// only a load by name gives the manifest's version 6 from the side-by-side
// store; a full path would give version 5.
constexpr const char* kSystemDlls[] = {"winhttp.dll", "wintrust.dll", "dbghelp.dll", "version.dll"};

// The delay-load helper would load these with a bare LoadLibraryA, which
// takes the program's folder first wherever the search is not restricted.
FARPROC WINAPI DelayLoadNotify(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary) return nullptr;
  for (const char* name : kSystemDlls) {
    if (_stricmp(info->szDll, name) != 0) continue;
    HMODULE module = LoadSystemDll(std::wstring(name, name + std::strlen(name)).c_str());
    if (module != nullptr) return reinterpret_cast<FARPROC>(module);
    // A null answer would send the helper on to the load by name; fail as the
    // helper fails a DLL it cannot load.
    info->dwLastError = GetLastError();
    PDelayLoadInfo infos[1] = {info};
    RaiseException(VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND), 0, 1,
                   reinterpret_cast<ULONG_PTR*>(infos));
    return nullptr;
  }
  return nullptr;
}
}  // namespace

// Read by mingw-w64's __delayLoadHelper2 before each DLL load (declared in
// delayimp.h with C linkage).
PfnDliHook __pfnDliNotifyHook2 = DelayLoadNotify;

void RestrictDllSearchToSystem32() {
  // Looked up, not imported: a static import of it would keep the program
  // from starting where kernel32 lacks it.
  auto set_default_dll_directories = reinterpret_cast<decltype(&SetDefaultDllDirectories)>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories"));
  if (set_default_dll_directories != nullptr && set_default_dll_directories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  SetDllDirectoryW(L"");
}

HMODULE LoadSystemDll(const wchar_t* name) {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, length) + L"\\" + name;
  // With a full path, the altered search looks for the DLL's own imports in
  // its folder first; unlike the LOAD_LIBRARY_SEARCH_ flags it needs no update.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
