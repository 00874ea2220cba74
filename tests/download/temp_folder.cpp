/*
 * Gives a test its own folder under the temporary path, with small helpers to write, read and look
 * for files in it. The constructor creates the folder and the destructor deletes it with its
 * contents, so files in it must be closed by then.
 */
#include "tests/download/temp_folder.h"

#include <shellapi.h>

TempFolder::TempFolder() {
  wchar_t temp[MAX_PATH] = {};
  ::GetTempPathW(MAX_PATH, temp);
  static LONG counter = 0;
  // The process id separates parallel test programs and the counter separates folders within one.
  // CreateDirectoryW fails on a name that exists, and the next number is tried.
  for (;;) {
    m_path = std::wstring(temp) + L"vd-dl-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
             std::to_wstring(::InterlockedIncrement(&counter));
    if (::CreateDirectoryW(m_path.c_str(), nullptr)) break;
  }
}

TempFolder::~TempFolder() {
  // Double NUL ends the list that SHFileOperationW takes.
  std::wstring from = m_path;
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  ::SHFileOperationW(&op);
}

bool TempFolder::WriteFile(const std::wstring& name, const std::string& bytes) const {
  const HANDLE file = ::CreateFileW((m_path + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  // A short write counts as a failure too.
  return ok && written == bytes.size();
}

std::string TempFolder::ReadFile(const std::wstring& name) const { return ReadWholeFile(m_path + L"\\" + name); }

bool TempFolder::Exists(const std::wstring& name) const {
  return ::GetFileAttributesW((m_path + L"\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadWholeFile(const std::wstring& path) {
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file that cannot be opened and an empty file both give an empty string; use Exists to tell
  // them apart.
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) bytes.append(buffer, read);
  ::CloseHandle(file);
  return bytes;
}
