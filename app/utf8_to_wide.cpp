#include "app/utf8_to_wide.h"

#include <cstdint>

namespace {

// Decodes the whole text or nothing; false leaves `out` partly filled.
bool DecodeUtf8(const std::string& text, std::wstring& out) {
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    int follow = 0;
    uint32_t value = 0;
    if (lead < 0x80) {
      value = lead;
    } else if (lead < 0xC0) {
      return false;  // continuation byte where a sequence must begin
    } else if (lead < 0xE0) {
      follow = 1;
      value = lead & 0x1Fu;
    } else if (lead < 0xF0) {
      follow = 2;
      value = lead & 0x0Fu;
    } else if (lead < 0xF8) {
      follow = 3;
      value = lead & 0x07u;
    } else if (lead < 0xFC) {
      follow = 4;
      value = lead & 0x03u;
    } else {
      follow = 5;
      value = lead & 0x03u;
    }
    if (size - i - 1 < static_cast<size_t>(follow)) return false;  // cut short by the end
    for (int k = 1; k <= follow; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if (next < 0x80 || next > 0xBF) return false;
      value = (value << 6) | (next & 0x3Fu);
    }
    if (value > 0x10FFFFu) return false;
    // One unit per character: beyond U+FFFF only the low 16 bits stay.
    out.push_back(static_cast<wchar_t>(value & 0xFFFFu));
    i += 1 + follow;
  }
  return true;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) {
  std::wstring decoded;
  decoded.reserve(text.size());
  if (DecodeUtf8(text, decoded)) return decoded;

  // Rejected input: widen every byte as a signed byte.
  std::wstring widened;
  widened.reserve(text.size());
  for (char c : text) {
    widened.push_back(static_cast<wchar_t>(static_cast<int16_t>(static_cast<signed char>(c))));
  }
  return widened;
}
