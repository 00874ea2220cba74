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
// Threads inside the filter. Returning ends the process, so a thread that is
// done waits for the others to finish their texts first.
std::atomic<int> g_crashing_threads{0};
constexpr DWORD kWaitForOthersMs = 120000;
}  // namespace

LONG WINAPI MyUnhandledExceptionFilter(EXCEPTION_POINTERS* exception_pointers) {
  ++g_crashing_threads;
  {
    std::lock_guard<std::recursive_mutex> hold(g_crash_lock);
    const std::wstring text = BuildCrashText(*exception_pointers);
    SendErrorReportW(L"MyUnhandledExceptionFilter", text);
    LogLine(text);
  }
  --g_crashing_threads;
  for (DWORD waited = 0; g_crashing_threads.load() > 0 && waited < kWaitForOthersMs; waited += 20) Sleep(20);
  return EXCEPTION_EXECUTE_HANDLER;
}
