// Test program: starts like the downloader (crash filter and terminate
// handler, then the log file next to itself), then does what its first
// argument asks:
//   lines TEXT...           one log line per argument
//   slow-lines MS TEXT...   the same, pausing MS milliseconds before each line
//   threads N M             N threads at once, M whole lines each
//   hold-mutex              holds the single-instance mutex until ended
//   fault KIND PLACE        KIND read-null | raise12 | deep | runtime-error |
//                           bad-alloc (the last two thrown and not caught);
//                           PLACE main | thread | log-lock | cache-lock (main
//                           thread holding that lock) | dialog (a procedure of a
//                           modal dialog on the main thread) | timer (a timer
//                           callback that DispatchMessage runs on the main thread)
//   two-faults              two threads fault at the same moment
//   fault-inside-log        one thread faults; while its crash is handled a
//                           second faults holding the log lock
//   fault-inside-cache      a thread takes the cache lock; another faults; then
//                           the first faults, still holding that lock
//   delay-calls             one call each into WinHTTP and WinTrust through the
//                           program's delay imports; logs each answer and the
//                           file its DLL came from
#include <windows.h>
#include <winhttp.h>

#include <cwchar>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/crash_filter.h"
#include "app/crash_text.h"
#include "app/log_file.h"
#include "app/signature_check.h"
#include "app/single_instance.h"
#include "service/log_stream.h"
#include "service/service_client.h"

namespace {
constexpr DWORD kRaisedCode = 0xE0564431;

__attribute__((noinline)) int FaultByReadingAddressZero() {
  volatile int* volatile address = nullptr;
  return *address;
}

__attribute__((noinline)) void FaultByRaisingTwelveParameters() {
  ULONG_PTR parameters[12];
  for (int i = 0; i < 12; ++i) parameters[i] = 0x10 + i;
  RaiseException(kRaisedCode, 0, 12, parameters);
}

// Deeper than the walk goes: twenty of our own frames above the fault.
__attribute__((noinline)) int FaultDeep(volatile int depth) {
  if (depth == 0) return FaultByReadingAddressZero();
  volatile int below = FaultDeep(depth - 1);  // keeps each call a frame of its own
  return below + 1;
}

__attribute__((noinline)) void ThrowRuntimeError() { throw std::runtime_error("nobody catches this"); }

// The way a reply too large for the address space fails.
__attribute__((noinline)) void AllocateTooMuch() {
  volatile size_t huge = 0xFFFFFF00u;
  char* volatile bytes = new char[huge];
  delete[] bytes;
}

void Fault(const std::wstring& kind) {
  if (kind == L"read-null") FaultByReadingAddressZero();
  if (kind == L"raise12") FaultByRaisingTwelveParameters();
  if (kind == L"deep") FaultDeep(20);
  if (kind == L"runtime-error") ThrowRuntimeError();
  if (kind == L"bad-alloc") AllocateTooMuch();
}

// Faults from a message the dialog posted to itself, as a handler of the
// program's dialog runs inside the modal loop.
std::wstring g_dialog_fault;

INT_PTR CALLBACK FaultingDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    PostMessageW(dialog, WM_APP, 0, 0);
    return TRUE;
  }
  if (message == WM_APP) {
    Fault(g_dialog_fault);
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

void FaultInDialog(const std::wstring& kind) {
  g_dialog_fault = kind;
  struct alignas(4) {
    DLGTEMPLATE head;
    WORD menu, window_class, title;
  } form = {};
  form.head.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
  form.head.cx = 120;
  form.head.cy = 40;
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &form.head, nullptr, FaultingDialogProc, 0);
}

// Faults from a timer callback. DispatchMessage takes the structured
// exceptions of such a callback and carries on with the loop, so the loop is
// bounded: where the fault is swallowed, the probe ends by itself with 0.
std::wstring g_timer_fault;

void CALLBACK FaultingTimerProc(HWND, UINT, UINT_PTR, DWORD) { Fault(g_timer_fault); }

