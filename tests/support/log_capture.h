// Captures what the code under test writes to the log stream (std::wcerr).
#pragma once

#include <iostream>
#include <sstream>
#include <string>

class LogCapture {
 public:
  LogCapture() : previous_(std::wcerr.rdbuf(&buffer_)) { std::wcerr.clear(); }
  ~LogCapture() { std::wcerr.rdbuf(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::wstring Text() const { return buffer_.str(); }

 private:
  std::wstringbuf buffer_;
  std::wstreambuf* previous_;
};
