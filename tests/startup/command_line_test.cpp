/*
 * Checks two startup decisions: whether a command line asks for the proxy, and whether two module
 * paths name the same program. Both are tested as plain functions on strings, without starting a
 * process.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "app/single_instance.h"

namespace {
// The first token is the program name, so a line holding only the option does not count. Quotes
// are removed before comparing, case matters, and later arguments are ignored after a match.
TEST(CommandLine, ProxyOptionOnlyAsExactFirstArgument) {
  const struct {
    const wchar_t* line;
    bool given;
  } cases[] = {
      {L"WinVdDownloader.exe --enable-proxy", true},
      {L"\"C:\\a b\\WinVdDownloader.exe\" --enable-proxy other", true},
      {L"WinVdDownloader.exe \"--enable-proxy\"", true},
      {L"WinVdDownloader.exe", false},
      {L"WinVdDownloader.exe --Enable-Proxy", false},
      {L"WinVdDownloader.exe --ENABLE-PROXY", false},
      {L"WinVdDownloader.exe --enable-proxyx", false},
      {L"WinVdDownloader.exe --enable-prox", false},
      {L"WinVdDownloader.exe -enable-proxy", false},
      {L"WinVdDownloader.exe other --enable-proxy", false},
      {L"--enable-proxy", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsProxyOptionGiven(c.line), c.given) << c.line;
}

// The pairs '@' and '`', '[' and '{' differ by 0x20 just as 'A' and 'a' do, so folding by that bit
// alone, without a range check, would wrongly match them.
TEST(SingleInstance, PathsFoldOnlyAsciiLetters) {
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    bool same;
  } cases[] = {
      {L"C:\\Tools\\WinVdDownloader.exe", L"C:\\Tools\\WinVdDownloader.exe", true},
      {L"C:\\TOOLS\\WINVDDOWNLOADER.EXE", L"c:\\tools\\winvddownloader.exe", true},
      {L"C:\\Tools\\WinVdDownloader.exe", L"C:\\Tools\\WinVdDownloader.ex", false},
      {L"C:\\Tools\\WinVdDownloader.exe", L"D:\\Tools\\WinVdDownloader.exe", false},
      {L"C:\\\u00C9t\u00E9\\a.exe", L"c:\\\u00C9t\u00E9\\A.EXE", true},
      {L"C:\\\u00C9t\u00E9\\a.exe", L"C:\\\u00E9t\u00E9\\a.exe", false},
      {L"C:\\\u0394\\a.exe", L"C:\\\u03B4\\a.exe", false},
      {L"C:\\\u4E0B\u8F7D\\a.exe", L"c:\\\u4E0B\u8F7D\\a.exe", true},
      // Only A-Z fold: '@' and '[' sit beside them, '`' and '{' beside a-z.
      {L"@[", L"`{", false},
      {L"", L"", true},
  };
  // Both orders are checked, so folding only one side or stopping at the end of the shorter path
  // would show.
  for (const auto& c : cases) {
    EXPECT_EQ(SameModulePath(c.a, c.b), c.same) << c.a << L" / " << c.b;
    EXPECT_EQ(SameModulePath(c.b, c.a), c.same) << c.b << L" / " << c.a;
  }
}

// Two full MAX_PATH buffers without a terminator: the comparison stays inside.
TEST(SingleInstance, PathComparisonStaysInsideItsBuffers) {
  wchar_t a[MAX_PATH];
  wchar_t b[MAX_PATH];
  for (int i = 0; i < MAX_PATH; ++i) {
    a[i] = L'A';
    b[i] = L'a';
  }
  EXPECT_TRUE(SameModulePath(a, b));
  // Only the last element differs now, so the comparison has to reach index MAX_PATH - 1 to see
  // it, and must stop there because no terminator follows.
  b[MAX_PATH - 1] = L'b';
  EXPECT_FALSE(SameModulePath(a, b));
}
}  // namespace
