/*
 * Checks percent-encoding byte by byte, first with chosen strings, then over printable ASCII and
 * all 256 byte values. The exhaustive test also ties the output to the escape set: a byte is
 * escaped exactly when the set contains it.
 */
#include <gtest/gtest.h>

#include "service/service_client.h"

namespace {
struct EncodeCase {
  std::string input;
  std::string expected;
};

// Input is never taken as already encoded, so "%41" becomes "%2541". A NUL is an ordinary byte,
// which is why that case gives its length.
TEST(UrlEncode, Table) {
  const EncodeCase cases[] = {
      {"", ""},
      {"a b", "a%20b"},
      {"+", "%2B"},
      {"%41", "%2541"},
      {"x%", "x%25"},
      {std::string("\xE4\x7F\x00z", 4), "%E4%7F%00z"},
      {"{\"k\":\"v, w\"}\n", "%7B%22k%22:%22v,%20w%22%7D%0A"},
      {"\\\"", "%5C%22"},
      {"!()*,-./:_~", "!()*,-./:_~"},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(UrlEncode(c.input), c.expected) << "input: " << c.input;
  }
}

TEST(UrlEncode, PrintableAscii) {
  std::string printable;
  for (int b = 0x20; b <= 0x7E; ++b) printable.push_back(static_cast<char>(b));
  EXPECT_EQ(UrlEncode(printable),
            "%20!%22%23%24%25%26%27()*%2B,-./0123456789:%3B%3C%3D%3E%3F%40ABCDEFGHIJKLMNOPQRSTUVWXYZ"
            "%5B%5C%5D%5E_%60abcdefghijklmnopqrstuvwxyz%7B%7C%7D~");
}

// Every byte value: 73 pass unchanged, the rest become three upper-case characters.
TEST(UrlEncode, EveryByteValue) {
  int unchanged = 0;
  for (int b = 0; b < 256; ++b) {
    const std::string in(1, static_cast<char>(b));
    const std::string out = UrlEncode(in);
    if (out == in) {
      ++unchanged;
      EXPECT_FALSE(g_url_escape_set.Contains(static_cast<unsigned char>(b)));
    } else {
      // High digit first: byte 0xE4 has b >> 4 = 14 and b & 15 = 4, giving "%E4".
      const char expected[4] = {'%', g_hex_digits[b >> 4], g_hex_digits[b & 15], 0};
      EXPECT_EQ(out, expected) << "byte " << b;
      EXPECT_TRUE(g_url_escape_set.Contains(static_cast<unsigned char>(b)));
    }
  }
  // 62 letters and digits plus the 11 characters of "!()*,-./:_~".
  EXPECT_EQ(unchanged, 73);
}

TEST(UrlEncode, OtherSetAndHexDigits) {
  // Each word covers 32 byte values, so word 3 starts at 0x60 and 'a' (0x61) is its bit 1. The
  // space is not in this set and stays as it is.
  const CharSet256 only_a = {{0, 0, 0, 1u << ('a' - 0x60), 0, 0, 0, 0}};
  EXPECT_EQ(UrlEncodeWith("abc a", only_a), "%61bc %61");
  EXPECT_EQ(ToHexDigit(0), '0');
  EXPECT_EQ(ToHexDigit(10), 'A');
  EXPECT_EQ(ToHexDigit(15), 'F');
}
}  // namespace
