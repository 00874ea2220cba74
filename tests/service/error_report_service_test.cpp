/*
 * Sends error reports to a scripted fake service and checks what arrived there. Each test starts
 * from a reset service and scripts an answer where it needs a failure or a delay. It then sends,
 * and reads the recorded requests back through Reports(). Expected bodies come from
 * BuildReportBody, so what is checked here is the transport and not the wording. LogCapture shows
 * what a send writes to the log.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "service/service_client.h"
#include "tests/support/fake_vendor.h"
#include "tests/support/log_capture.h"

// Declared outside the unnamed namespace, because inside it the name would mean a separate
// function local to this file and would not link.
void ExpectReferrer(const Json::Value& record);  // in http_request_test.cpp

namespace {
// The reset keeps requests of an earlier test out of the counts.
class ErrorReportServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FakeReset()); }
};

std::vector<Json::Value> Reports() {
  std::vector<Json::Value> reports;
  const Json::Value records = FakeRequests();
  for (const Json::Value& r : records) {
    // The recorded path excludes the query, so an exact comparison works. The reports keep the
    // order of the records.
    if (r["path"].asString() == "/error/error_report") reports.push_back(r);
  }
  return reports;
}

TEST_F(ErrorReportServiceTest, ServiceReceivesTheForm) {
  // A second build for the same arguments has to give the same bytes, so nothing that changes from
  // call to call may enter the record.
  const std::string body = BuildReportBody("GetVersionAndURL", "a,b");
  LogCapture log;
  SendErrorReportW(L"GetVersionAndURL", L"a,b");
  EXPECT_EQ(log.Text(), L"");
  const std::vector<Json::Value> reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  const Json::Value& r = reports[0];
  EXPECT_EQ(r["method"].asString(), "POST");
  // Only the start is compared, so a port may follow the name.
  EXPECT_EQ(r["host"].asString().rfind("service.vorlund.example", 0), 0u) << r["host"].asString();
  EXPECT_EQ(r["query"].asString(), "");
  EXPECT_EQ(FakeRecordBody(r), body);
  EXPECT_EQ(FakeRecordHeader(r, "User-Agent"), L"A WinHTTP Example Program/1.0");
  ExpectReferrer(r);
  EXPECT_EQ(FakeRecordHeader(r, "Content-Length"), std::to_wstring(body.size()));

  // Our three lines arrive whole and in their order.
  const char* const ours[][2] = {{"Content-Type", "application/x-www-form-urlencoded;charset=UTF-8"},
                                 {"Accept-Encoding", "gzip,deflate"},
                                 {"Accept-Language", "zh-CN,zh"}};
  // Counts how many of the three were found in order, with other headers allowed in between. If
  // Accept-Language came before Accept-Encoding, the count would stop at 2.
  int next = 0;
  for (const Json::Value& header : r["headers"]) {
    if (next < 3 && header[0].asString() == ours[next][0]) {
      EXPECT_EQ(header[1].asString(), ours[next][1]);
      ++next;
    }
  }
  EXPECT_EQ(next, 3);
}

TEST_F(ErrorReportServiceTest, FailedServiceChangesNothingForTheCaller) {
  Json::Value answer;
  answer["status"] = 500;
  ASSERT_TRUE(FakeScript("/error/error_report", answer));
  LogCapture log;
  SendErrorReport("OnBnClickedButtonRetry", "");
  const std::wstring text = log.Text();
  // The start and end are compared separately, since the error code between them is not fixed
  // here.
  EXPECT_EQ(text.rfind(L"WINHTTP_QUERY_STATUS_CODE failed with error: ", 0), 0u) << text;
  const std::wstring end = L" dwStatusCode=500\n";
  // Keeps the unsigned subtraction in the next line from wrapping around.
  ASSERT_GT(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  // One record also shows that a failed report is not sent again.
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(ErrorReportServiceTest, TwoThreadsAtOnceBothArrive) {
  // Fill the caches first so both records can be built here for comparison.
  const std::string body_a = BuildReportBody("DownloadFileThreadProc", "from a");
  const std::string body_b = BuildReportBody("DownloadResult", "from b");
  Json::Value slow;
  // The delay keeps one request open while the other thread sends, so that the two overlap.
  slow["delay_ms"] = 500;
  ASSERT_TRUE(FakeScript("/error/error_report", slow));
  std::thread a([] { SendErrorReport("DownloadFileThreadProc", "from a"); });
  std::thread b([] { SendErrorReport("DownloadResult", "from b"); });
  // Both threads must be finished before the records are read, or a report could still be on its
  // way.
  a.join();
  b.join();
  const std::vector<Json::Value> reports = Reports();
  ASSERT_EQ(reports.size(), 2u);
  std::vector<std::string> bodies = {FakeRecordBody(reports[0]), FakeRecordBody(reports[1])};
  // Either thread may arrive first, so both lists are sorted before they are compared.
  std::sort(bodies.begin(), bodies.end());
  std::vector<std::string> expected = {body_a, body_b};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(bodies, expected);
}
}  // namespace
