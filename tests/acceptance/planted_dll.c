// A DLL planted beside the program under the name of a DLL it loads: when
// loaded, it appends its own path (UTF-8, one line) to planted-dll-loads.txt
// in its folder. It exports nothing, so a process that really imports from it
// cannot start, and a delay load of it fails.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH] = {0};
  DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;

  wchar_t marker[MAX_PATH + 32] = {0};
  lstrcpyW(marker, path);
  wchar_t* slash = marker;
  for (wchar_t* at = marker; *at != L'\0'; ++at) {
    if (*at == L'\\') slash = at;
  }
  lstrcpyW(slash, L"\\planted-dll-loads.txt");
  HANDLE file = CreateFileW(marker, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return TRUE;
  char line[MAX_PATH * 3 + 1];
  int bytes = WideCharToMultiByte(CP_UTF8, 0, path, (int)length, line, MAX_PATH * 3, NULL, NULL);
  line[bytes++] = '\n';
  DWORD written = 0;
  WriteFile(file, line, (DWORD)bytes, &written, NULL);
  CloseHandle(file);
  return TRUE;
}
