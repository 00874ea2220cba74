// Chinese renders in the test prefix: the dialog font "Segoe UI" is replaced
// by a font with CJK glyphs. The caption buttons' glyph font is there too.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

struct FontCase {
  const wchar_t* face;
  const wchar_t* text;
};

class CjkFontTest : public ::testing::TestWithParam<FontCase> {};

TEST_P(CjkFontTest, EveryCharacterHasAGlyph) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(nullptr, dc);
  // CreateFontW also succeeds for a face that is not installed, because GDI then picks a
  // substitute. A non-null handle therefore proves nothing about the face; the glyph lookup below
  // does.
  HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, GetParam().face);
  ASSERT_NE(nullptr, font);
  HGDIOBJ old = SelectObject(dc, font);
  std::wstring text = GetParam().text;
  // One slot per character: wchar_t is 16 bits wide on Windows, the same as the WORD indices
  // written here.
  std::wstring glyphs(text.size(), L'\0');
  DWORD done = GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()),
                                reinterpret_cast<WORD*>(&glyphs[0]), GGI_MARK_NONEXISTING_GLYPHS);
  wchar_t used_face[LF_FACESIZE] = {};
  // The face GDI really selected, for the failure message; it must be asked while the font is
  // still in the DC.
  GetTextFaceW(dc, LF_FACESIZE, used_face);
  // A font must leave the DC before it is deleted. The cleanup comes before the assertions, which
  // would return early and leak the objects.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  ASSERT_EQ(text.size(), done);
  for (size_t i = 0; i < text.size(); ++i) {
    // GGI_MARK_NONEXISTING_GLYPHS stores 0xFFFF for a character the font lacks.
    EXPECT_NE(0xFFFF, static_cast<unsigned>(glyphs[i])) << "no glyph for U+" << std::hex
                                                        << static_cast<unsigned>(text[i]) << " in "
                                                        << std::string(used_face, used_face + wcslen(used_face));
  }
}

INSTANTIATE_TEST_SUITE_P(Faces, CjkFontTest,
                         ::testing::Values(FontCase{L"Segoe UI", L"\x4e0b\x8f7d\x5b89\x88c5\x91cd\x8bd5"},
                                           FontCase{L"Segoe UI", L"Retry 1.0.2.1"}));

// Without Marlett the caption's close box draws as the letter "r".
TEST(CaptionButtonFont, MarlettIsFound) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(nullptr, dc);
  HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SYMBOL_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Marlett");
  HGDIOBJ old = SelectObject(dc, font);
  wchar_t used_face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, used_face);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  // The name differs when GDI had to substitute another font.
  EXPECT_EQ(std::wstring(L"Marlett"), used_face);
}

}  // namespace
