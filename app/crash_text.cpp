#include "app/crash_text.h"

#include <dbghelp.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/dll_search.h"

namespace {
// Held for the symbol steps of one walk; re-entrant so a fault inside them
// does not wait on itself.
std::recursive_timed_mutex g_symbol_lock;

// Single-byte text from the symbol handler: each byte one character.
std::wstring WidenBytes(const char* text) {
  std::wstring wide;
  for (; *text != '\0'; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
  return wide;
}
}  // namespace

std::wstring LowerHex(uint64_t value) {
  wchar_t digits[17];
  int n = 0;
  do {
    digits[n++] = L"0123456789abcdef"[value & 15];
    value >>= 4;
  } while (value != 0);
  std::wstring text;
  while (n > 0) text += digits[--n];
  return text;
}

std::wstring PointerHex(const void* address) {
  wchar_t text[17];
  std::swprintf(text, 17, L"%08lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(address)));
  return text;
}

std::wstring ExceptionRecordText(const EXCEPTION_RECORD& record) {
  std::wstring text;
  text += CRASH_INFO_BEGIN;
  text += L"#";
  text += L"ExceptionCode: " + LowerHex(record.ExceptionCode) + L"#";
  text += L"ExceptionFlags: " + LowerHex(record.ExceptionFlags) + L"#";
  text += L"ExceptionAddress: " + PointerHex(record.ExceptionAddress) + L"#";
  text += L"ExceptionRecord NumberParameters: " + LowerHex(record.NumberParameters) + L"#";
  // The record holds at most EXCEPTION_MAXIMUM_PARAMETERS, whatever a
  // damaged count says.
  const DWORD count = record.NumberParameters < EXCEPTION_MAXIMUM_PARAMETERS ? record.NumberParameters
                                                                              : EXCEPTION_MAXIMUM_PARAMETERS;
  for (DWORD i = 0; i < count; ++i) {
    text += L"Parameter " + LowerHex(i) + L": " + LowerHex(record.ExceptionInformation[i]) + L"#";
  }
  return text;
}

std::wstring FrameRecordText(uint64_t frame_address, const char* symbol, const char* file, DWORD line) {
  std::wstring text = L"Frame pointer: " + LowerHex(frame_address);
  if (symbol != nullptr) text += L", Function: " + WidenBytes(symbol);
  if (file != nullptr) text += L", File: " + WidenBytes(file) + L", Line: " + LowerHex(line);
  return text + L"#";
}

std::wstring StackWalkText(const CONTEXT& context) {
  // DbgHelp is delay-loaded: when it cannot be loaded, its first call would
  // raise inside the crash filter and end the process before the report and
  // the log line. The walk then fails at its first step.
  if (LoadSystemDll(L"dbghelp.dll") == nullptr) return std::wstring();
  std::unique_lock<std::recursive_timed_mutex> hold(g_symbol_lock, std::chrono::milliseconds(SYMBOL_LOCK_WAIT_MS));
  if (!hold.owns_lock()) return std::wstring();
  HANDLE process = GetCurrentProcess();
  HANDLE thread = GetCurrentThread();
  // The walk may change its context; the exception's own stays as it was.
  CONTEXT walk_context = context;
  // No symbol option: without SYMOPT_LOAD_LINES the handler loads no line
  // information, so the frames carry names but no file and line.
  SymInitialize(process, nullptr, TRUE);

  STACKFRAME64 frame = {};
  frame.AddrPC.Offset = walk_context.Eip;
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrFrame.Offset = walk_context.Ebp;
  frame.AddrFrame.Mode = AddrModeFlat;
  frame.AddrStack.Offset = walk_context.Esp;
  frame.AddrStack.Mode = AddrModeFlat;

  std::vector<unsigned char> symbol_buffer(sizeof(SYMBOL_INFO) + CRASH_SYMBOL_NAME_CHARS * sizeof(CHAR), 0);
  auto* symbol = reinterpret_cast<SYMBOL_INFO*>(symbol_buffer.data());
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = CRASH_SYMBOL_NAME_CHARS;
  IMAGEHLP_LINE64 line = {};
  line.SizeOfStruct = sizeof(IMAGEHLP_LINE64);

  std::wstring text;
  int counter = 0;
  for (;;) {
    if (!StackWalk64(IMAGE_FILE_MACHINE_I386, process, thread, &frame, &walk_context, nullptr,
                     SymFunctionTableAccess64, SymGetModuleBase64, nullptr)) {
      break;
    }
    const bool have_symbol = SymFromAddr(process, frame.AddrPC.Offset, nullptr, symbol) != FALSE;
    DWORD displacement = 0;
    const bool have_line = SymGetLineFromAddr64(process, frame.AddrPC.Offset, &displacement, &line) != FALSE;
    text += FrameRecordText(frame.AddrFrame.Offset, have_symbol ? symbol->Name : nullptr,
                            have_line && line.FileName != nullptr ? line.FileName : nullptr, line.LineNumber);
    if (counter++ >= CRASH_MAX_FRAMES - 1) break;
  }
  SymCleanup(process);
  return text;
}

std::wstring BuildCrashText(const EXCEPTION_POINTERS& exception_pointers) {
  std::wstring text = ExceptionRecordText(*exception_pointers.ExceptionRecord);
  text += StackWalkText(*exception_pointers.ContextRecord);
  text += CRASH_INFO_END;
  text += L"#";
  return text;
}
