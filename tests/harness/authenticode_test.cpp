// The test code-signing certificate chains to the trusted test root: a file
// signed by sign-file verifies, a changed byte or no signature does not.
#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace {

// Returns the verdict of WinVerifyTrust: 0 for a valid signature, otherwise an error code.
LONG VerifyFile(const std::wstring& path) {
  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data = {};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // INVALID_HANDLE_VALUE as the window, together with WTD_UI_NONE, tells WinTrust that no user is
  // there to answer.
  LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  // The verify call leaves state data attached to this structure. A second call with the same
  // structure and the close action frees it; the verdict is kept from the first call.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
  return result;
}

std::string HarnessDir() { return TestEnv("VD_BINARY_DIR") + "/tests/harness/"; }

// A copy of the signed sample with one byte of its code changed.
std::string TamperedCopy() {
  std::ifstream in(HarnessDir() + "signed_sample.exe", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Keeps the offset 0x600 below in range. A missing or short sample gives an empty path, which
  // the test reports before any verification.
  if (bytes.size() < 0x1000) return std::string();
  // XOR with a nonzero value changes the byte whatever it was.
  bytes[0x600] ^= 0x5A;
  std::string path = TestEnv("VD_TEST_STATE_DIR") + "/tampered_sample.exe";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return out ? path : std::string();
}

struct SignatureCase {
  const char* name;
  // A function instead of a path, so the environment is read and the changed copy written when the
  // test runs, not when the cases are registered.
  std::string (*file)();
  LONG expected;
};

void PrintTo(const SignatureCase& c, std::ostream* os) { *os << c.name; }

class SignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(SignatureTest, VerdictOfWinVerifyTrust) {
  std::string file = GetParam().file();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(GetParam().expected, VerifyFile(WinePath(file))) << file;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SignatureTest,
    ::testing::Values(
        SignatureCase{"Signed", [] { return HarnessDir() + "signed_sample.exe"; }, 0},
        SignatureCase{"ChangedAfterSigning", TamperedCopy, static_cast<LONG>(TRUST_E_BAD_DIGEST)},
        SignatureCase{"Unsigned", [] { return HarnessDir() + "add_root_cert.exe"; },
                      static_cast<LONG>(TRUST_E_NOSIGNATURE)}),
    [](const ::testing::TestParamInfo<SignatureCase>& info) { return std::string(info.param.name); });

}  // namespace
