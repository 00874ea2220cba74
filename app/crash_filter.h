#pragma once

#include <windows.h>

// Top-level filter: reports and logs a stack-walk text of the crash, then
// lets the process end with the exception code and no error dialog.
LONG WINAPI MyUnhandledExceptionFilter(EXCEPTION_POINTERS* exception_pointers);
