/*
 * Checks that each UTF-16 unit is converted on its own into one to three bytes, with cases at both
 * sides of the length limits 0x7F and 0x7FF. Surrogates are not joined: D83D DE00 gives two
 * three-byte sequences, not one of four bytes.
 */
#include <gtest/gtest.h>

#include "service/service_client.h"

namespace {
struct ConvertCase {
  std::wstring input;
  std::string expected;
};

TEST(WideToUtf8, Table) {
  const ConvertCase cases[] = {
      {L"", ""},
      {L"\x0041", "\x41"},
      {L"\x007F", "\x7F"},
      {L"\x0080", "\xC2\x80"},
      {L"\x00E9", "\xC3\xA9"},
      {L"\x07FF", "\xDF\xBF"},
      {L"\x0800", "\xE0\xA0\x80"},
      {L"\x4E2D", "\xE4\xB8\xAD"},
      {L"\xFFFF", "\xEF\xBF\xBF"},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
      {L"\xD83D\xDE00", "\xED\xA0\xBD\xED\xB8\x80"},
      {L"\xDC00", "\xED\xB0\x80"},
      {L"\xD800", "\xED\xA0\x80"},
      {L"\xFEFFx", "\xEF\xBB\xBFx"},
      {L"\x4E0B\x8F7D", "\xE4\xB8\x8B\xE8\xBD\xBD"},
  };
  for (const ConvertCase& c : cases) {
    EXPECT_EQ(WideToUtf8(c.input), c.expected) << "first unit " << (c.input.empty() ? 0 : int(c.input[0]));
  }
}
}  // namespace
