/*
 * Builds an error record as JSON, wraps it in a form body and posts it to the report address. The
 * wide entry point converts its texts to UTF-8 and joins the same path. Sending blocks the caller
 * until the exchange ends, and the outcome is not passed back.
 */
#include "service/service_client.h"

#include <json/json.h>

std::string CommasToSpaces(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == ',') c = ' ';
  }
  return out;
}

std::string BuildReportRecord(const std::string& err_code, const std::string& extend) {
  Json::Value record;
  record["biz_type"] = "WinVdDownloader";
  // Group id first: the registry is read before the program's version.
  const std::wstring group_id = GetMachineId(GROUP_KEY_PATH, false);
  // Only the product id is created when absent; a missing group id stays empty, leaving nick as
  // "id:".
  const std::wstring product_id = GetMachineId(PRODUCT_KEY_PATH, true);
  record["nick"] = WideToUtf8(product_id + L":" + group_id);
  record["platform"] = "pc_1.0";
  record["version"] = GetSelfVersion();
  record["err_code"] = err_code;
  record["sub_err_code"] = "";
  record["err_desc"] = "";
  record["extend"] = CommasToSpaces(extend);
  Json::FastWriter writer;
  return writer.write(record);
}

std::string BuildReportBody(const std::string& err_code, const std::string& extend) {
  // Encoding keeps any & or = inside the record from splitting the form fields.
  return ERROR_REPORT_BODY_PREFIX + UrlEncode(BuildReportRecord(err_code, extend));
}

// The reply's content is dropped; HttpRequest still reads it to the end.
void ReportDataCallback(std::string chunk, uint64_t received, uint64_t total) {}

void ReportDoneCallback(bool ok, const std::wstring& error_text) {}

void SendErrorReport(const std::string& err_code, const std::string& extend) {
  const std::wstring headers = ERROR_REPORT_HEADERS;
  const std::string body = BuildReportBody(err_code, extend);
  HttpRequest(1, ERROR_REPORT_URL, body, headers, ReportDataCallback, ReportDoneCallback);
}

void SendErrorReportW(const std::wstring& err_code, const std::wstring& extend) {
  const std::string extend_utf8 = WideToUtf8(extend);
  const std::string err_code_utf8 = WideToUtf8(err_code);
  SendErrorReport(err_code_utf8, extend_utf8);
}
