// The dialog template 129 as the dialog manager will read it.
#include <gtest/gtest.h>

#include <cstring>

#include "res/resource.h"
#include "tests/resources/resource_file.h"

namespace {

// The sublanguage sits above the low ten bits: (2 << 10) | 4 gives 0x0804, which is the 2052
// expected further down.
const WORD kChineseSimplified = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// Walks the template: little-endian words, items aligned to four bytes.
class TemplateReader {
 public:
  // The reader keeps a reference to the bytes, so the vector has to outlive it and stay unchanged
  // while it reads.
  explicit TemplateReader(const std::vector<BYTE>& bytes) : m_bytes(bytes) {}
  // Once a read or skip runs past the end this stays false. A caller can therefore read a whole
  // item and check once afterwards.
  bool Ok() const { return m_ok; }
  // A read that does not fit returns 0 and leaves the position where it was. A zero is therefore
  // meaningful only while Ok() holds.
  WORD Word() {
    WORD value = 0;
    Take(&value, sizeof value);
    return value;
  }
  DWORD Dword() {
    DWORD value = 0;
    Take(&value, sizeof value);
    return value;
  }
  // The 16 bits are taken as signed, so 0xFFFF reads as -1.
  short Short() { return static_cast<short>(Word()); }
  BYTE Byte() {
    BYTE value = 0;
    Take(&value, sizeof value);
    return value;
  }
  // The terminating zero word is consumed but not added to the text. Running out of data also ends
  // the loop, with Ok() false.
  std::wstring String() {
    std::wstring text;
    for (WORD c = Word(); m_ok && c != 0; c = Word()) text += static_cast<wchar_t>(c);
    return text;
  }
  // A name or an ordinal: 0xFFFF then the ordinal, else a string.
  void NameOrOrdinal(std::wstring* name, WORD* ordinal) {
    *ordinal = 0;
    name->clear();
    // Looks at the next two bytes without moving, because without the marker they are already the
    // first character of the string. FF FF 80 00 gives ordinal 0x0080, while a lone 00 00 gives an
    // empty name and ordinal 0.
    if (m_pos + 2 <= m_bytes.size() && m_bytes[m_pos] == 0xFF && m_bytes[m_pos + 1] == 0xFF) {
      Word();
      *ordinal = Word();
    } else {
      *name = String();
    }
  }
  bool AtEnd() const { return m_pos == m_bytes.size(); }
  // Rounds up to the next multiple of four, so 5 becomes 8 and 8 stays 8. The offset counts from
  // the start of the template, not from a memory address.
  void AlignDword() { m_pos = (m_pos + 3) & ~size_t(3); }
  // After an overrun the position stays beyond the end, so later reads fail as well.
  void Skip(size_t count) { m_pos += count; m_ok = m_ok && m_pos <= m_bytes.size(); }

 private:
  // Copies the requested bytes completely or not at all. The copy needs no byte swapping because
  // Windows runs little-endian.
  void Take(void* out, size_t count) {
    if (m_pos + count > m_bytes.size()) {
      m_ok = false;
      return;
    }
    std::memcpy(out, m_bytes.data() + m_pos, count);
    m_pos += count;
  }
  const std::vector<BYTE>& m_bytes;
  size_t m_pos = 0;
  bool m_ok = true;
};

// One item as read from the template. It is filled field by field, since its class and text vary
// in length and rule out copying the item in one piece.
struct Control {
  DWORD help_id, ex_style, style;
  short x, y, cx, cy;
  DWORD id;
  // Stays 0 when the template gives the class by name, in which case class_name holds it.
  WORD class_ordinal;
  std::wstring class_name;
  std::wstring text;
  WORD extra;
};

const WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082;

// An expected row sets either class_ordinal or class_name and leaves the other at 0 or empty. Rows
// are matched by position, so their order has to be the template's order.
struct ExpectedControl {
  DWORD id;
  WORD class_ordinal;
  const wchar_t* class_name;
  const wchar_t* text;
  DWORD style;
  short x, y, cx, cy;
};

// Texts as code points, so the check does not rest on how this file is read.
const ExpectedControl kControls[] = {
    {IDC_STATUS, kStatic, L"", L"Title", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 8, 13, 224, 13},
    {IDC_PROGRESS, 0, L"msctls_progress32", L"", WS_CHILD | WS_VISIBLE | WS_BORDER, 8, 33, 201, 14},
    {IDC_CHECK_OPEN_FOLDER, kButton, L"",
     L"\u4E0B\u8F7D\u6210\u529F\u540E\u6253\u5F00\u5B89\u88C5\u5305\u6587\u4EF6\u5939",
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 8, 58, 113, 10},
    {IDC_PERCENT, kStatic, L"", L"Static", WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 214, 37, 18, 8},
    {IDC_BUTTON_RETRY, kButton, L"", L"\u91CD\u8BD5", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 123,
     57, 50, 14},
    {IDC_BUTTON_COPY, kButton, L"", L"\u590D\u5236\u94FE\u63A5", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
     180, 57, 50, 14},
    {IDC_EDIT_LINK, kEdit, L"", L"", WS_CHILD | WS_BORDER | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL, 8, 33, 223,
     14},
};

// Loads the template afresh for each test. A failed assertion in SetUp keeps the test body from
// running, so the tests can rely on m_bytes holding data.
class DialogTemplate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(m_file.Module(), nullptr) << "cannot open " << std::string(ProgramPath().begin(), ProgramPath().end());
    m_bytes = m_file.Bytes(RT_DIALOG, MAKEINTRESOURCEW(IDD_MAINDLG), kChineseSimplified);
    ASSERT_FALSE(m_bytes.empty());
  }
  ResourceFile m_file;
  std::vector<BYTE> m_bytes;
};

