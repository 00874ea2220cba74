/*
 * Checks the three decisions made before a download starts: the file name taken from a link, a
 * free path for it, and the link that fits the system. The name and link tests are plain tables of
 * input and result. The path tests need real files and folders, because a name counts as taken
 * when something on disk already has it.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/download_start.h"
#include "tests/download/temp_folder.h"

namespace {

using namespace std::string_literals;

TEST(InstallerFileName, Table) {
  // The name is what follows the last slash, even one inside a query: "get?f=a/setup.exe" gives
  // "setup.exe". It has to end in lower-case ".exe" and hold no "..", colon or control character,
  // otherwise the fixed name is used. Percent escapes stay as they are. The s suffix keeps text
  // after a NUL in the string, and the split literal stops \x1f from swallowing the "b" as another
  // hex digit.
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"https://dl.vorlund.example/dl/setup_x64.exe", L"\\setup_x64.exe"},
      {L"https://dl.vorlund.example/dl/Setup.EXE", L"\\vorlund.exe"},
      {L"https://dl.vorlund.example/dl/setup.Exe", L"\\vorlund.exe"},
      {L"https://dl.vorlund.example/dl/setup.exe?from=web", L"\\vorlund.exe"},
      {L"https://dl.vorlund.example/dl/setup.exe#top", L"\\vorlund.exe"},
      {L"https://dl.vorlund.example/get?f=a/setup.exe", L"\\setup.exe"},
      {L"https://dl.vorlund.example/dl/my%20setup.exe", L"\\my%20setup.exe"},
      {L"https://dl.vorlund.example/dl/a..b.exe", L"\\vorlund.exe"},
      {L"https://dl.vorlund.example/dl/..exe", L"\\vorlund.exe"},
      {L"https://dl.vorlund.example/dl/c:setup.exe", L"\\vorlund.exe"},
      {L"https://dl.vorlund.example/dl/..\\..\\setup.exe", L"\\vorlund.exe"},
      {L"https://dl.vorlund.example/dl/", L"\\vorlund.exe"},
      {L"https://dl.vorlund.example/dl/setup.msi", L"\\vorlund.exe"},
      {L"https://dl.vorlund.example/dl/.exe", L"\\.exe"},
      {L"setup.exe", L"\\vorlund.exe"},  // no slash at all
      {L"/.exe", L"\\.exe"},
      {L"/exe", L"\\vorlund.exe"},
      {L"", L"\\vorlund.exe"},
      // A name the file system refuses is kept; the open then fails.
      {L"https://dl.vorlund.example/dl/se?tup.exe", L"\\se?tup.exe"},
      // A NUL or another control character is no plain name: a NUL would cut
      // the name short for every file call.
      {L"https://dl.vorlund.example/dl/\0.exe"s, L"\\vorlund.exe"},
      {L"https://dl.vorlund.example/dl/ab\0.exe"s, L"\\vorlund.exe"},
      {L"https://dl.vorlund.example/dl/a\tb.exe", L"\\vorlund.exe"},
      {L"https://dl.vorlund.example/dl/a\x1f" L"b.exe", L"\\vorlund.exe"},
      {L"https://dl.vorlund.example/dl/my setup.exe", L"\\my setup.exe"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(InstallerFileName(url), name) << url;
}

TEST(MakeUniqueFilePath, NumbersBeforeTheLastDot) {
  struct Case {
    std::vector<std::wstring> taken;  // files, or folders when ending in "\"
    std::wstring path;
    std::wstring result;
  };
  // Counting starts at 1 and stops at the first free number, so a gap is filled: with
  // "setup(2).exe" taken, the answer is still "setup(1).exe". A number already in the name is not
  // read as one, hence "setup(1)(1).exe". Without a dot the number goes at the end.
  const std::vector<Case> cases = {
      {{}, L"setup.exe", L"setup.exe"},
      {{L"setup.exe"}, L"setup.exe", L"setup(1).exe"},
      {{L"setup.exe", L"setup(1).exe"}, L"setup.exe", L"setup(2).exe"},
      {{L"setup.exe", L"setup(2).exe"}, L"setup.exe", L"setup(1).exe"},
      {{L"setup(1).exe"}, L"setup(1).exe", L"setup(1)(1).exe"},
      {{L"setup.exe\\"}, L"setup.exe", L"setup(1).exe"},  // a folder takes the name too
      {{L"setup"}, L"setup", L"setup(1)"},
      {{L"a.b.exe"}, L"a.b.exe", L"a.b(1).exe"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so names taken in one do not shift the numbers in the next.
    TempFolder folder;
    for (const std::wstring& name : c.taken) {
      if (!name.empty() && name.back() == L'\\') {
        ASSERT_TRUE(::CreateDirectoryW((folder.Path() + L"\\" + name).c_str(), nullptr));
      } else {
        ASSERT_TRUE(folder.WriteFile(name, "x"));
      }
    }
    EXPECT_EQ(MakeUniqueFilePath(folder.Path() + L"\\" + c.path), folder.Path() + L"\\" + c.result) << c.path;
  }
}

TEST(MakeUniqueFilePath, ManyTakenAndNothingCreated) {
  TempFolder folder;
  ASSERT_TRUE(folder.WriteFile(L"setup.exe", ""));
  // Taking 1 to 11 carries the count into two digits, where the next free number is 12.
  for (int n = 1; n <= 11; ++n) ASSERT_TRUE(folder.WriteFile(L"setup(" + std::to_wstring(n) + L").exe", ""));
  const std::wstring result = MakeUniqueFilePath(folder.Path() + L"\\setup.exe");
  EXPECT_EQ(result, folder.Path() + L"\\setup(12).exe");
  // Only a name is returned. The file comes into being when the caller opens it, so two calls in a
  // row without an open would give the same path.
  EXPECT_EQ(::GetFileAttributesW(result.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(ChooseInstallerLink, FromTheTwoAnswers) {
  struct Case {
    bool os64, win10;
    const char* arch;
    const char* os;
    const wchar_t* url;
  };
  // The Windows 10 answer matters on 64-bit systems alone. With os64 false both rows give the
  // 32-bit link and an empty os, whatever win10 says.
  const std::vector<Case> cases = {
      {true, true, "x64", "win10", L"new64"},
      {true, false, "x64", "win7", L"old64"},
      {false, false, "x86", "", L"32"},
      {false, true, "x86", "", L"32"},
  };
  for (const Case& c : cases) {
    const InstallerChoice choice = ChooseInstallerLink(c.os64, c.win10, L"32", L"new64", L"old64");
    EXPECT_EQ(choice.arch, c.arch);
    EXPECT_EQ(choice.os, c.os);
    EXPECT_EQ(choice.url, c.url);
  }
}

}  // namespace
