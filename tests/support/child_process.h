// Runs a Windows child process and waits for it, for tests that need the full
// 32-bit exit code (bash sees only its low byte).
#pragma once

#include <windows.h>

#include <string>

// Starts command_line (CreateProcessW, inheriting the environment and
// the current directory) and waits up to timeout_ms. True with the exit code
// when it ended in time; on a timeout the child is terminated and false is
// returned; false also when it cannot start.
bool RunChild(const std::wstring& command_line, DWORD timeout_ms, DWORD* exit_code);
