// A fresh folder under the temporary path, removed with its files at the end.
#pragma once

#include <windows.h>

#include <string>

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& Path() const { return m_path; }
  bool WriteFile(const std::wstring& name, const std::string& bytes) const;
  std::string ReadFile(const std::wstring& name) const;
  bool Exists(const std::wstring& name) const;

 private:
  std::wstring m_path;
};

std::string ReadWholeFile(const std::wstring& path);
