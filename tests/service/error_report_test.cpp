/*
 * Checks the text of an error report in its two stages, without sending it. BuildReportRecord
 * gives one line of JSON, and BuildReportBody gives a fixed prefix followed by that line
 * URL-encoded. The tests that build reports call Nick() first, which removes the group id from the
 * registry and returns the "nick" value to expect.
 */
#include <gtest/gtest.h>

#include "service/service_client.h"

namespace {
// The group id is only ever read; make sure there is none, as on a machine
// without the group's other programs.
std::string Nick() {
  // The result is ignored because the value may already be missing.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, GROUP_KEY_PATH, L"machineid");
  const std::wstring group = GetMachineId(GROUP_KEY_PATH, false);
  const std::wstring product = GetMachineId(PRODUCT_KEY_PATH, true);
  EXPECT_EQ(group, L"");
  EXPECT_EQ(product.size(), 32u);
  // The colon stays even without a group id, so the nick is the 32 product characters followed by
  // a colon.
  return WideToUtf8(product + L":" + group);
}

// Quotes and braces are escaped but colons and commas stay plain. The closing %0A is the record's
// own line feed.
TEST(ErrorReport, WorkedExampleBodyToTheByte) {
  const std::string nick = Nick();
  ASSERT_EQ(nick.back(), ':');  // no group id
  EXPECT_EQ(BuildReportBody("OnBnClickedButtonCopy", ""),
            "compress=0&error_info=%7B%22biz_type%22:%22WinVdDownloader%22,%22err_code%22:%22"
            "OnBnClickedButtonCopy%22,%22err_desc%22:%22%22,%22extend%22:%22%22,%22nick%22:%22" +
                nick +
                "%22,%22platform%22:%22pc_1.0%22,%22sub_err_code%22:%22%22,%22version%22:%221.0.2.1%22%7D%0A");
}

// The second argument lands in "extend", while "err_desc" and "sub_err_code" stay empty.
TEST(ErrorReport, RecordIsCompactSortedAndEndsWithLineFeed) {
  const std::string nick = Nick();
  EXPECT_EQ(BuildReportRecord("DownloadResult", "x"),
            "{\"biz_type\":\"WinVdDownloader\",\"err_code\":\"DownloadResult\",\"err_desc\":\"\","
            "\"extend\":\"x\",\"nick\":\"" +
                nick + "\",\"platform\":\"pc_1.0\",\"sub_err_code\":\"\",\"version\":\"1.0.2.1\"}\n");
}

struct ExtendCase {
  std::string extend;
  std::string in_record;  // how "extend" stands in the serialised record
};

TEST(ErrorReport, ExtendTexts) {
  Nick();
  // Commas become spaces one for one, so "a,b,,c" keeps a double space. Byte 0x01 is escaped but
  // 0x7F passes through. The last two rows hold the same character: WideToUtf8 turns its surrogate
  // pair into two replacement characters, while real UTF-8 input comes out as the pair d83d, de00.
  const ExtendCase cases[] = {
      {"", "\"extend\":\"\""},
      {"a,b,,c", "\"extend\":\"a b  c\""},
      {"say \"hi\" \\ now", "\"extend\":\"say \\\"hi\\\" \\\\ now\""},
      {"tab\tline\ncr\r\x01\x7F", "\"extend\":\"tab\\tline\\ncr\\r\\u0001\x7F\""},
      {WideToUtf8(L"\x4E0B\x8F7D"), "\"extend\":\"\\u4e0b\\u8f7d\""},
      {WideToUtf8(L"\xD83D\xDE00"), "\"extend\":\"\\ufffd\\ufffd\""},
      {"\xF0\x9F\x98\x80", "\"extend\":\"\\ud83d\\ude00\""},
  };
  for (const ExtendCase& c : cases) {
    const std::string record = BuildReportRecord("E,F", c.extend);
    EXPECT_NE(record.find(c.in_record), std::string::npos) << record;
    EXPECT_NE(record.find("\"err_code\":\"E,F\""), std::string::npos) << "err_code is never altered";
    const std::string body = BuildReportBody("E,F", c.extend);
    // Ties the stages together: the body adds nothing to the record but the prefix and the
    // encoding.
    EXPECT_EQ(body, ERROR_REPORT_BODY_PREFIX + UrlEncode(record));
    EXPECT_EQ(body.substr(body.size() - 6), "%7D%0A");
    // A space has to appear as %20, and a plus sign must not stand for it.
    EXPECT_EQ(body.find('+'), std::string::npos);
  }
}

// Two escapes are applied in turn, JSON first and URL second. The text q" becomes q\" in the
// record and then q%5C%22 in the body.
TEST(ErrorReport, BodyEscapesAsTheServiceExpects) {
  Nick();
  struct Case {
    std::string extend;
    std::string in_body;
  } cases[] = {
      {"a b", "%22extend%22:%22a%20b%22"},
      {"q\"", "%22extend%22:%22q%5C%22%22"},
      {"b\\", "%22extend%22:%22b%5C%5C%22"},
      {WideToUtf8(L"\x4E0B\x8F7D"), "%22extend%22:%22%5Cu4e0b%5Cu8f7d%22"},
      {"k=v&w", "%22extend%22:%22k%3Dv%26w%22"},
  };
  for (const Case& c : cases) {
    const std::string body = BuildReportBody("DownloadResult", c.extend);
    EXPECT_NE(body.find(c.in_body), std::string::npos) << body;
  }
}

// Each comma gives exactly one space, at the ends too. The bytes of a multi-byte UTF-8 character
// all lie above 0x7F, so none of them can be mistaken for a comma.
TEST(ErrorReport, CommasToSpaces) {
  EXPECT_EQ(CommasToSpaces(""), "");
  EXPECT_EQ(CommasToSpaces(",a,,b,"), " a  b ");
  EXPECT_EQ(CommasToSpaces(WideToUtf8(L"\x4E0B,")), WideToUtf8(L"\x4E0B "));
}
}  // namespace
