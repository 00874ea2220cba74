// Folders, copies of programs and running children for the start-up tests.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// An empty folder of its own under the test state dir.
std::wstring FreshFolder(const std::wstring& name);
// A program of the build tree: "WinVdDownloader.exe" or a test program.
std::wstring BuiltProgram(const std::wstring& name);
// Copies program into folder; the copy's path (empty on failure).
std::wstring CopyInto(const std::wstring& program, const std::wstring& folder, const std::wstring& name = L"");
// Every byte of a file (empty when missing).
std::string ReadBytes(const std::wstring& path);
// Bytes of the log file beside a program.
std::string LogBeside(const std::wstring& program);
// The log's lines without their CR LF; the last entry is what follows the
// last CR LF (empty for a log that ends in a whole line).
std::vector<std::string> SplitCrLf(const std::string& bytes);

// A child that runs on after its start.
class RunningChild {
 public:
  explicit RunningChild(const std::wstring& command_line);
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  bool Started() const { return m_process != nullptr; }
  DWORD Id() const { return m_id; }
  bool Ended(DWORD wait_ms) const;
  // The top-level window of this child captioned caption, waiting up to wait_ms.
  HWND WaitForWindow(const wchar_t* caption, DWORD wait_ms) const;

 private:
  HANDLE m_process = nullptr;
  DWORD m_id = 0;
};

// Quotes a command-line argument (enough for paths and plain words).
std::wstring Quoted(const std::wstring& argument);
