// The dialog's workflow against the fake vendor: the handlers of the workers'
// messages, Retry, Copy link and the version query behind them.
#include <gtest/gtest.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "service/service_client.h"
#include "tests/dialog/dialog_runner.h"
#include "tests/support/fake_reports.h"
#include "tests/support/fake_vendor.h"
#include "tests/support/log_capture.h"

namespace {

// Runs the dialog against the fake vendor and checks the screen, the state and the reports sent
// after worker messages, Retry, Copy link and version queries. SetUp scripts a failing version
// reply, so Start leaves the dialog on the failure screen in state 1 unless a test scripts another
// reply first. A script must be in place before the request it answers, and FakeReset starts
// reports and request counts afresh. Download and launch results arrive later as messages, which
// is why tests use WaitFor before they read the outcome.
constexpr char kVersionPath[] = "/version/getOfficialVersion";

Json::Value Response(int status, const std::string& body) {
  Json::Value response;
  response["status"] = status;
  response["body"] = body;
  return response;
}

Json::Value Responses(const Json::Value& one) {
  Json::Value list(Json::arrayValue);
  list.append(one);
  return list;
}

// A reply whose three links are all this one, so the machine's choice does not matter.
std::string GoodReply(const std::wstring& link) {
  const std::string utf8 = WideToUtf8(link);
  Json::Value links;
  links["downloadUrl32"] = utf8;
  links["downloadUrl64New"] = utf8;
  links["downloadUrl64Old"] = utf8;
  Json::Value entry;
  entry["platform"] = "pc";
  // The links are written out as text, and the outer write quotes that text again. As a plain
  // object, extend would be rejected by the reply parser.
  entry["extend"] = Json::FastWriter().write(links);
  Json::Value root;
  root["model"].append(entry);
  return Json::FastWriter().write(root);
}

std::vector<std::string> Codes(const std::vector<FakeReport>& reports) {
  std::vector<std::string> codes;
  for (const FakeReport& r : reports) codes.push_back(r.err_code);
  return codes;
}

// Picks out the retry reports alone, so that reports from the repeated steps do not disturb the
// comparison.
std::vector<std::string> RetryTexts() {
  std::vector<std::string> texts;
  for (const FakeReport& r : FakeReports()) {
    if (r.err_code == "OnBnClickedButtonRetry") texts.push_back(r.extend);
  }
  return texts;
}

class Workflow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FakeReset());
    ScriptVersion(Response(500, "busy"));
  }
  void ScriptVersion(const Json::Value& response) { ASSERT_TRUE(FakeScript(kVersionPath, Responses(response))); }
  // A void function, as ASSERT_TRUE returns without a value.
  void Start() {
    runner = std::make_unique<DialogRunner>();
    ASSERT_TRUE(runner->Started());
  }
  TestDialog& Dlg() { return runner->Dialog(); }
  void Click(int id) {
    // BM_CLICK is sent, not posted, so the button's handler has run to its end before the lambda
    // returns.
    runner->Run([&] { ::SendMessageW(::GetDlgItem(Dlg().m_hWnd, id), BM_CLICK, 0, 0); });
  }
  // The counter is a global that outlives a single dialog, so tests compare with a value read at
  // their start. It is read on the dialog's thread, where the clicks are handled.
  int RetryCount() {
    int count = 0;
    runner->Run([&] { count = g_retry_count; });
    return count;
  }

  std::unique_ptr<DialogRunner> runner;
};

TEST_F(Workflow, ProgressTextAndBar) {
  Start();
  // The text shows the full number, the bar only its low 16 bits held to 100. 0x10025 is 65573 in
  // the text but 0x25 = 37 on the bar; 0xFFFFFFFF leaves 65535 and so 100.
  struct Row {
    WPARAM percent;
    const wchar_t* text;
    int position;  // the bar keeps its range and clamps to it
  } rows[] = {{37, L"37%", 37}, {150, L"150%", 100}, {0x10025, L"65573%", 37}, {0, L"0%", 0},
              {0xFFFFFFFF, L"4294967295%", 100}, {100, L"100%", 100}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.percent);
    runner->Post(WM_DOWNLOAD_PROGRESS, row.percent);
    const ScreenView view = runner->Screen();
    EXPECT_EQ(std::wstring(row.text), view.percent);
    EXPECT_EQ(row.position, view.position);
    EXPECT_EQ(0, view.range_low);
    EXPECT_EQ(100, view.range_high);
    EXPECT_EQ(STATE_GET_VERSION, view.state);  // the state is not consulted
  }
}

