// The icon group 128 and the process manifest.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "res/resource.h"
#include "tests/resources/resource_file.h"

namespace {

const WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

#pragma pack(push, 2)
// Packing to two bytes matches the stored layout: 6 bytes for the header and 14 for an entry.
// Default alignment would pad the entry to 16, and from the second image on the copies would start
// at the wrong offset.
struct GroupIconHeader {
  WORD reserved, type, count;
};
struct GroupIconEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  // The number of the RT_ICON resource that holds this image's data.
  WORD id;
};
#pragma pack(pop)

TEST(IconGroup, FiveImagesAt32BitsThe256OnePng) {
  ResourceFile file;
  ASSERT_NE(file.Module(), nullptr);
  EXPECT_EQ(file.Languages(RT_GROUP_ICON, MAKEINTRESOURCEW(IDR_MAINFRAME)), std::vector<WORD>{kEnglishUs});
  std::vector<BYTE> group = file.Bytes(RT_GROUP_ICON, MAKEINTRESOURCEW(IDR_MAINFRAME), kEnglishUs);
  ASSERT_GE(group.size(), sizeof(GroupIconHeader));
  GroupIconHeader header;
  std::memcpy(&header, group.data(), sizeof header);
  EXPECT_EQ(header.type, 1);
  ASSERT_EQ(header.count, 5);
  // Five entries make 6 + 5 * 14 = 76 bytes, so the copies in the loop stay inside the group.
  ASSERT_EQ(group.size(), sizeof header + 5 * sizeof(GroupIconEntry));

  const int sizes[] = {256, 128, 64, 32, 16};
  static const BYTE kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(testing::Message() << "image " << sizes[i]);
    GroupIconEntry entry;
    std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
    // The field is one byte wide: 256 & 0xFF gives 0, while 128 stays 128.
    EXPECT_EQ(entry.width, BYTE(sizes[i] & 0xFF));  // 0 stands for 256
    EXPECT_EQ(entry.height, BYTE(sizes[i] & 0xFF));
    EXPECT_EQ(entry.bit_count, 32);
    std::vector<BYTE> image = file.Bytes(RT_ICON, MAKEINTRESOURCEW(entry.id), kEnglishUs);
    ASSERT_EQ(image.size(), entry.bytes);
    // A BITMAPINFOHEADER takes 40 bytes, so this covers both the signature comparison and the
    // header copy below.
    ASSERT_GE(image.size(), 40u);
    bool png = std::memcmp(image.data(), kPngSignature, sizeof kPngSignature) == 0;
    EXPECT_EQ(png, sizes[i] == 256);
    if (!png) {
      BITMAPINFOHEADER bitmap;
      std::memcpy(&bitmap, image.data(), sizeof bitmap);
      // The height is left out because an icon's biHeight counts the colour image and the mask
      // together, twice the visible height.
      EXPECT_EQ(bitmap.biWidth, sizes[i]);
      EXPECT_EQ(bitmap.biBitCount, 32);
    }
  }
}

TEST(Manifest, AsInvokerWithCommonControls6) {
  ResourceFile file;
  ASSERT_NE(file.Module(), nullptr);
  // Resource number 1 is where Windows looks for the manifest of an executable.
  std::vector<WORD> languages = file.Languages(RT_MANIFEST, MAKEINTRESOURCEW(1));
  ASSERT_EQ(languages.size(), 1u) << "one manifest only";
  std::vector<BYTE> bytes = file.Bytes(RT_MANIFEST, MAKEINTRESOURCEW(1), languages[0]);
  std::string text(bytes.begin(), bytes.end());
  const char* parts[] = {
      "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
      "<assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
      "processorArchitecture=\"x86\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>",
  };
  // The parts are searched as literal text, so a different attribute order or spacing fails too.
  for (const char* part : parts) EXPECT_NE(text.find(part), std::string::npos) << part;
}

}  // namespace
