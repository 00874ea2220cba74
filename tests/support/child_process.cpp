/*
 * Runs one command line to its end within a time limit, and kills the child when the limit passes.
 */
#include "tests/support/child_process.h"

#include <vector>

bool RunChild(const std::wstring& command_line, DWORD timeout_ms, DWORD* exit_code) {
  // CreateProcessW may write into the command line, so it gets a modifiable, null-terminated copy.
  std::vector<wchar_t> writable(command_line.begin(), command_line.end());
  writable.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  bool ended = WaitForSingleObject(process.hProcess, timeout_ms) == WAIT_OBJECT_0;
  if (!ended) {
    TerminateProcess(process.hProcess, 1);
    // Termination is asynchronous; this gives the child up to 5 s to be gone.
    WaitForSingleObject(process.hProcess, 5000);
  }
  DWORD code = 0;
  bool have_code = ended && GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  // On failure the caller's value stays untouched.
  if (have_code && exit_code != nullptr) *exit_code = code;
  return have_code;
}
