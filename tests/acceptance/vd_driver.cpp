// Drives the real downloader from outside, the way a user would, for the
// acceptance run and the demo. One sub-command per call; the answer is one
// line of JSON on stdout (UTF-8, non-ASCII escaped), the exit status is 0 when
// the sub-command did what it was asked.
//
//   run TIMEOUT_MS EXE [ARGS...]  start EXE, wait for it, print its full exit code
//   wait-window TIMEOUT_MS        wait until the dialog exists and is visible
//   state                         the dialog's controls as the user sees them
//   click retry|copy|check        press a button of the dialog (BM_CLICK)
//   esc                           the Esc key: WM_COMMAND IDCANCEL
//   clipboard                     the clipboard's CF_UNICODETEXT
//   clear-clipboard               empty the clipboard
//   close-explorer                close every Explorer window (ExplorerWClass)
//   kill                          end every process that shows the dialog
//   crash-thread ADDRESS          start a thread in the program at ADDRESS (hex)
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "app/main_dlg.h"
#include "res/resource.h"

namespace {

constexpr UINT kMessageTimeoutMs = 2000;
// Set once the dialog's thread did not answer: it is inside a request, so the
// rest of this sample is skipped rather than waited for.
bool g_busy = false;

std::string JsonString(const std::wstring& text) {
  std::string out = "\"";
  for (wchar_t c : text) {
    if (c == L'"' || c == L'\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out + "\"";
}

const char* JsonBool(bool value) { return value ? "true" : "false"; }

// Raw bytes to the standard output handle: Wine hands a pipe straight to us.
void Print(const std::string& line) {
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

// Tests of single parts may show a dialog with the same caption in the same
// prefix; only windows of a process started from WinVdDownloader.exe count.
bool OwnedByProgram(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  BOOL got = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  const wchar_t* name = wcsrchr(path, L'\\');
  return got && name != nullptr && _wcsicmp(name + 1, L"WinVdDownloader.exe") == 0;
}

std::vector<HWND> DialogWindows() {
  std::vector<HWND> found;
  HWND after = nullptr;
  while ((after = FindWindowExW(nullptr, after, nullptr, CAPTION_TEXT)) != nullptr) {
    if (OwnedByProgram(after)) found.push_back(after);
  }
  return found;
}

HWND Dialog() {
  std::vector<HWND> dialogs = DialogWindows();
  return dialogs.empty() ? nullptr : dialogs.front();
}

// Another process's control text; times out while its UI thread is busy in a request.
bool ControlText(HWND control, std::wstring* text) {
  DWORD_PTR length = 0;
  if (g_busy) return false;
  if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kMessageTimeoutMs, &length)) {
    g_busy = true;
    return false;
  }
  std::vector<wchar_t> buffer(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_NORMAL,
                           kMessageTimeoutMs, &copied)) {
    g_busy = true;
    return false;
  }
  text->assign(buffer.data(), copied);
  return true;
}

bool ControlMessage(HWND control, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  DWORD_PTR answer = 0;
  if (g_busy) return false;
  if (!SendMessageTimeoutW(control, message, wparam, lparam, SMTO_NORMAL, kMessageTimeoutMs, &answer)) {
    g_busy = true;
    return false;
  }
  *result = static_cast<LRESULT>(answer);
  return true;
}

std::string ControlJson(HWND dialog, int id, bool* busy) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return "null";
  std::wstring text;
  if (!ControlText(control, &text)) *busy = true;
  return std::string("{\"visible\":") + JsonBool(IsWindowVisible(control) != FALSE) + ",\"text\":" + JsonString(text) +
         "}";
}

