/*
 * Turns the requests recorded by the fake vendor into error reports that tests can compare.
 * FakeReports keeps the records sent to the report path, cuts the form field out of each body,
 * undoes the percent encoding and reads two strings from the JSON inside. FakeRequestCount only
 * counts records by path.
 */
#include "tests/download/fake_reports.h"

#include <json/json.h>

#include <memory>

#include "tests/support/fake_vendor.h"

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string UrlDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // "%2C" becomes 2 * 16 + 12 = 44, a comma. A percent sign without two hex digits after it is
    // copied unchanged, and so is a plus sign.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

std::vector<FakeReport> FakeReports() {
  std::vector<FakeReport> reports;
  const Json::Value records = FakeRequests();
  for (const Json::Value& record : records) {
    if (record["path"].asString() != "/error/error_report") continue;
    const std::string body = FakeRecordBody(record);
    const std::string field = "error_info=";
    const size_t at = body.find(field);
    FakeReport report;
    if (at != std::string::npos) {
      Json::CharReaderBuilder builder;
      std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
      // Decoded only after the field is cut out, so encoded text cannot be mistaken for the field
      // name.
      const std::string json = UrlDecode(body.substr(at + field.size()));
      Json::Value value;
      std::string errors;
      if (reader->parse(json.data(), json.data() + json.size(), &value, &errors) && value.isObject()) {
        report.err_code = value["err_code"].asString();
        report.extend = value["extend"].asString();
      }
    }
    // Added even when decoding failed, with empty strings, so a count of reports includes
    // unreadable ones.
    reports.push_back(report);
  }
  return reports;
}

int FakeRequestCount(const std::string& path) {
  int count = 0;
  for (const Json::Value& record : FakeRequests()) {
    if (record["path"].asString() == path) ++count;
  }
  return count;
}

