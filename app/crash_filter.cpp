#include "app/crash_filter.h"

#include <atomic>
#include <mutex>

#include "app/crash_text.h"
#include "service/service_client.h"

namespace {
// Held for the whole filter: the symbol handler serves one thread at a time,
// so failing threads take turns. Re-entrant so a fault inside the filter
// does not wait on itself.
std::recursive_mutex g_crash_lock;
// The thread inside the locked part, so a fault of the filter itself is
// known as such.
std::atomic<DWORD> g_crash_lock_owner{0};
// Threads inside the filter. Returning ends the process, so a thread that is
// done waits (bounded) for the others to send and log their texts first.
std::atomic<int> g_crashing_threads{0};
constexpr DWORD kWaitForOthersMs = 120000;
constexpr DWORD kWaitStepMs = 20;
}  // namespace

LONG WINAPI MyUnhandledExceptionFilter(EXCEPTION_POINTERS* exception_pointers) {
  const DWORD thread_id = GetCurrentThreadId();
  const bool nested = g_crash_lock_owner.load() == thread_id;
  if (!nested) ++g_crashing_threads;
  {
    std::lock_guard<std::recursive_mutex> hold(g_crash_lock);
    if (!nested) g_crash_lock_owner = thread_id;
    const std::wstring text = BuildCrashText(*exception_pointers);
    SendErrorReportW(L"MyUnhandledExceptionFilter", text);
    LogLine(text);
    if (!nested) g_crash_lock_owner = 0;
  }
  if (nested) return EXCEPTION_EXECUTE_HANDLER;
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
