// The log stream is the process's wide standard error stream; start-up points
// it at the log file. Every line goes through LogLine so lines stay whole.
#pragma once

#include <mutex>
#include <string>

// Held for one line's insertion; re-entrant so a thread that faults inside a
// log write can still log its crash.
extern std::recursive_timed_mutex g_log_lock;

// A thread that faulted inside a log write keeps the lock until the process
// ends: no other line waits for it longer than this, it is dropped instead.
constexpr unsigned LOG_LOCK_WAIT_MS = 5000;

// Writes text and a line end to std::wcerr with one insertion.
void LogLine(const std::wstring& text);
