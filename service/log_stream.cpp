/*
 * Writes each log line under a timed lock and drops it when the wait runs out.
 */
#include "service/log_stream.h"

#include <chrono>
#include <iostream>

std::recursive_timed_mutex g_log_lock;

void LogLine(const std::wstring& text) {
  std::unique_lock<std::recursive_timed_mutex> hold(g_log_lock, std::chrono::milliseconds(LOG_LOCK_WAIT_MS));
  if (!hold.owns_lock()) return;
  std::wcerr << (text + L"\n");
}
