/*
 * Lets the shell split the line, takes the answer, then frees the one block holding all arguments.
 */
#include "app/command_line.h"

#include <shellapi.h>

#include <cwchar>

bool IsProxyOptionGiven(const wchar_t* command_line) {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(command_line, &count);
  if (args == nullptr) return false;
  const bool given = count >= 2 && std::wcscmp(args[1], ENABLE_PROXY_OPTION) == 0;
  LocalFree(args);
  return given;
}
