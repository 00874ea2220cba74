// The log file next to the executable, and the single-byte encoding of its text.
#pragma once

#include <windows.h>

#include <cwchar>
#include <locale>
#include <string>

constexpr wchar_t LOG_FILE_NAME[] = L"\\VDDownloader.log";

// One byte per character below U+0100; every other 16-bit unit as "\u" and
// four upper-case hex digits, so a Chinese path or reply text never stops the
// log. Line feeds stay line feeds: the file's text mode turns them into CR LF.
class LogCodecvt : public std::codecvt<wchar_t, char, std::mbstate_t> {
 public:
  explicit LogCodecvt(size_t refs = 0) : std::codecvt<wchar_t, char, std::mbstate_t>(refs) {}

 protected:
  result do_out(state_type& state, const intern_type* from, const intern_type* from_end,
                const intern_type*& from_next, extern_type* to, extern_type* to_end,
                extern_type*& to_next) const override;
  result do_in(state_type& state, const extern_type* from, const extern_type* from_end,
               const extern_type*& from_next, intern_type* to, intern_type* to_end,
               intern_type*& to_next) const override;
  result do_unshift(state_type& state, extern_type* to, extern_type* to_end,
                    extern_type*& to_next) const override;
  int do_encoding() const noexcept override { return 0; }
  bool do_always_noconv() const noexcept override { return false; }
  int do_length(state_type& state, const extern_type* from, const extern_type* end,
                size_t max) const override;
  int do_max_length() const noexcept override { return 6; }
};

// The bytes the log file gets for text (before the text mode's CR LF).
std::string EncodeLogText(const std::wstring& text);

// The folder of this executable followed by LOG_FILE_NAME; empty when the
// module path cannot be read.
std::wstring LogFilePath();

// Opens the log file at path (append, shared, text mode) and makes it the
// log stream's target for the rest of the process, also when the open
// fails: the stream then writes nothing. An empty path changes nothing.
void OpenLogFile(const std::wstring& path);
