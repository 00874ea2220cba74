/*
 * Gives the start-up tests emptied folders, copies of built programs, the bytes of a log and
 * control over a child process. A test typically copies a program into a fresh folder, runs the
 * copy and reads the log beside it, so tests with different folder names keep their files apart.
 * RunningChild owns its process handle until the destructor, which ends a child that is still
 * running.
 */
#include "tests/startup/startup_files.h"

#include <fstream>
#include <iterator>

#include "tests/support/test_env.h"

namespace {
// Deletes the contents but keeps the folder. Subfolders are emptied first because RemoveDirectoryW
// takes only empty ones; failed deletions are ignored.
void EmptyFolder(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    // Following these two entries would recurse into the folder itself and into its parent.
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      EmptyFolder(path);
      RemoveDirectoryW(path.c_str());
    } else {
      // DeleteFileW refuses read-only files, so the attribute is cleared first.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}
}  // namespace

// The same name gives the same folder, so a second call wipes what the first caller put there.
std::wstring FreshFolder(const std::wstring& name) {
  const std::wstring root = WinePath(TestEnv("VD_TEST_STATE_DIR", "/tmp")) + L"\\startup";
  CreateDirectoryW(root.c_str(), nullptr);
  const std::wstring folder = root + L"\\" + name;
  CreateDirectoryW(folder.c_str(), nullptr);
  EmptyFolder(folder);
  return folder;
}

std::wstring BuiltProgram(const std::wstring& name) {
  const std::wstring build = WinePath(TestEnv("VD_BINARY_DIR", ""));
  return name == L"WinVdDownloader.exe" ? build + L"\\" + name : build + L"\\tests\\" + name;
}

std::wstring CopyInto(const std::wstring& program, const std::wstring& folder, const std::wstring& name) {
  // Without a backslash find_last_of gives npos, and npos + 1 is 0, so a bare name is kept whole.
  const std::wstring leaf = name.empty() ? program.substr(program.find_last_of(L'\\') + 1) : name;
  const std::wstring copy = folder + L"\\" + leaf;
  return CopyFileW(program.c_str(), copy.c_str(), FALSE) ? copy : std::wstring();
}

std::string ReadBytes(const std::wstring& path) {
  // Sharing for writing lets a log be read while a process still has it open for writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

std::string LogBeside(const std::wstring& program) {
  return ReadBytes(program.substr(0, program.find_last_of(L'\\')) + L"\\VDDownloader.log");
}

std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  // "a\r\nb" gives a and b; "a\r\n" gives a and an empty entry, since the rest is added even when
  // empty.
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  lines.push_back(bytes.substr(start));
  return lines;
}

RunningChild::RunningChild(const std::wstring& command_line) {
  // CreateProcessW may modify the command line, so it gets a writable copy.
  std::wstring writable = command_line;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (CreateProcessW(nullptr, &writable[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    // The open handle also keeps the system from reusing the process id, which WaitForWindow
    // matches on.
    m_process = process.hProcess;
    m_id = process.dwProcessId;
  }
}

RunningChild::~RunningChild() {
  if (m_process == nullptr) return;
  if (!Ended(0)) {
    TerminateProcess(m_process, 1);
    // TerminateProcess does not wait for the end, and until then the files of the child may still
    // be in use.
    WaitForSingleObject(m_process, 5000);
  }
  CloseHandle(m_process);
}

// False also for a child that never started, so check Started first.
bool RunningChild::Ended(DWORD wait_ms) const {
  return m_process != nullptr && WaitForSingleObject(m_process, wait_ms) == WAIT_OBJECT_0;
}

namespace {
struct WindowSearch {
  const wchar_t* caption;
  DWORD process_id;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t caption[256] = {};
  GetWindowTextW(window, caption, 256);
  // The owner is compared too, so a window of another process with the same caption is passed
  // over.
  if (owner == search->process_id && std::wstring(caption) == search->caption) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}
}  // namespace

HWND RunningChild::WaitForWindow(const wchar_t* caption, DWORD wait_ms) const {
  // Looks at least once, even with wait_ms 0. With 120 it looks at 0, 50, 100 and 150 ms, and it
  // gives up early with null once the child has ended.
  for (DWORD waited = 0;; waited += 50) {
    WindowSearch search = {caption, m_id, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr || waited >= wait_ms || Ended(0)) return search.found;
    Sleep(50);
  }
}

// The argument must not contain quotes or end in a backslash, which would escape the closing
// quote.
std::wstring Quoted(const std::wstring& argument) { return L"\"" + argument + L"\""; }
