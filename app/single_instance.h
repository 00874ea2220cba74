// One copy at a time: the machine-wide marker mutex and the hand-over of a
// second start to the copy already running.
#pragma once

#include <windows.h>

constexpr wchar_t SINGLE_INSTANCE_MUTEX[] = L"Global\\{0A6CBC89-C6AF-4A1F-A550-E164DF3655F2}";
constexpr DWORD RUNNING_COPY_ACCESS = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// Module paths (buffers of MAX_PATH characters) compared with only A-Z
// folded to lower case; every other character, accented and Chinese letters
// included, must match exactly.
bool SameModulePath(const wchar_t* a, const wchar_t* b);

// For a second start (the mutex already existed): finds the running copy's
// dialog and, when that copy is this same executable, restores it if
// minimised and brings it forward. True when the window was found and its
// process opened (this start then ends with 0); false to run as a full
// instance.
bool HandOverToRunningCopy();
