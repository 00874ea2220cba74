// The crash text: the exception record and a walk of the failing stack, one
// "#"-terminated record after another, with no line break.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

constexpr wchar_t CRASH_INFO_BEGIN[] = L"============Crash Info Begin============";
constexpr wchar_t CRASH_INFO_END[] = L"============Crash Info End============";
constexpr int CRASH_MAX_FRAMES = 11;
constexpr DWORD CRASH_SYMBOL_NAME_CHARS = 2000;

// Lower-case hex, no prefix, no leading zeros ("0" for 0).
std::wstring LowerHex(uint64_t value);
// The pointer form: eight upper-case hex digits with leading zeros.
std::wstring PointerHex(const void* address);

// The begin record and the records of the exception (code, flags, address,
// parameter count, each parameter up to the count).
std::wstring ExceptionRecordText(const EXCEPTION_RECORD& record);

// One frame record; symbol and file may be null when not found.
std::wstring FrameRecordText(uint64_t frame_address, const char* symbol, const char* file, DWORD line);

// The symbol handler serves one thread at a time, so failing threads take
// turns at the walk. A thread inside it may be stuck on a lock that another
// failing thread holds until the process ends: a walk that cannot start
// within this long is left out.
constexpr unsigned SYMBOL_LOCK_WAIT_MS = 30000;

// The frame records of a walk starting at a copy of context (at most
// CRASH_MAX_FRAMES); uses the symbol handler of the current process. None
// when the handler stays busy past SYMBOL_LOCK_WAIT_MS.
std::wstring StackWalkText(const CONTEXT& context);

// The whole crash text of an exception.
std::wstring BuildCrashText(const EXCEPTION_POINTERS& exception_pointers);
