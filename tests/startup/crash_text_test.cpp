/*
 * Checks the text that describes a crash, from single numbers up to a whole stack walk. The first
 * tests pass chosen values to the formatting functions and compare exact strings, in which # ends
 * each item. The walk test captures a live context at the bottom of a recursion, keeps the
 * resulting text in a global and examines it once the recursion has returned. The last test asks
 * dbghelp for a function name in the built program, which is loaded for its symbols and not run.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <dbghelp.h>

#include <cstring>
#include <string>

#include "app/crash_text.h"
#include "tests/startup/startup_files.h"

namespace {
TEST(CrashText, NumberForms) {
  // No prefix and no leading zeros: 26 is 16 + 10 and gives 1a, while zero still gives one digit.
  // The all-ones value shows that 64 bits survive.
  EXPECT_EQ(LowerHex(0), L"0");
  EXPECT_EQ(LowerHex(0xC0000005), L"c0000005");
  EXPECT_EQ(LowerHex(0x19FF74), L"19ff74");
  EXPECT_EQ(LowerHex(26), L"1a");
  EXPECT_EQ(LowerHex(0xFFFFFFFFFFFFFFFFull), L"ffffffffffffffff");
  // Pointers are padded to eight uppercase digits, the width of a 32-bit address, so null is eight
  // zeros.
  EXPECT_EQ(PointerHex(reinterpret_cast<void*>(0x0040100A)), L"0040100A");
  EXPECT_EQ(PointerHex(nullptr), L"00000000");
  EXPECT_EQ(PointerHex(reinterpret_cast<void*>(0xFEDCBA98)), L"FEDCBA98");
}

TEST(CrashText, AccessViolationRecord) {
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  record.ExceptionAddress = reinterpret_cast<void*>(0x0040100A);
  record.NumberParameters = 2;
  EXPECT_EQ(ExceptionRecordText(record),
            L"============Crash Info Begin============#ExceptionCode: c0000005#ExceptionFlags: 0#"
            L"ExceptionAddress: 0040100A#ExceptionRecord NumberParameters: 2#Parameter 0: 0#Parameter 1: 0#");
}

TEST(CrashText, ParameterIndicesAndCount) {
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = 0xE0564431;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = reinterpret_cast<void*>(0x7BCAFE01);
  record.NumberParameters = 12;
  // Index and value are both printed in hex: the last pass stores 0xA0 + 11, expected as "b: ab".
  for (int i = 0; i < 12; ++i) record.ExceptionInformation[i] = 0xA0 + i;
  std::wstring expected =
      L"============Crash Info Begin============#ExceptionCode: e0564431#ExceptionFlags: 1#"
      L"ExceptionAddress: 7BCAFE01#ExceptionRecord NumberParameters: c#";
  const wchar_t* const parameters[] = {L"0: a0", L"1: a1", L"2: a2", L"3: a3", L"4: a4", L"5: a5",
                                       L"6: a6", L"7: a7", L"8: a8", L"9: a9", L"a: aa", L"b: ab"};
  for (const wchar_t* p : parameters) expected += std::wstring(L"Parameter ") + p + L"#";
  EXPECT_EQ(ExceptionRecordText(record), expected);

  // A count beyond what the record can hold stops at the record's end.
  record.NumberParameters = 40;
  // The count is printed as given, 40 being 0x28, but the list ends at index e because
  // ExceptionInformation has 15 slots. Slots 12 to 14 were not filled above and print 0.
  const std::wstring text = ExceptionRecordText(record);
  EXPECT_NE(text.find(L"NumberParameters: 28#"), std::wstring::npos);
  EXPECT_NE(text.find(L"#Parameter e: 0#"), std::wstring::npos);
  EXPECT_EQ(text.find(L"Parameter f:"), std::wstring::npos);
}

TEST(CrashText, FrameRecords) {
  // A null symbol or file drops its part of the text, and in these cases the line number appears
  // only beside a file, in hex. The byte e9 is expected as the single character U+00E9.
  const struct {
    uint64_t frame;
    const char* symbol;
    const char* file;
    DWORD line;
    const wchar_t* text;
  } cases[] = {
      {0x19FF74, nullptr, nullptr, 0, L"Frame pointer: 19ff74#"},
      {0x19FF74, "Fault", nullptr, 0, L"Frame pointer: 19ff74, Function: Fault#"},
      {0, "Fault", "Z:\\src\\a.cpp", 26, L"Frame pointer: 0, Function: Fault, File: Z:\\src\\a.cpp, Line: 1a#"},
      {0x10, nullptr, "a.cpp", 1, L"Frame pointer: 10, File: a.cpp, Line: 1#"},
      {0x10, "caf\xe9", nullptr, 0, L"Frame pointer: 10, Function: caf\u00e9#"},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameRecordText(c.frame, c.symbol, c.file, c.line), c.text);
}
// A real walk, from a captured context deeper than the frame limit.
size_t CountOf(const std::wstring& text, const std::wstring& part) {
  // Each search resumes past the previous match, so matches do not overlap. The part must not be
  // empty, or the same place would be found forever.
  size_t count = 0;
  for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::wstring g_walked;

// Depth 20 makes 21 nested calls, more than the walk keeps, and the innermost one does the
// capture. Inlining or a tail jump would merge the frames that the test counts.
__attribute__((noinline)) void WalkHere(volatile int depth) {
  if (depth > 0) {
    WalkHere(depth - 1);
    asm volatile("" ::: "memory");  // keeps the call from becoming a jump
    return;
  }
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_FULL;
  RtlCaptureContext(&context);
  EXCEPTION_RECORD record = {};
  record.ExceptionCode = 0xE0000001;
  // Nothing is raised here; the record is filled by hand with the captured instruction pointer and
  // has no parameters.
  record.ExceptionAddress = reinterpret_cast<void*>(context.Eip);
  EXCEPTION_POINTERS pointers = {&record, &context};
  // A dbghelp stack walk may change the context it is given, so the bytes are compared with a copy
  // made beforehand.
  const CONTEXT before = context;
  g_walked = BuildCrashText(pointers);
  EXPECT_EQ(memcmp(&before, &context, sizeof(CONTEXT)), 0) << "the walk must work on a copy";
}

TEST(CrashText, WalkOfACapturedContext) {
  WalkHere(20);
  const std::wstring& text = g_walked;
  const std::string narrow(text.begin(), text.end());
  EXPECT_EQ(text.find(L"============Crash Info Begin============#ExceptionCode: e0000001#"), 0u) << narrow;
  EXPECT_NE(text.find(L"ExceptionRecord NumberParameters: 0#Frame pointer: "), std::wstring::npos) << narrow;
  const std::wstring end = L"============Crash Info End============#";
  // A shorter text would make the subtraction below wrap round and substr throw, so the test stops
  // here instead.
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  // The text has to stay on a single line, with # as its only separator.
  EXPECT_EQ(text.find_first_of(L"\r\n"), std::wstring::npos);
  // Eleven frames, all ours and named from the DWARF 4 debug information.
  // No symbol option is set, so the handler loads no line information.
  EXPECT_EQ(CountOf(text, L"#Frame pointer: "), static_cast<size_t>(CRASH_MAX_FRAMES)) << narrow;
  // The walk starts in the innermost WalkHere and reaches its limit before it gets to the test
  // body, so every kept frame has this name.
  EXPECT_EQ(CountOf(text, L", Function: WalkHere#"), static_cast<size_t>(CRASH_MAX_FRAMES)) << narrow;
  EXPECT_EQ(text.find(L", File: "), std::wstring::npos) << narrow;
}

// The built exe is stripped; the symbol handler still names its functions,
// from the separate symbol file its debug link points to.
TEST(CrashText, ShippedExeNamesItsFunctionsThroughItsDebugLink) {
  HANDLE process = GetCurrentProcess();
  // FALSE keeps the handler from loading the modules of this process, so the name below can come
  // only from the module loaded next.
  ASSERT_TRUE(SymInitialize(process, nullptr, FALSE));
  const DWORD64 base = 0x10000000;
  const std::wstring exe = BuiltProgram(L"WinVdDownloader.exe");
  EXPECT_EQ(SymLoadModuleExW(process, nullptr, exe.c_str(), nullptr, base, 0, nullptr, 0), base);
  // SYMBOL_INFO ends in a one-character name array; the extra bytes give a longer name room.
  // SizeOfStruct must still be the size of the plain structure.
  char buffer[sizeof(SYMBOL_INFO) + 256] = {};
  SYMBOL_INFO* symbol = reinterpret_cast<SYMBOL_INFO*>(buffer);
  symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
  symbol->MaxNameLen = 255;
  EXPECT_TRUE(SymFromName(process, "MyUnhandledExceptionFilter", symbol));
  EXPECT_GT(symbol->Address, base);
  SymCleanup(process);
}
}  // namespace
