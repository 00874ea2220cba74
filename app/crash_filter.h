#pragma once

#include <windows.h>

// Top-level filter: reports and logs a stack-walk text of the crash, then
// lets the process end with the exception code and no error dialog.
LONG WINAPI MyUnhandledExceptionFilter(EXCEPTION_POINTERS* exception_pointers);

// The code an MSVC-built program shows for a C++ exception.
constexpr DWORD CPP_EXCEPTION_CODE = 0xE06D7363;

// Terminate handler: a C++ exception that nobody catches is no structured
// exception with this toolchain, so it would end the process past the filter.
// Raises CPP_EXCEPTION_CODE on the throwing thread instead, so the filter
// reports and logs it and the process ends with that code.
[[noreturn]] void TerminateThroughCrashFilter();
