/*
 * Percent-encodes text byte by byte, using a 256-bit set to decide which bytes to escape.
 */
#include "service/service_client.h"

// Escaped: controls, blank, "#$%&'+;<=>?@[\]^`{|}, DEL and every byte >= 0x80.
const CharSet256 g_url_escape_set = {{
    0xFFFFFFFFu, 0xF80008FDu, 0x78000001u, 0xB8000001u,
    0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
}};

const char g_hex_digits[17] = "0123456789ABCDEF";

char ToHexDigit(unsigned value) { return g_hex_digits[value & 15u]; }

std::string UrlEncodeWith(const std::string& text, const CharSet256& escape) {
  std::string out;
  out.reserve(text.size() * 3);  // the largest result: the loop never grows it
  for (char c : text) {
    // Without the unsigned cast, bytes from 0x80 up could turn negative and index outside the set.
    const unsigned char b = static_cast<unsigned char>(c);
    if (escape.Contains(b)) {
      out.push_back('%');
      // '&' is 0x26: word 1, bit 6 is set, so it becomes "%26".
      out.push_back(ToHexDigit(b >> 4));
      out.push_back(ToHexDigit(b & 15u));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string UrlEncode(const std::string& text) { return UrlEncodeWith(text, g_url_escape_set); }
