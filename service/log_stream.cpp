#include "service/log_stream.h"

#include <iostream>

std::recursive_mutex g_log_lock;

void LogLine(const std::wstring& text) {
  std::lock_guard<std::recursive_mutex> hold(g_log_lock);
  std::wcerr << (text + L"\n");
}