TEST_F(DialogTemplate, ExistsOnlyInSimplifiedChinese) {
  // Comparing the whole list also catches an additional language, which could make the dialog
  // shown depend on the user's locale.
  EXPECT_EQ(m_file.Languages(RT_DIALOG, MAKEINTRESOURCEW(IDD_MAINDLG)), std::vector<WORD>{2052});
}

// Each read moves the position, so the calls have to follow the stored field order exactly. One
// read too many or too few would shift every later field.
TEST_F(DialogTemplate, HeaderAndControlsMatchTheLayout) {
  TemplateReader reader(m_bytes);
  EXPECT_EQ(reader.Word(), 1);       // dlgVer
  EXPECT_EQ(reader.Word(), 0xFFFF);  // signature of an extended template
  EXPECT_EQ(reader.Dword(), 0u);     // help id
  EXPECT_EQ(reader.Dword(), 0u);     // extended style
  // DS_SETFONT is what makes the font size, weight, italic flag, character set and face name
  // follow the title. Without it those reads would run into the first control.
  EXPECT_EQ(reader.Dword(), DWORD(WS_CAPTION | WS_SYSMENU | DS_SETFONT));
  WORD count = reader.Word();
  EXPECT_EQ(count, 7);
  EXPECT_EQ(reader.Short(), 0);
  EXPECT_EQ(reader.Short(), 0);
  EXPECT_EQ(reader.Short(), 239);
  EXPECT_EQ(reader.Short(), 84);
  std::wstring name;
  WORD ordinal;
  reader.NameOrOrdinal(&name, &ordinal);
  EXPECT_TRUE(name.empty() && ordinal == 0) << "menu";
  reader.NameOrOrdinal(&name, &ordinal);
  EXPECT_TRUE(name.empty() && ordinal == 0) << "window class";
  EXPECT_EQ(reader.String(), L"Vorlund\u4E0B\u8F7D\u5668");
  EXPECT_EQ(reader.Word(), 9);  // points
  EXPECT_EQ(reader.Word(), 0);  // weight
  EXPECT_EQ(reader.Byte(), 0);  // italic
  EXPECT_EQ(reader.Byte(), 0);  // character set
  EXPECT_EQ(reader.String(), L"Segoe UI");
  ASSERT_TRUE(reader.Ok());

  // A wrong count is only recorded by the expectation above, and the test goes on. The second
  // bound keeps the index inside kControls in that case.
  for (WORD i = 0; i < count && i < 7; ++i) {
    const ExpectedControl& want = kControls[i];
    SCOPED_TRACE(testing::Message() << "control " << i + 1 << " id " << want.id);
    // Each item starts on a four-byte boundary, but the strings before it can end on any even
    // offset.
    reader.AlignDword();
    Control got{};
    got.help_id = reader.Dword();
    got.ex_style = reader.Dword();
    got.style = reader.Dword();
    got.x = reader.Short();
    got.y = reader.Short();
    got.cx = reader.Short();
    got.cy = reader.Short();
    got.id = reader.Dword();
    reader.NameOrOrdinal(&got.class_name, &got.class_ordinal);
    WORD text_ordinal;
    reader.NameOrOrdinal(&got.text, &text_ordinal);
    // This word is the number of creation data bytes that follow, and they must be stepped over to
    // reach the next control.
    got.extra = reader.Word();
    reader.Skip(got.extra);
    // Checked before the comparisons, so the zeros from a truncated template are not compared as
    // if they were real values.
    ASSERT_TRUE(reader.Ok());
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.help_id, 0u);
    EXPECT_EQ(got.ex_style, 0u);
    EXPECT_EQ(got.style, want.style) << std::hex << got.style << " vs " << want.style;
    EXPECT_EQ(got.class_ordinal, want.class_ordinal);
    EXPECT_EQ(got.class_name, want.class_name);
    EXPECT_EQ(text_ordinal, 0);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.extra, 0);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.cx, want.cx);
    EXPECT_EQ(got.cy, want.cy);
  }
  EXPECT_TRUE(reader.AtEnd()) << "bytes after the last control";
}

}  // namespace
