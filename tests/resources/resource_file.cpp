/*
 * Opens the built program as a data-only module and copies resources, or the list of their
 * languages, out of it. The constructor loads the file that ProgramPath names, Bytes and Languages
 * query that one handle, and the destructor frees it. A failed load leaves the handle null, so it
 * has to be checked through Module() before reading.
 */
#include "tests/resources/resource_file.h"

#include "tests/support/test_env.h"

std::wstring ProgramPath() {
  // The build tree is a Unix path; Wine maps the root to drive Z:.
  std::string unix_path = TestEnv("VD_BINARY_DIR") + "/WinVdDownloader.exe";
  std::wstring path = L"Z:";
  for (char c : unix_path) path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return path;
}

ResourceFile::ResourceFile()
    : m_module(LoadLibraryExW(ProgramPath().c_str(), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}

ResourceFile::~ResourceFile() {
  if (m_module) FreeLibrary(m_module);
}

std::vector<BYTE> ResourceFile::Bytes(LPCWSTR type, LPCWSTR name, WORD language) const {
  // Windows takes a null module to mean the running program, here the test itself.
  HRSRC info = FindResourceExW(m_module, type, name, language);
  if (!info) return {};
  HGLOBAL loaded = LoadResource(m_module, info);
  const BYTE* data = static_cast<const BYTE*>(LockResource(loaded));
  if (!data) return {};
  // The copy stays valid after the module is freed.
  return std::vector<BYTE>(data, data + SizeofResource(m_module, info));
}

static BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  reinterpret_cast<std::vector<WORD>*>(param)->push_back(language);
  // TRUE keeps the enumeration going to the next language.
  return TRUE;
}

std::vector<WORD> ResourceFile::Languages(LPCWSTR type, LPCWSTR name) const {
  std::vector<WORD> languages;
  EnumResourceLanguagesW(m_module, type, name, AddLanguage, reinterpret_cast<LONG_PTR>(&languages));
  return languages;
}
