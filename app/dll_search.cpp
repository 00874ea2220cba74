#include "app/dll_search.h"

#include <windows.h>

void RestrictDllSearchToSystem32() {
  // Looked up, not imported: a static import of it would keep the program
  // from starting where kernel32 lacks it.
  auto set_default_dll_directories = reinterpret_cast<decltype(&SetDefaultDllDirectories)>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories"));
  if (set_default_dll_directories != nullptr && set_default_dll_directories(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  SetDllDirectoryW(L"");
}
