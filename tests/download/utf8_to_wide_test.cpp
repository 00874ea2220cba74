/*
 * Pins how Utf8ToWide turns bytes into 16-bit units, malformed input included, and that it undoes
 * WideToUtf8. A table of named byte strings runs as one parameterized test per row, and a second
 * test sends wide texts through both functions and back. The expected units describe this
 * converter's own behaviour, which differs from a strict UTF-8 decoder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/utf8_to_wide.h"
#include "service/service_client.h"

namespace {

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::vector<unsigned> units;
};

void PrintTo(const Utf8Case& c, std::ostream* os) { *os << c.name; }

// Builds the text from numbers, so that lone surrogates and NUL can be written in the tables.
std::wstring Units(const std::vector<unsigned>& units) {
  std::wstring text;
  for (unsigned u : units) text.push_back(static_cast<wchar_t>(u));
  return text;
}

const std::vector<Utf8Case>& Cases() {
  // A sequence beyond 16 bits keeps its low half: F0 9F 98 80 is U+1F600 and gives 0xF600. Bytes
  // that form no accepted sequence are widened one by one with their sign, so 0x80 gives 0xFF80.
  // Rows with an inner NUL need the explicit length, or the string would end there.
  static const std::vector<Utf8Case> cases = {
      {"empty", "", {}},
      {"ascii", "\x41", {0x41}},
      {"two_bytes", "\xC3\xA9", {0xE9}},
      {"three_bytes", "\xE4\xB8\xAD", {0x4E2D}},
      {"highest_bmp", "\xEF\xBF\xBF", {0xFFFF}},
      {"beyond_bmp_keeps_low_bits", "\xF0\x9F\x98\x80", {0xF600}},
      {"u10000_is_zero", "\xF0\x90\x80\x80", {0x0000}},
      {"u10ffff", "\xF4\x8F\xBF\xBF", {0xFFFF}},
      {"bom_kept", "\xEF\xBB\xBF\x41", {0xFEFF, 0x41}},
      {"overlong_two", std::string("\xC0\x80", 2), {0x0000}},
      {"overlong_three", std::string("\xE0\x80\x80", 3), {0x0000}},
      {"overlong_five", std::string("\xF8\x80\x80\x80\x80", 5), {0x0000}},
      {"encoded_surrogate", "\xED\xA0\x80", {0xD800}},
      {"inner_nul", std::string("\x41\x00\x42", 3), {0x41, 0x0000, 0x42}},
      {"lead_continuation", "\x80\x41", {0xFF80, 0x41}},
      {"no_continuation_inside", "\xE4\x41\x42", {0xFFE4, 0x41, 0x42}},
      {"cut_by_end_widens_all", "\x41\xE4\xB8", {0x41, 0xFFE4, 0xFFB8}},
      {"latin1", "\x63\x61\x66\xE9", {0x63, 0x61, 0x66, 0xFFE9}},
      {"above_10ffff", "\xF4\x90\x80\x80", {0xFFF4, 0xFF90, 0xFF80, 0xFF80}},
      {"f5_lead", "\xF5\x80\x80\x80", {0xFFF5, 0xFF80, 0xFF80, 0xFF80}},
      {"fd_lead_full", "\xFD\xBF\xBF\xBF\xBF\xBF", {0xFFFD, 0xFFBF, 0xFFBF, 0xFFBF, 0xFFBF, 0xFFBF}},
      {"fe_lead_cut", "\xFE\x80", {0xFFFE, 0xFF80}},
      {"ff_lead_alone", "\xFF", {0xFFFF}},
  };
  return cases;
}

class Utf8ToWideTable : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToWideTable, GivesUnits) {
  EXPECT_EQ(Utf8ToWide(GetParam().bytes), Units(GetParam().units));
}

INSTANTIATE_TEST_SUITE_P(Bytes, Utf8ToWideTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

TEST(Utf8ToWide, RoundTripsWideToUtf8) {
  const std::vector<std::wstring> texts = {
      L"",
      L"plain",
      std::wstring(L"a\0b\0", 4),
      L"下载成功后打开安装包文件夹",
      Units({0xD83D, 0xDE00}),          // a surrogate pair, each half on its own
      Units({0xDC00, 0x41, 0xD800}),    // lone halves in either order
      Units({0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0xFEFF}),
  };
  for (const std::wstring& text : texts) {
    // Depends on each surrogate half being encoded alone: D83D DE00 joined into four bytes would
    // come back as the single unit 0xF600.
    EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
  }
  // Every single unit, NUL and the surrogate range included.
  for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
    const std::wstring one(1, static_cast<wchar_t>(unit));
    ASSERT_EQ(Utf8ToWide(WideToUtf8(one)), one) << unit;
  }
}

}  // namespace
