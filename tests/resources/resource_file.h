// The built program, opened as a resource file.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Windows path of the built WinVdDownloader.exe.
std::wstring ProgramPath();

// The program loaded as data only; nothing of it runs.
class ResourceFile {
 public:
  ResourceFile();
  ~ResourceFile();
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;

  HMODULE Module() const { return m_module; }
  // Bytes of one resource in one language; empty when it is missing.
  std::vector<BYTE> Bytes(LPCWSTR type, LPCWSTR name, WORD language) const;
  // Every language the resource exists in.
  std::vector<WORD> Languages(LPCWSTR type, LPCWSTR name) const;

 private:
  HMODULE m_module;
};
