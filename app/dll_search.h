// Where the process takes the DLLs it loads at run time from.
#pragma once

#include <windows.h>

// Restricts the DLL search of every later load, the platform's own included,
// to System32, so that no DLL lying beside the program (in a Downloads
// folder, say) is ever loaded. Without SetDefaultDllDirectories (Windows 7
// lacking KB2533623) it can only take the current directory out of the
// search; the program's own folder then stays first in it.
void RestrictDllSearchToSystem32();

// Loads a DLL of System32 by its full path, with its own imports taken from
// System32 too, whatever the search holds. Null when it cannot be loaded.
HMODULE LoadSystemDll(const wchar_t* name);
