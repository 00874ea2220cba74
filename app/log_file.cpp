#include "app/log_file.h"

#include <shlwapi.h>

#include <fstream>
#include <iostream>

namespace {
const char kUpperHex[] = "0123456789ABCDEF";
}  // namespace

std::codecvt_base::result LogCodecvt::do_out(state_type&, const intern_type* from,
                                             const intern_type* from_end, const intern_type*& from_next,
                                             extern_type* to, extern_type* to_end,
                                             extern_type*& to_next) const {
  while (from != from_end) {
    const unsigned unit = static_cast<unsigned>(*from) & 0xFFFFu;
    if (unit < 0x100) {
      if (to == to_end) break;
      *to++ = static_cast<char>(unit);
    } else {
      if (to_end - to < 6) break;
      *to++ = '\\';
      *to++ = 'u';
      *to++ = kUpperHex[(unit >> 12) & 15];
      *to++ = kUpperHex[(unit >> 8) & 15];
      *to++ = kUpperHex[(unit >> 4) & 15];
      *to++ = kUpperHex[unit & 15];
    }
    ++from;
  }
  from_next = from;
  to_next = to;
  return from == from_end ? ok : partial;
}

// The log is only written; reading it back widens each byte.
std::codecvt_base::result LogCodecvt::do_in(state_type&, const extern_type* from,
                                            const extern_type* from_end, const extern_type*& from_next,
                                            intern_type* to, intern_type* to_end,
                                            intern_type*& to_next) const {
  while (from != from_end && to != to_end) *to++ = static_cast<unsigned char>(*from++);
  from_next = from;
  to_next = to;
  return from == from_end ? ok : partial;
}

std::codecvt_base::result LogCodecvt::do_unshift(state_type&, extern_type* to, extern_type*,
                                                 extern_type*& to_next) const {
  to_next = to;
  return noconv;
}

int LogCodecvt::do_length(state_type&, const extern_type* from, const extern_type* end,
                          size_t max) const {
  const size_t available = static_cast<size_t>(end - from);
  return static_cast<int>(available < max ? available : max);
}

std::string EncodeLogText(const std::wstring& text) {
  LogCodecvt codecvt;
  std::string bytes(text.size() * 6, '\0');
  std::mbstate_t state{};
  const wchar_t* from_next = nullptr;
  char* to_next = nullptr;
  codecvt.out(state, text.data(), text.data() + text.size(), from_next, &bytes[0],
              &bytes[0] + bytes.size(), to_next);
  bytes.resize(static_cast<size_t>(to_next - bytes.data()));
  return bytes;
}

std::wstring LogFilePath() {
  wchar_t folder[MAX_PATH] = {};
  if (GetModuleFileNameW(nullptr, folder, MAX_PATH) == 0) return std::wstring();
  PathRemoveFileSpecW(folder);
  return std::wstring(folder) + LOG_FILE_NAME;
}

void OpenLogFile(const std::wstring& path) {
  if (path.empty()) return;
  // Never closed or deleted: the stream writes to it until the process ends,
  // the crash filter's line included.
  auto* file = new std::wfilebuf;
  file->pubimbue(std::locale(std::locale::classic(), new LogCodecvt));
  // The runtime's fopen modes share the file for reading and writing; "a"
  // seeks to the end before every write; no 'b', so LF goes out as CR LF.
  file->open(path.c_str(), std::ios_base::out | std::ios_base::app);
  std::wcerr.rdbuf(file);
}
