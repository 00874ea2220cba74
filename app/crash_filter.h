#pragma once

#include <windows.h>

// Top-level filter: reports and logs a stack-walk text of the crash, then
// lets the process end with the exception code and no error dialog.
LONG WINAPI MyUnhandledExceptionFilter(EXCEPTION_POINTERS* exception_pointers);

// The code an MSVC-built program shows for a C++ exception.
constexpr DWORD CPP_EXCEPTION_CODE = 0xE06D7363;

// Terminate handler: a C++ exception that nobody catches is no structured
// exception with this toolchain, so it would end the process past the filter.
// Calls the filter itself on the throwing thread with a CPP_EXCEPTION_CODE
// record and that thread's context, then ends the process with that code. A
// thread already inside the filter ends the process at once.
[[noreturn]] void TerminateThroughCrashFilter();
