/*
 * Checks the mapping from Windows version numbers to a small integer OS code, and the processor
 * check behind the 64-bit answer. Fixed tables feed OsVersionToOsCode, Win10BuildToOsCode and
 * IsArchitecture64Bit, so those results do not depend on the machine. IsWin10OrLater, GetOsCode
 * and IsOs64Bit read the running system and are therefore compared with each other or with a
 * direct system call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/os_detect.h"

namespace {

struct VersionCase {
  int major, minor, build;
  int code;
};

TEST(OsDetect, VersionToOsCode) {
  // Version 6.2 goes on to the build: 10585 stays 5, while 10586 gives 8 and 22000 gives 21.
  // Version 6.3 ignores it, so 22000 still gives 6.
  const std::vector<VersionCase> cases = {
      {0, 0, 0, 0},        {4, 90, 0, 0},       {5, 0, 2195, 0},     {5, 1, 2600, 1},
      {5, 2, 3790, 2},     {5, 9, 0, 2},        {6, 0, 6002, 3},     {6, 1, 7601, 4},
      {6, 2, 9200, 5},     {6, 2, 10585, 5},    {6, 2, 10586, 8},    {6, 2, 22000, 21},
      {6, 3, 9600, 6},     {6, 3, 22000, 6},    {6, 4, 0, 6},        {10, 0, 0, 7},
      {10, 0, 10240, 7},   {10, 0, 19045, 19},  {10, 0, 22631, 21},  {11, 0, 0, 21},
      {11, 5, 99999, 21},  {7, 0, 0, 22},       {8, 1, 0, 22},       {9, 0, 0, 22},
      {12, 0, 0, 22},      {65535, 0, 0, 22},   {-1, 0, 0, 0},
  };
  for (const VersionCase& c : cases) {
    EXPECT_EQ(OsVersionToOsCode(c.major, c.minor, c.build), c.code) << c.major << "." << c.minor << "." << c.build;
  }
}

TEST(OsDetect, Win10BuildBounds) {
  // Each bound opens its row; the build below it belongs to the row before.
  const std::vector<std::pair<int, int>> bounds = {
      {10586, 8},  {14393, 9},  {15063, 10}, {16299, 11}, {17134, 12}, {17763, 13}, {18362, 14},
      {18363, 15}, {19041, 16}, {19042, 17}, {19043, 18}, {19044, 19}, {20348, 20}, {22000, 21},
  };
  for (const auto& [bound, code] : bounds) {
    EXPECT_EQ(Win10BuildToOsCode(bound), code) << bound;
    // Holds because the codes rise by one per row: 10586 gives 8, 10585 gives 7.
    EXPECT_EQ(Win10BuildToOsCode(bound - 1), code - 1) << bound - 1;
  }
  EXPECT_EQ(Win10BuildToOsCode(-5), 7);
  EXPECT_EQ(Win10BuildToOsCode(65535), 21);
}

TEST(OsDetect, Win10OrLaterIsCodeSevenOrMore) {
  // The same cut that IsWin10OrLater makes on this machine's code.
  EXPECT_LT(OsVersionToOsCode(6, 2, 10585), OS_CODE_WIN10);
  EXPECT_GE(OsVersionToOsCode(6, 2, 10586), OS_CODE_WIN10);
  EXPECT_LT(OsVersionToOsCode(6, 3, 30000), OS_CODE_WIN10);
  EXPECT_GE(OsVersionToOsCode(7, 0, 0), OS_CODE_WIN10);
  EXPECT_EQ(IsWin10OrLater(), GetOsCode() >= OS_CODE_WIN10);
  // Wine's kernel32 carries a readable version, so the code is a known one.
  EXPECT_GT(GetOsCode(), 0);
}

TEST(OsDetect, ArchitectureValues) {
  const std::vector<std::pair<WORD, bool>> cases = {
      {PROCESSOR_ARCHITECTURE_AMD64, true}, {PROCESSOR_ARCHITECTURE_IA64, true},
      {PROCESSOR_ARCHITECTURE_INTEL, false}, {5 /* ARM */, false}, {12 /* ARM64 */, false},
      {PROCESSOR_ARCHITECTURE_UNKNOWN, false},
  };
  for (const auto& [arch, is64] : cases) EXPECT_EQ(IsArchitecture64Bit(arch), is64) << arch;
}

TEST(OsDetect, Os64BitMatchesNativeProcessor) {
  SYSTEM_INFO info = {};
  ::GetNativeSystemInfo(&info);
  // GetNativeSystemInfo reports the real processor even to a 32-bit process under WOW64, where
  // GetSystemInfo would report x86.
  EXPECT_EQ(IsOs64Bit(), IsArchitecture64Bit(info.wProcessorArchitecture));
}

}  // namespace
