#include "app/crash_filter.h"

#include <atomic>

#include "app/crash_text.h"
#include "app/dll_search.h"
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
  if (LoadSystemDll(L"winhttp.dll") != nullptr && LoadSystemDll(L"version.dll") != nullptr) {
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
  // A C++ exception thrown inside the filter: there is no second report.
  if (TlsGetValue(g_in_filter_slot) != nullptr) TerminateProcess(GetCurrentProcess(), CPP_EXCEPTION_CODE);
  // The filter is called here, not reached by raising: a frame between here
  // and the top may take structured exceptions and go on (DispatchMessage
  // does for timer callbacks, and so does a kernel callback of a 32-bit
  // program on 64-bit Windows). On x86 the capture gives the context at this
  // handler's return, so the walk starts at the runtime's frame that called
  // it and goes on into the thrower's frames, which are not unwound yet.
  CONTEXT context = {};
  RtlCaptureContext(&context);
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = CPP_EXCEPTION_CODE;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = reinterpret_cast<void*>(static_cast<ULONG_PTR>(context.Eip));
  EXCEPTION_POINTERS pointers = {&record, &context};
  MyUnhandledExceptionFilter(&pointers);
  TerminateProcess(GetCurrentProcess(), CPP_EXCEPTION_CODE);
  for (;;) Sleep(INFINITE);
}