TEST_F(Workflow, DownloadFinishedOtherThanOneShowsDownloadFailure) {
  Start();
  // Not zero, because the failed first query has already sent a report.
  const size_t reports = FakeReports().size();
  // Only 1 means success. The values 2 and 0xFFFFFFFF would pass a mere test for non-zero.
  for (WPARAM finished : {WPARAM(0), WPARAM(2), WPARAM(0xFFFFFFFF)}) {
    SCOPED_TRACE(finished);
    runner->Run([&] { Dlg().SetState(STATE_DOWNLOADING); });
    runner->Post(WM_DOWNLOAD_FINISHED, finished);
    const ScreenView view = runner->Screen();
    EXPECT_TRUE(view.FailureLayout());
    EXPECT_EQ(STATE_DOWNLOADING, view.state);
    EXPECT_EQ(std::wstring(FAILURE_TEXT_DOWNLOAD), view.status);
    EXPECT_EQ(std::wstring(MANUAL_DOWNLOAD_URL), view.link);
  }
  EXPECT_EQ(reports, FakeReports().size());  // the handler reports nothing itself
}

TEST_F(Workflow, DownloadFinishedStartsLaunchAndItsFailureShows) {
  Start();
  runner->Run([&] {
    Dlg().SetState(STATE_DOWNLOADING);
    // No such file, so the launch fails and nothing is started.
    Dlg().m_file_path = L"C:\\no-such-folder\\vorlund.exe";
    ::CheckDlgButton(Dlg().m_hWnd, IDC_CHECK_OPEN_FOLDER, BST_UNCHECKED);  // no file manager window
  });
  // Leaves 100 on the bar, which the retry further down must keep.
  runner->Post(WM_DOWNLOAD_PROGRESS, 100);
  runner->Post(WM_DOWNLOAD_FINISHED, 1);
  ASSERT_TRUE(runner->WaitFor([](const ScreenView& v) { return v.FailureLayout(); }));
  ScreenView view = runner->Screen();
  EXPECT_EQ(STATE_OPENING_INSTALLER, view.state);
  EXPECT_EQ(std::wstring(FAILURE_TEXT_OPEN_INSTALLER), view.status);
  // One report from the first query and one from the launch; the finished message adds none of its
  // own.
  EXPECT_EQ((std::vector<std::string>{"GetVersionAndURL", "DownloadResult"}), Codes(FakeReports()));

  // Retry in state 3 launches again; the bar keeps its last values.
  const int before = RetryCount();
  Click(IDC_BUTTON_RETRY);
  view = runner->Screen();
  EXPECT_EQ(L"100%", view.percent);
  EXPECT_EQ(100, view.position);
  EXPECT_EQ(STATE_OPENING_INSTALLER, view.state);
  ASSERT_TRUE(runner->WaitFor([](const ScreenView& v) { return v.FailureLayout(); }));
  // Waits up to 250 times 20 ms, five seconds, for four reports: the first query, two launches and
  // the retry.
  for (int i = 0; i < 250 && FakeReports().size() < 4; ++i) ::Sleep(20);
  const std::vector<std::string> expected_retry = {"m_current_state=3 try count = " + std::to_string(before + 1)};
  EXPECT_EQ(expected_retry, RetryTexts());
  int launches = 0;
  // Each comparison adds 0 or 1. Launches are counted, not compared as a list, so their place
  // relative to the retry report does not matter.
  for (const FakeReport& r : FakeReports()) launches += r.err_code == "DownloadResult";
  EXPECT_EQ(2, launches);
}

