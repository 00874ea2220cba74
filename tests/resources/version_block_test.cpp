// The version block, read the way the program reads its own version.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/resources/resource_file.h"

namespace {

// Reads the version block once per test. VerQueryValueW returns pointers into m_block, so the
// vector must not be resized while a test uses them.
class VersionBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    std::wstring path = ProgramPath();
    // The first call gives the size and the second fills a buffer of that size. Zero means
    // failure, such as a missing file or one without version data.
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_NE(size, 0u) << GetLastError();
    m_block.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, m_block.data())) << GetLastError();
  }
  std::vector<BYTE> m_block;
};

TEST_F(VersionBlock, FixedFileAndProductVersion) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(m_block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  // Each half packs two 16-bit numbers: 0x00010000 is 1 and 0, 0x00020001 is 2 and 1, together
  // 1.0.2.1.
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00020001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00020001u);
}

TEST_F(VersionBlock, TranslationAndStrings) {
  WORD* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(m_block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length));
  // Four bytes are exactly one pair of language and code page, so the block announces a single
  // translation.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0409);
  EXPECT_EQ(translation[1], 1200);

  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } strings[] = {
      {L"FileDescription", L"WinVdDownloader Module"}, {L"ProductName", L"WinVdDownloader Module"},
      {L"InternalName", L"WinVdDownloader"},           {L"OriginalFilename", L"WinVdDownloader.exe"},
      {L"FileVersion", L"1.0.2.1"},                    {L"ProductVersion", L"1.0.2.1"},
  };
  for (const auto& s : strings) {
    // The key is that pair in hexadecimal: 0x0409, then 1200 as 04B0. If the translation changes,
    // this path has to change with it.
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.name;
    wchar_t* value = nullptr;
    UINT chars = 0;
    ASSERT_TRUE(VerQueryValueW(m_block.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars))
        << std::string(query.begin(), query.end());
    EXPECT_EQ(std::wstring(value), s.value) << std::string(query.begin(), query.end());
  }
}

}  // namespace
