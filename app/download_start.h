// The download step: link choice, destination file name, unique path.
#pragma once

#include <string>

constexpr wchar_t DEFAULT_INSTALLER_NAME[] = L"\\vorlund.exe";
constexpr wchar_t INSTALLER_SUFFIX[] = L".exe";

// What is appended to the Downloads folder for this link: "\" and the link's
// last segment when it is a plain .exe name, else DEFAULT_INSTALLER_NAME.
std::wstring InstallerFileName(const std::wstring& url);

// The path itself when nothing exists there, else the first free
// "stem(n).ext" variant. Creates nothing.
std::wstring MakeUniqueFilePath(const std::wstring& path);

struct InstallerChoice {
  std::string arch;  // "x64" or "x86"
  std::string os;    // "win10" or "win7"; empty (and not to be written) on 32-bit machines
  std::wstring url;
};

// win10 counts only when os64 is true.
InstallerChoice ChooseInstallerLink(bool os64, bool win10, const std::wstring& url32,
                                    const std::wstring& url64_new, const std::wstring& url64_old);