TEST_F(Workflow, RetryRepeatsTheStepAndCountsEveryClick) {
  Start();
  const int base = RetryCount();
  auto count = [&](int n) { return " try count = " + std::to_string(base + n); };

  // State 1, failing again: the query's own report comes first.
  Click(IDC_BUTTON_RETRY);
  // The first entry is from the start. The query runs inside the click, so its report is sent
  // before the retry's.
  EXPECT_EQ((std::vector<std::string>{"GetVersionAndURL", "GetVersionAndURL", "OnBnClickedButtonRetry"}),
            Codes(FakeReports()));
  EXPECT_TRUE(runner->Screen().FailureLayout());

  // States without a step repeat nothing but still count and report.
  for (int state : {STATE_INITIAL, 7}) {
    runner->Run([&] { Dlg().SetState(state); });
    // Both states put up the progress screen, which hides Retry, so the button's command is posted
    // directly.
    runner->Post(WM_COMMAND, MAKEWPARAM(IDC_BUTTON_RETRY, BN_CLICKED));
    // The result is dropped; the call is there so that the posted command is handled before the
    // next SetState changes the state it reports.
    runner->Screen();
  }
  // The start and the first click; the two clicks without a step sent no query.
  EXPECT_EQ(2, FakeRequestCount(kVersionPath));

  // State 1 again, now answered: the retry reports the state the step reached.
  const std::wstring missing = FakeUrl(L"/dl/missing.exe");
  ScriptVersion(Response(200, GoodReply(missing)));
  // The refused download ends the step on the failure screen in state 2, ready for the next retry.
  ASSERT_TRUE(FakeScript("/dl/missing.exe", Responses(Response(404, "gone"))));
  runner->Run([&] { Dlg().SetState(STATE_GET_VERSION); });
  Click(IDC_BUTTON_RETRY);
  EXPECT_EQ(missing, Dlg().m_download_url32);
  ASSERT_TRUE(runner->WaitFor([](const ScreenView& v) { return v.FailureLayout(); }));
  ScreenView view = runner->Screen();
  EXPECT_EQ(STATE_DOWNLOADING, view.state);
  EXPECT_EQ(missing, view.link);
  ::DeleteFileW(Dlg().m_file_path.c_str());  // created before the request failed

  // State 2: the download starts again with a reset bar.
  runner->Post(WM_DOWNLOAD_PROGRESS, 40);
  Click(IDC_BUTTON_RETRY);
  ASSERT_TRUE(runner->WaitFor([](const ScreenView& v) { return v.FailureLayout(); }));
  view = runner->Screen();
  EXPECT_EQ(STATE_DOWNLOADING, view.state);
  EXPECT_EQ(L"0%", view.percent);
  EXPECT_EQ(0, view.position);
  ::DeleteFileW(Dlg().m_file_path.c_str());
  // Once when the query succeeded and once for the retry in state 2.
  EXPECT_EQ(2, FakeRequestCount("/dl/missing.exe"));
  // The start, the first click and the click that was answered.
  EXPECT_EQ(3, FakeRequestCount(kVersionPath));

  // Five clicks in order. The fourth was made in state 1 but reports 2, as its query had already
  // moved on to the download.
  const std::vector<std::string> expected = {
      "m_current_state=1" + count(1), "m_current_state=0" + count(2), "m_current_state=7" + count(3),
      "m_current_state=2" + count(4), "m_current_state=2" + count(5)};
  EXPECT_EQ(expected, RetryTexts());
}

// The two placeholder texts tell a clipboard without text from one that could not be opened. The
// handle still belongs to the clipboard, so the text is copied before closing and the memory is
// not freed.
std::wstring ReadClipboard(HWND owner) {
  std::wstring text = L"<none>";
  if (!::OpenClipboard(owner)) return L"<not opened>";
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  if (data != nullptr) {
    const wchar_t* locked = static_cast<const wchar_t*>(::GlobalLock(data));
    if (locked != nullptr) text = locked;
    ::GlobalUnlock(data);
  }
  ::CloseClipboard();
  return text;
}