int Run(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  DWORD timeout_ms = static_cast<DWORD>(_wtol(argv[2]));
  std::wstring command_line;
  for (int i = 3; i < argc; ++i) {
    if (!command_line.empty()) command_line += L' ';
    command_line += L'"';
    command_line += argv[i];
    command_line += L'"';
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::vector<wchar_t> writable(command_line.begin(), command_line.end());
  writable.push_back(L'\0');
  DWORD started_at = GetTickCount();
  if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    Print("{\"started\":false,\"error\":" + std::to_string(GetLastError()) + "}");
    return 1;
  }
  CloseHandle(process.hThread);
  bool timed_out = WaitForSingleObject(process.hProcess, timeout_ms) != WAIT_OBJECT_0;
  if (timed_out) {
    TerminateProcess(process.hProcess, 0xDEAD);
    WaitForSingleObject(process.hProcess, 5000);
  }
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  Print("{\"started\":true,\"pid\":" + std::to_string(process.dwProcessId) + ",\"exit_code\":" +
        std::to_string(exit_code) + ",\"timed_out\":" + JsonBool(timed_out) +
        ",\"ms\":" + std::to_string(GetTickCount() - started_at) + "}");
  return timed_out ? 1 : 0;
}

int WaitWindow(int argc, wchar_t** argv) {
  DWORD timeout_ms = argc > 2 ? static_cast<DWORD>(_wtol(argv[2])) : 30000;
  DWORD started_at = GetTickCount();
  for (;;) {
    HWND dialog = Dialog();
    if (dialog != nullptr && IsWindowVisible(dialog)) {
      Print("{\"found\":true,\"ms\":" + std::to_string(GetTickCount() - started_at) + "}");
      return 0;
    }
    if (GetTickCount() - started_at > timeout_ms) break;
    Sleep(50);
  }
  Print("{\"found\":false}");
  return 1;
}

// One reading of every control; the dialog's thread may change them meanwhile.
std::string Sample(HWND dialog, size_t count, bool* busy) {
  RECT rect = {};
  GetWindowRect(dialog, &rect);
  DWORD pid = 0;
  GetWindowThreadProcessId(dialog, &pid);

  HWND progress = GetDlgItem(dialog, IDC_PROGRESS);
  LRESULT pos = -1, low = -1, high = -1, checked = -1;
  if (!ControlMessage(progress, PBM_GETPOS, 0, 0, &pos) || !ControlMessage(progress, PBM_GETRANGE, TRUE, 0, &low) ||
      !ControlMessage(progress, PBM_GETRANGE, FALSE, 0, &high))
    *busy = true;
  HWND check = GetDlgItem(dialog, IDC_CHECK_OPEN_FOLDER);
  if (!ControlMessage(check, BM_GETCHECK, 0, 0, &checked)) *busy = true;

  std::string json = "{\"found\":true,\"count\":" + std::to_string(count) + ",\"pid\":" + std::to_string(pid) +
                     ",\"visible\":" + JsonBool(IsWindowVisible(dialog) != FALSE) + ",\"rect\":[" +
                     std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) +
                     "," + std::to_string(rect.bottom) + "]";
  json += ",\"status\":" + ControlJson(dialog, IDC_STATUS, busy);
  json += ",\"percent\":" + ControlJson(dialog, IDC_PERCENT, busy);
  json += ",\"link\":" + ControlJson(dialog, IDC_EDIT_LINK, busy);
  json += ",\"retry\":" + ControlJson(dialog, IDC_BUTTON_RETRY, busy);
  json += ",\"copy\":" + ControlJson(dialog, IDC_BUTTON_COPY, busy);
  json += ",\"check\":" + ControlJson(dialog, IDC_CHECK_OPEN_FOLDER, busy);
  json += ",\"checked\":" + std::to_string(checked);
  json += ",\"progress\":{\"visible\":" + std::string(JsonBool(IsWindowVisible(progress) != FALSE)) +
          ",\"pos\":" + std::to_string(pos) + ",\"min\":" + std::to_string(low) + ",\"max\":" + std::to_string(high) +
          "}";
  return json;
}

// A screen is what two readings in a row agree on; a reading taken while a
// screen switch was under way never reaches the caller as "stable".
int State() {
  std::vector<HWND> dialogs = DialogWindows();
  if (dialogs.empty()) {
    Print("{\"found\":false,\"count\":0}");
    return 1;
  }
  bool busy = false;
  std::string last = Sample(dialogs.front(), dialogs.size(), &busy);
  bool stable = false;
  for (int attempt = 0; attempt < 10 && !busy && !stable; ++attempt) {
    std::string again = Sample(dialogs.front(), dialogs.size(), &busy);
    stable = again == last;
    last = again;
  }
  Print(last + ",\"busy\":" + JsonBool(busy) + ",\"stable\":" + JsonBool(stable && !busy) + "}");
  return 0;
}

