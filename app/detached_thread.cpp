/*
 * Starts a thread through the C runtime, then closes its handle, which does not stop it.
 */
#include "app/detached_thread.h"

#include <windows.h>

#include <process.h>

bool StartDetachedThread(unsigned(__stdcall* entry)(void*), void* args) {
  const uintptr_t thread = ::_beginthreadex(nullptr, 0, entry, args, 0, nullptr);
  if (thread == 0) return false;
  ::CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}
