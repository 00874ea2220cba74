#include "app/single_instance.h"

#include <psapi.h>

#include "app/main_dlg.h"

namespace {
wchar_t FoldAsciiLetter(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }
}  // namespace

bool SameModulePath(const wchar_t* a, const wchar_t* b) {
  // Both are MAX_PATH buffers; a cut path may fill one without a terminator.
  for (int i = 0; i < MAX_PATH; ++i) {
    if (FoldAsciiLetter(a[i]) != FoldAsciiLetter(b[i])) return false;
    if (a[i] == L'\0') return true;
  }
  return true;
}

bool HandOverToRunningCopy() {
  HWND window = FindWindowW(nullptr, CAPTION_TEXT);
  if (window == nullptr) return false;
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  HANDLE process = OpenProcess(RUNNING_COPY_ACCESS, FALSE, process_id);
  if (process == nullptr) return false;

  wchar_t running_path[MAX_PATH] = {};
  wchar_t own_path[MAX_PATH] = {};
  const DWORD running_length = K32GetModuleFileNameExW(process, nullptr, running_path, MAX_PATH);
  CloseHandle(process);
  GetModuleFileNameW(nullptr, own_path, MAX_PATH);
  // An unreadable path counts as another folder's copy: leave its window alone.
  if (running_length != 0 && SameModulePath(running_path, own_path)) {
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
  }
  return true;
}