int Click(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  std::wstring which = argv[2];
  int id = which == L"retry" ? IDC_BUTTON_RETRY : which == L"copy" ? IDC_BUTTON_COPY
         : which == L"check" ? IDC_CHECK_OPEN_FOLDER : 0;
  HWND dialog = Dialog();
  if (id == 0 || dialog == nullptr) {
    Print("{\"clicked\":false}");
    return 1;
  }
  // The handler runs a request and a report on the dialog's thread; wait for it.
  DWORD_PTR ignored = 0;
  BOOL done = SendMessageTimeoutW(GetDlgItem(dialog, id), BM_CLICK, 0, 0, SMTO_NORMAL, 120000, &ignored);
  Print(std::string("{\"clicked\":") + JsonBool(done != FALSE) + "}");
  return done ? 0 : 1;
}

int Escape() {
  HWND dialog = Dialog();
  BOOL posted = dialog != nullptr && PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
  Print(std::string("{\"posted\":") + JsonBool(posted != FALSE) + "}");
  return posted ? 0 : 1;
}

int Clipboard(bool clear) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (OpenClipboard(nullptr)) break;
    if (attempt == 49) {
      Print("{\"opened\":false}");
      return 1;
    }
    Sleep(100);
  }
  if (clear) {
    EmptyClipboard();
    CloseClipboard();
    Print("{\"opened\":true}");
    return 0;
  }
  std::string text = "null";
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const wchar_t* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = JsonString(chars);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  Print("{\"opened\":true,\"text\":" + text + "}");
  return 0;
}

int CloseExplorer() {
  int closed = 0;
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, L"ExplorerWClass", nullptr)) != nullptr) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    ++closed;
  }
  Print("{\"closed\":" + std::to_string(closed) + "}");
  return 0;
}

int Kill() {
  int killed = 0;
  for (HWND dialog : DialogWindows()) {
    DWORD pid = 0;
    GetWindowThreadProcessId(dialog, &pid);
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
      if (TerminateProcess(process, 0xDEAD)) ++killed;
      WaitForSingleObject(process, 5000);
      CloseHandle(process);
    }
  }
  Print("{\"killed\":" + std::to_string(killed) + "}");
  return 0;
}

// A thread of the program that faults at once: the program's own crash
// handling, not the driver's, deals with it.
int CrashThread(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const uintptr_t address = static_cast<uintptr_t>(wcstoul(argv[2], nullptr, 16));
  HWND dialog = Dialog();
  DWORD pid = 0;
  if (dialog != nullptr) GetWindowThreadProcessId(dialog, &pid);
  HANDLE process = pid == 0 ? nullptr
                            : OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                                              PROCESS_VM_WRITE | PROCESS_VM_READ,
                                          FALSE, pid);
  DWORD thread_id = 0;
  HANDLE thread = process == nullptr ? nullptr
                                     : CreateRemoteThread(process, nullptr, 0,
                                                          reinterpret_cast<LPTHREAD_START_ROUTINE>(address), nullptr,
                                                          0, &thread_id);
  const DWORD error = thread == nullptr ? GetLastError() : 0;
  if (thread != nullptr) CloseHandle(thread);
  if (process != nullptr) CloseHandle(process);
  Print(std::string("{\"started\":") + JsonBool(thread != nullptr) + ",\"pid\":" + std::to_string(pid) +
        ",\"error\":" + std::to_string(error) + "}");
  return thread != nullptr ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring command = argv[1];
  if (command == L"run") return Run(argc, argv);
  if (command == L"wait-window") return WaitWindow(argc, argv);
  if (command == L"state") return State();
  if (command == L"click") return Click(argc, argv);
  if (command == L"esc") return Escape();
  if (command == L"clipboard") return Clipboard(false);
  if (command == L"clear-clipboard") return Clipboard(true);
  if (command == L"close-explorer") return CloseExplorer();
  if (command == L"kill") return Kill();
  if (command == L"crash-thread") return CrashThread(argc, argv);
  Print("{\"error\":\"unknown command\"}");
  return 2;
}