void FaultInTimer(const std::wstring& kind) {
  g_timer_fault = kind;
  SetTimer(nullptr, 0, 10, FaultingTimerProc);
  const DWORD start = GetTickCount();
  MSG message;
  while (GetTickCount() - start < 3000 && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
}

std::wstring ModulePath(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  HMODULE module = GetModuleHandleW(name);
  if (module == nullptr || GetModuleFileNameW(module, path, MAX_PATH) == 0) return L"(not loaded)";
  return path;
}

void DelayCalls() {
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  const BOOL cracked = WinHttpCrackUrl(L"https://service.vorlund.example/x", 0, 0, &parts);
  LogLine(L"WinHttpCrackUrl " + std::to_wstring(cracked) + L" " + ModulePath(L"winhttp.dll"));
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const LONG verdict = VerifyFileSignature(self);
  LogLine(L"WinVerifyTrust " + LowerHex(static_cast<ULONG>(verdict)) + L" " + ModulePath(L"wintrust.dll"));
}

std::wstring ThreadLine(int thread, int line) {
  return L"thread " + std::to_wstring(thread) + L" line " + std::to_wstring(line) + L" " +
         std::wstring(120, static_cast<wchar_t>(L'a' + thread % 26)) + L"\u4E0B";
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetUnhandledExceptionFilter(MyUnhandledExceptionFilter);
  std::set_terminate(TerminateThroughCrashFilter);
  OpenLogFile(LogFilePath());
  const std::wstring mode = argc > 1 ? argv[1] : L"";

  if (mode == L"lines") {
    for (int i = 2; i < argc; ++i) LogLine(argv[i]);
  } else if (mode == L"slow-lines" && argc > 2) {
    const DWORD pause = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    for (int i = 3; i < argc; ++i) {
      Sleep(pause);
      LogLine(argv[i]);
    }
  } else if (mode == L"threads" && argc > 3) {
    const int threads = std::wcstol(argv[2], nullptr, 10);
    const int lines = std::wcstol(argv[3], nullptr, 10);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([=] {
        WaitForSingleObject(go, INFINITE);
        for (int j = 0; j < lines; ++j) LogLine(ThreadLine(t, j));
      });
    }
    SetEvent(go);
    for (std::thread& worker : workers) worker.join();
  } else if (mode == L"hold-mutex") {
    CreateMutexW(nullptr, FALSE, SINGLE_INSTANCE_MUTEX);
    Sleep(INFINITE);
  } else if (mode == L"fault" && argc > 3) {
    const std::wstring kind = argv[2];
    const std::wstring place = argv[3];
    if (place == L"thread") {
      std::thread([kind] { Fault(kind); }).join();
    } else if (place == L"log-lock") {
      std::lock_guard<std::recursive_timed_mutex> hold(g_log_lock);
      Fault(kind);
    } else if (place == L"cache-lock") {
      std::lock_guard<std::recursive_timed_mutex> hold(g_cache_lock);
      Fault(kind);
    } else if (place == L"dialog") {
      FaultInDialog(kind);
    } else if (place == L"timer") {
      FaultInTimer(kind);
    } else {
      Fault(kind);
    }
  } else if (mode == L"two-faults") {
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread first([go] {
      WaitForSingleObject(go, INFINITE);
      Fault(L"read-null");
    });
    std::thread second([go] {
      WaitForSingleObject(go, INFINITE);
      Fault(L"raise12");
    });
    Sleep(100);
    SetEvent(go);
    first.join();
    second.join();
  } else if (mode == L"fault-inside-log") {
    std::thread first([] { Fault(L"read-null"); });
    std::thread second([] {
      Sleep(300);  // the first is inside the filter by now
      std::lock_guard<std::recursive_timed_mutex> hold(g_log_lock);
      Fault(L"raise12");
    });
    first.join();
    second.join();
  } else if (mode == L"fault-inside-cache") {
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([held] {
      std::lock_guard<std::recursive_timed_mutex> hold(g_cache_lock);
      SetEvent(held);
      Sleep(300);  // the other is inside the filter by now
      Fault(L"raise12");
    });
    std::thread other([held] {
      WaitForSingleObject(held, INFINITE);
      Fault(L"read-null");
    });
    holder.join();
    other.join();
  } else if (mode == L"delay-calls") {
    DelayCalls();
  }
  return 0;
}
