#include "service/service_client.h"

// Each 16-bit unit is encoded on its own, surrogates included, so the result
// round-trips through Utf8ToWide unit for unit.
std::string WideToUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (wchar_t wc : text) {
    const unsigned u = static_cast<unsigned>(static_cast<uint16_t>(wc));
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
    } else if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 + (u >> 6)));
      out.push_back(static_cast<char>(0x80 + (u & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 + (u >> 12)));
      out.push_back(static_cast<char>(0x80 + ((u >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 + (u & 0x3F)));
    }
  }
  return out;
}
