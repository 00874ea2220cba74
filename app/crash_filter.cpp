#include "app/crash_filter.h"

#include <atomic>

#include "app/crash_text.h"
#include "service/service_client.h"

namespace {
// Marks the threads inside the filter, so a fault of the filter itself is
// known as such. Several failing threads may be inside at once: only the
// symbol steps take turns (StackWalkText), the reports and log lines do not.
const DWORD g_in_filter_slot = TlsAlloc();
// Threads inside the filter. Returning ends the process, so a thread that is
// done waits (bounded) for the others to send and log their texts first.
std::atomic<int> g_crashing_threads{0};
constexpr DWORD kWaitForOthersMs = 120000;
constexpr DWORD kWaitStepMs = 20;
}  // namespace

LONG WINAPI MyUnhandledExceptionFilter(EXCEPTION_POINTERS* exception_pointers) {
  const bool nested = TlsGetValue(g_in_filter_slot) != nullptr;
  if (!nested) {
    TlsSetValue(g_in_filter_slot, reinterpret_cast<void*>(1));
    ++g_crashing_threads;
  }
  const std::wstring text = BuildCrashText(*exception_pointers);
  // The report needs WinHTTP and version.dll, both delay-loaded: when one
  // cannot be loaded (the crash may be just that), the report would raise
  // again here and end the process before the log line. Then the crash is
  // only logged.
  if (LoadLibraryW(L"winhttp.dll") != nullptr && LoadLibraryW(L"version.dll") != nullptr) {
    SendErrorReportW(L"MyUnhandledExceptionFilter", text);
  }
  LogLine(text);
  if (nested) return EXCEPTION_EXECUTE_HANDLER;
  TlsSetValue(g_in_filter_slot, nullptr);
  --g_crashing_threads;
  for (DWORD waited = 0; g_crashing_threads.load() > 0 && waited < kWaitForOthersMs; waited += kWaitStepMs) {
    Sleep(kWaitStepMs);
  }
  return EXCEPTION_EXECUTE_HANDLER;
}

void TerminateThroughCrashFilter() {
  RaiseException(CPP_EXCEPTION_CODE, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  // Not reached once the filter has answered; should anything continue the
  // exception all the same, the process still ends with the code.
  TerminateProcess(GetCurrentProcess(), CPP_EXCEPTION_CODE);
  for (;;) Sleep(INFINITE);
}
