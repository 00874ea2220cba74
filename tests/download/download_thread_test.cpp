/*
 * Runs the download thread procedure against the fake vendor and checks every trace it leaves: the
 * file, the posted messages, the log, the error report and g_download_result.download. Most tests
 * call the procedure directly, so it has ended before the checks begin; the last one starts the
 * real detached thread and has to wait for its finish message. A response is scripted before a run
 * that is meant to reach the server. The fake and the global result are shared state, reset before
 * each test.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/download_thread.h"
#include "app/installer_launch.h"
#include "app/main_dlg.h"
#include "service/service_client.h"
#include "tests/support/fake_reports.h"
#include "tests/download/temp_folder.h"
#include "tests/support/fake_vendor.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_sink.h"

namespace {

// The content expected for a scripted body_size. The values repeat every 251 bytes, which no power
// of two is a multiple of, so a lost or swapped buffer shows: skipping 4096 bytes shifts the
// pattern by 80.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// ---- The thread procedure against the fake vendor ---------------------------

Json::Value Responses(const Json::Value& response) {
  // FakeScript takes a list of responses, so a single one is wrapped.
  Json::Value list(Json::arrayValue);
  list.append(response);
  return list;
}

Json::Value Body(int size) {
  Json::Value response;
  response["status"] = 200;
  response["body_size"] = size;
  return response;
}

class DownloadThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FakeReset());
    // The result is a global and would otherwise carry over from the test before.
    g_download_result = DownloadResultInfo();
  }

  // Runs one attempt on this thread; every message it posted is recorded on return.
  void Download(const std::wstring& path) {
    DownloadFileThreadProc(FakeUrl(L"/dl/setup.exe"), path, sink.Handle());
    sink.Drain();
  }

  // One table case: a fresh fake scripted with response, the run summary's
  // flag preset to the opposite of the outcome looked for; gives the file name.
  std::wstring DownloadCase(const char* name, const Json::Value& response, bool download_before) {
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_TRUE(FakeReset());
    EXPECT_TRUE(FakeScript("/dl/setup.exe", Responses(response)));
    sink.Clear();
    g_download_result.download = download_before;
    // Widens byte by byte, which is right for ASCII case names only.
    const std::wstring file = std::wstring(name, name + strlen(name)) + L".exe";
    Download(folder.Path() + L"\\" + file);
    return file;
  }

  // Shared by all cases of a test. DownloadCase clears the sink, while the files stay and are told
  // apart by case name.
  MessageSink sink;
  TempFolder folder;
};

struct BodyCase {
  const char* name;
  Json::Value response;
  size_t size;
  std::vector<WPARAM> posted;  // empty: only checked to rise to 100
};

TEST_F(DownloadThreadTest, StreamsTheBodyToTheFile) {
  Json::Value chunked = Body(4 * 1024 * 1024);
  // With no length sent, the percentage is taken against the default total, so a complete download
  // ends at 2 and never reaches 100.
  chunked["length"] = "none";
  Json::Value reads = Body(1000);
  reads["chunk_sizes"].append(5);
  reads["chunk_sizes"].append(5);
  reads["chunk_sizes"].append(990);
  // The pause keeps the three chunks in separate reads. Merged into one, they would post 100 alone
  // and the 1 for 10 of 1000 bytes would be missing.
  reads["chunk_pause_ms"] = 300;
  const std::vector<BodyCase> cases = {
      {"content_length", Body(300000), 300000, {}},
      {"empty_body", Body(0), 0, {}},
      {"chunked_default_total", chunked, 4 * 1024 * 1024, {1, 2}},  // 4 MiB of 200 MiB
      {"reads_5_5_990", reads, 1000, {1, 100}},
  };
  for (const BodyCase& c : cases) {
    const std::wstring name = DownloadCase(c.name, c.response, false);

    EXPECT_EQ(folder.ReadFile(name), Pattern(c.size)) << c.name;
    EXPECT_EQ(sink.Params(WM_DOWNLOAD_FINISHED), std::vector<WPARAM>{1}) << c.name;
    EXPECT_EQ(sink.Messages().back().message, WM_DOWNLOAD_FINISHED) << c.name;
    EXPECT_TRUE(g_download_result.download) << c.name;
    EXPECT_EQ(FakeReports().size(), 0u) << c.name;
    const std::vector<WPARAM> progress = sink.Params(WM_DOWNLOAD_PROGRESS);
    if (!c.posted.empty()) {
      EXPECT_EQ(progress, c.posted) << c.name;
    } else if (c.size == 0) {
      EXPECT_TRUE(progress.empty()) << c.name;
    } else {
      ASSERT_FALSE(progress.empty()) << c.name;
      EXPECT_EQ(progress.back(), 100u) << c.name;
      // Strictly rising also rules out the same percentage posted twice. The exact steps depend on
      // how the body is split into reads, so they are not compared.
      for (size_t i = 1; i < progress.size(); ++i) EXPECT_LT(progress[i - 1], progress[i]) << c.name;
      EXPECT_GT(progress.front(), 0u) << c.name;
    }
  }
}

TEST_F(DownloadThreadTest, FailedRequestKeepsThePartialFileAndReports) {
  struct FailCase {
    const char* name;
    Json::Value response;
    // Bytes left in the file. The dropped body announces 10000 and breaks off after 4000, which
    // stay on disk; the text of a 404 answer must not reach the file at all, so 0.
    size_t kept;
    std::string text;  // expected inside the report's free text, after the request's own text
  };
  Json::Value dropped = Body(10000);
  dropped["drop_after"] = 4000;
  Json::Value missing;
  missing["status"] = 404;
  missing["body"] = "no";
  const std::vector<FailCase> cases = {
      {"dropped", dropped, 4000, ""},
      {"status_404", missing, 0, "dwStatusCode=404"},
  };
  for (const FailCase& c : cases) {
    const std::wstring name = DownloadCase(c.name, c.response, true);

    EXPECT_EQ(folder.ReadFile(name), Pattern(c.kept)) << c.name;
    EXPECT_EQ(sink.Params(WM_DOWNLOAD_FINISHED), std::vector<WPARAM>{0}) << c.name;
    EXPECT_EQ(sink.Messages().back().message, WM_DOWNLOAD_FINISHED) << c.name;
    EXPECT_FALSE(g_download_result.download) << c.name;
    const std::vector<FakeReport> reports = FakeReports();
    ASSERT_EQ(reports.size(), 1u) << c.name;
    EXPECT_EQ(reports[0].err_code, "DownloadFileThreadProc");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(reports[0].extend.rfind("DownloadComplete fail with ", 0), 0u) << reports[0].extend;
    const std::string prefix = "DownloadComplete fail with ";
    EXPECT_GT(reports[0].extend.size(), prefix.size()) << reports[0].extend;
    EXPECT_NE(reports[0].extend.find(c.text, prefix.size()), std::string::npos) << reports[0].extend;
  }
}

TEST_F(DownloadThreadTest, FileThatCannotBeOpened) {
  // The parent folder is never created, so the open fails with 3, ERROR_PATH_NOT_FOUND. The
  // message puts the path straight after the code, without a blank.
  const std::wstring path = folder.Path() + L"\\missing\\setup.exe";
  // A mark that must survive: an attempt whose file cannot be opened ends before progress is
  // reset.
  g_last_percent = 77;
  g_download_result.download = true;
  LogCapture log;
  Download(path);

  // The report goes first (its own request may log), then this line.
  const std::wstring text = L"Failed to open file for writing: 3" + path;
  const std::wstring logged = log.Text();
  // Checked first because the subtraction below is unsigned and would wrap on a shorter log.
  ASSERT_GE(logged.size(), text.size() + 1);
  EXPECT_EQ(logged.substr(logged.size() - text.size() - 1), text + L"\n");
  const std::vector<FakeReport> reports = FakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].err_code, "DownloadFileThreadProc");
  EXPECT_EQ(reports[0].extend, WideToUtf8(text));
  // The file is opened before the request goes out, so the server is never asked.
  EXPECT_EQ(FakeRequestCount("/dl/setup.exe"), 0);
  EXPECT_EQ(sink.Params(WM_DOWNLOAD_FINISHED), std::vector<WPARAM>{0});
  EXPECT_EQ(sink.Messages().size(), 1u);
  EXPECT_EQ(g_last_percent, 77);
  // This early exit leaves the flag as it was, unlike a failed request or write, which sets it to
  // false.
  EXPECT_TRUE(g_download_result.download);
}

TEST_F(DownloadThreadTest, FailedWriteFailsTheDownload) {
  // The server's answer is a complete 200, so the lost write alone has to turn the result into a
  // failure.
  ASSERT_TRUE(FakeScript("/dl/setup.exe", Responses(Body(200000))));
  g_download_result.download = true;
  LogCapture log;
  Download(L"Z:\\dev\\full");

  // The write error is the first line logged; what the report's own request may log comes after
  // it.
  EXPECT_EQ(log.Text().rfind(L"WriteFile failed with error: 112\n", 0), 0u) << log.Text();
  const std::vector<FakeReport> reports = FakeReports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].err_code, "DownloadFileThreadProc");
  EXPECT_EQ(reports[0].extend, "DownloadComplete fail with WriteFile failed with error: 112");
  EXPECT_FALSE(g_download_result.download);
  EXPECT_EQ(sink.Params(WM_DOWNLOAD_FINISHED), std::vector<WPARAM>{0});
  EXPECT_EQ(sink.Messages().back().message, WM_DOWNLOAD_FINISHED);
}

TEST_F(DownloadThreadTest, DetachedThreadWithItsOwnCopies) {
  ASSERT_TRUE(FakeScript("/dl/setup.exe", Responses(Body(50000))));
  const std::wstring path = folder.Path() + L"\\setup.exe";
  {
    std::wstring url = FakeUrl(L"/dl/setup.exe");
    std::wstring target = path;
    // Both strings are changed and destroyed right after the call, while the thread may not have
    // begun. It has to hold copies of its own.
    ASSERT_TRUE(StartDownloadThread(url, target, sink.Handle()));
    url.assign(L"changed");
    target.assign(L"changed");
  }
  // The thread cannot be joined, so this message is the sign that it is done with the fixture's
  // window and folder.
  ASSERT_TRUE(sink.WaitFor(WM_DOWNLOAD_FINISHED, 60000));
  ::Sleep(200);  // nothing may follow the finish
  sink.Drain();
  EXPECT_EQ(sink.Params(WM_DOWNLOAD_FINISHED), std::vector<WPARAM>{1});
  EXPECT_EQ(sink.Messages().back().message, WM_DOWNLOAD_FINISHED);
  EXPECT_EQ(folder.ReadFile(L"setup.exe"), Pattern(50000));
}

}  // namespace
