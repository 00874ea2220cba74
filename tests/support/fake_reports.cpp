/*
 * Turns the fake vendor's request records into error reports and counts that tests can compare.
 * Records are fetched anew on each call, filtered by path, and a report's form body is stripped of
 * its fixed prefix, percent-decoded and parsed as JSON.
 */
#include "tests/support/fake_reports.h"

#include <json/json.h>

#include "tests/support/fake_vendor.h"

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text and be hex, otherwise the '%' is copied as it is. "%7B"
    // gives 7 * 16 + 11 = 123, which is '{', while a trailing "%7" stays.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<FakeReport> FakeReports() {
  std::vector<FakeReport> reports;
  const Json::Value records = FakeRequests();
  // A failed fetch looks the same as no reports; FakeRequestCount tells the two apart.
  if (!records.isArray()) return reports;
  const std::string prefix = "compress=0&error_info=";
  for (const Json::Value& record : records) {
    if (record["path"].asString() != "/error/error_report") continue;
    const std::string body = FakeRecordBody(record);
    FakeReport report;
    Json::Value info;
    Json::Reader reader;
    // The prefix must match exactly, including the order of the fields.
    if (body.compare(0, prefix.size(), prefix) == 0 &&
        reader.parse(PercentDecode(body.substr(prefix.size())), info) && info.isObject()) {
      report.err_code = info["err_code"].asString();
      report.extend = info["extend"].asString();
      report.nick = info["nick"].asString();
      report.version = info["version"].asString();
    } else {
      report.err_code = "<undecodable>";
      report.extend = body;
    }
    reports.push_back(report);
  }
  return reports;
}

int FakeRequestCount(const std::string& path) {
  const Json::Value records = FakeRequests();
  if (!records.isArray()) return -1;
  int count = 0;
  for (const Json::Value& record : records) {
    if (record["path"].asString() == path) ++count;
  }
  return count;
}