// The owner must be a real window: after EmptyClipboard with a null owner, SetClipboardData fails.
bool WriteClipboard(HWND owner, const std::wstring& text) {
  if (!::OpenClipboard(owner)) return false;
  ::EmptyClipboard();
  // The clipboard needs movable memory, and the extra character is the terminator: "before" takes
  // 7 characters, 14 bytes.
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  memcpy(::GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  ::GlobalUnlock(memory);
  // On success the system owns the memory, so it is not freed here.
  const bool ok = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
  ::CloseClipboard();
  return ok;
}

TEST_F(Workflow, CopyLink) {
  Start();
  // A message-only window on the test's thread plays the other program. While it has the clipboard
  // open, the dialog cannot open it.
  HWND other = ::CreateWindowExW(0, L"Static", L"other program", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                 nullptr, nullptr);
  ASSERT_NE(nullptr, other);
  const std::wstring link = L"https://dl.vorlund.example/\x5b89\x88c5.exe";
  // An empty link neither touches the clipboard nor reports. With the clipboard held, the old text
  // stays but the click is still reported.
  struct Row {
    const char* name;
    std::wstring url;
    bool held;
    std::wstring clipboard;
    bool reported;
  } rows[] = {
      {"empty link", L"", false, L"before", false},
      {"manual page", MANUAL_DOWNLOAD_URL, false, MANUAL_DOWNLOAD_URL, true},
      {"installer link", link, false, link, true},
      {"clipboard held elsewhere", link, true, L"before", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(FakeReset());
    ASSERT_TRUE(WriteClipboard(other, L"before"));
    runner->Run([&] { Dlg().m_url = row.url; });
    if (row.held) {
      ASSERT_TRUE(::OpenClipboard(other));
    }
    Click(IDC_BUTTON_COPY);
    // Held just for the click, as ReadClipboard opens the clipboard afresh.
    if (row.held) ::CloseClipboard();
    EXPECT_EQ(row.clipboard, ReadClipboard(other));
    const std::vector<FakeReport> reports = FakeReports();
    if (row.reported) {
      ASSERT_EQ(1u, reports.size());
      EXPECT_EQ("OnBnClickedButtonCopy", reports[0].err_code);
      EXPECT_EQ("", reports[0].extend);
    } else {
      EXPECT_EQ(0, FakeRequestCount("/error/error_report"));
    }
  }
  ::DestroyWindow(other);
}

TEST_F(Workflow, FirstQueryAndDownloadStartRunBeforeTheDialogShows) {
  const std::wstring link = FakeUrl(L"/dl/first-run.exe");
  ScriptVersion(Response(200, GoodReply(link)));
  // Answered late, and refused, so the test can look at the download screen
  // and no installer is ever launched.
  Json::Value slow = Response(404, "");
  slow["delay_ms"] = 800;
  ASSERT_TRUE(FakeScript("/dl/first-run.exe", Responses(slow)));
  Start();
  // The query and the start of the download both happened during initialization, while the window
  // was still hidden.
  EXPECT_EQ(STATE_DOWNLOADING, Dlg().m_state_after_init);
  EXPECT_FALSE(Dlg().m_visible_after_init);
  const ScreenView view = runner->Screen();
  EXPECT_TRUE(view.ProgressLayout());
  // On this first download screen the Copy button is expected to show, whereas screens_test.cpp
  // expects it hidden once a failure screen has been left.
  EXPECT_TRUE(view.visible_copy);
  EXPECT_FALSE(view.visible_retry);
  EXPECT_EQ(std::wstring(STATUS_TEXT_DOWNLOADING), view.status);
  EXPECT_EQ(BST_CHECKED, view.check);
  EXPECT_EQ(link, Dlg().m_url);
  // The query succeeded and the download is still waiting for its delayed answer, so there is
  // nothing to report yet.
  EXPECT_EQ(0, FakeRequestCount("/error/error_report"));
  // The refusal must have arrived before the file is deleted, as the download may still be using
  // it until then.
  EXPECT_TRUE(runner->WaitFor([](const ScreenView& v) { return v.FailureLayout(); }));
  ::DeleteFileW(Dlg().m_file_path.c_str());
}

// The version query's failure road through the real request.
TEST_F(Workflow, VersionQueryFailures) {
  Start();
  const std::string nested = std::string(100000, '[') + std::string(100000, ']');
  struct Row {
    const char* name;
    Json::Value response;
    std::wstring errors;  // empty: only its start is known
    std::wstring starts_with;
  } rows[] = {
      {"status 500", Response(500, "{\"model\":[]}"), L"", L"HttpSendRequest fail with "},
      {"empty body", Response(200, ""), L"respons_data is empty", L""},
      {"html page", Response(200, "<html>a, b</html>"), L"Failed to parse JSON <html>a, b</html>", L""},
      {"100000 nested arrays", Response(200, nested), L"Failed to parse JSON " + std::wstring(nested.begin(), nested.end()), L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(FakeReset());
    ScriptVersion(row.response);
    // Set up before the query so that its log line is caught.
    LogCapture log;
    runner->Run([&] {
      Dlg().SetState(STATE_INITIAL);
      Dlg().GetVersionAndURL();
    });
    // The query's own line is the last one; the request may have logged before it.
    std::wstring text = log.Text();
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(L'\n', text.back());
    text.pop_back();
    // Searched from the end because earlier lines may hold the same name. The name and its blank
    // are 17 characters, which are skipped below.
    const size_t start = text.rfind(L"GetVersionAndURL ");
    ASSERT_NE(std::wstring::npos, start);
    const std::wstring errors = text.substr(start + 17);
    if (!row.errors.empty()) {
      EXPECT_TRUE(errors == row.errors);
    }
    // With an empty starts_with, find returns 0, so this also holds for rows checked in full
    // above.
    EXPECT_EQ(0u, errors.find(row.starts_with));
    if (row.errors.empty()) {
      EXPECT_NE(std::wstring::npos, errors.find(L"500"));
    }

    const std::vector<FakeReport> reports = FakeReports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ("GetVersionAndURL", reports[0].err_code);
    // The report carries the same text as the log, but passed through CommasToSpaces; the html row
    // has a comma to show the difference.
    EXPECT_TRUE(CommasToSpaces(WideToUtf8(errors)) == reports[0].extend);

    const ScreenView view = runner->Screen();
    EXPECT_TRUE(view.FailureLayout());
    EXPECT_EQ(std::wstring(FAILURE_TEXT_GET_VERSION), view.status);
    EXPECT_EQ(std::wstring(MANUAL_DOWNLOAD_URL), view.link);
    // A failed query leaves the link empty.
    EXPECT_EQ(L"", Dlg().m_download_url32);
  }
}

TEST_F(Workflow, VersionQueryTakesTheLinks) {
  Start();
  ASSERT_TRUE(FakeReset());
  // The comment and the tail check that the real request path is as lenient as the parser tests
  // expect.
  ScriptVersion(Response(200, "// links\n" + GoodReply(FakeUrl(L"/dl/taken.exe")) + " tail"));
  ASSERT_TRUE(FakeScript("/dl/taken.exe", Responses(Response(404, ""))));
  LogCapture log;
  runner->Run([&] { Dlg().GetVersionAndURL(); });
  EXPECT_EQ(FakeUrl(L"/dl/taken.exe"), Dlg().m_download_url32);
  EXPECT_EQ(FakeUrl(L"/dl/taken.exe"), Dlg().m_download_url64_new);
  EXPECT_EQ(FakeUrl(L"/dl/taken.exe"), Dlg().m_download_url64_old);
  EXPECT_EQ(STATE_DOWNLOADING, Dlg().m_current_state);
  // A successful query writes no line of its own to the log and, as checked next, sends no report.
  EXPECT_EQ(std::wstring::npos, log.Text().find(L"GetVersionAndURL"));
  for (const FakeReport& r : FakeReports()) EXPECT_NE("GetVersionAndURL", r.err_code);
  // Lets the refused download finish before its file is deleted.
  EXPECT_TRUE(runner->WaitFor([](const ScreenView& v) { return v.FailureLayout(); }));
  ::DeleteFileW(Dlg().m_file_path.c_str());
}

}  // namespace
