// Runs a Windows program and prints its full 32-bit exit code, for Linux-side
// tests (through Wine a shell sees only the low byte).
//   run_child.exe TIMEOUT_MS PROGRAM [ARGS...]
// Prints "exit_code=0xXXXXXXXX" (or "not ended": no start, or a timeout) on stdout;
// the own exit code is 0 when the child ended, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/support/child_process.h"

namespace {

// Quoting that CommandLineToArgvW and the C runtime read back as one argument.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(backslashes * 2 + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fwprintf(stderr, L"usage: run_child TIMEOUT_MS PROGRAM [ARGS...]\n");
    return 2;
  }
  std::wstring command_line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) command_line += L' ';
    command_line += QuoteArgument(argv[i]);
  }
  DWORD exit_code = 0;
  DWORD timeout_ms = static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10));
  if (!RunChild(command_line, timeout_ms, &exit_code)) {
    std::printf("not ended\n");
    return 1;
  }
  std::printf("exit_code=0x%08lX\n", static_cast<unsigned long>(exit_code));
  return 0;
}
