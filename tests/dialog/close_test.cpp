// Esc, the close box and Alt+F4 end the whole process at once with exit code 0.
#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <json/json.h>

#include <string>
#include <thread>

#include "app/main_dlg.h"
#include "tests/support/fake_reports.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_vendor.h"
#include "tests/support/test_env.h"

namespace {

// The host program is looked up beside the test executable, so the result does not depend on the
// current directory.
std::wstring HostPath() {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  return path.substr(0, path.rfind(L'\\')) + L"\\dialog_host.exe";
}

// WM_GETTEXT is sent directly because GetWindowText cannot read a control that belongs to another
// process. The 256 includes the terminator, so longer text is cut to 255 characters.
std::wstring ControlText(HWND control) {
  wchar_t text[256] = {};
  ::SendMessageW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
  return text;
}

// FakeScript takes a list of responses; this wraps a single one.
Json::Value One(const Json::Value& response) {
  Json::Value list(Json::arrayValue);
  list.append(response);
  return list;
}

enum class Close { kEsc, kCloseBox, kAltF4 };

struct CloseCase {
  const char* name;
  Close how;
  bool during_download;
};

class Closing : public ::testing::TestWithParam<CloseCase> {};

TEST_P(Closing, EndsTheProcessWithZero) {
  const CloseCase& c = GetParam();
  ASSERT_TRUE(FakeReset());
  // A file left by an earlier run would satisfy the size checks at the end, so it is removed
  // first.
  const std::wstring partial = DownloadsFolder() + L"\\close-partial.exe";
  ::DeleteFileW(partial.c_str());
  if (c.during_download) {
    Json::Value links;
    // The three keys carry the same link, so the download is the same whichever one the dialog
    // picks.
    const std::string link = "https://localhost:" + std::to_string(FakePort(FakeListener::kHttps)) + "/dl/close-partial.exe";
    links["downloadUrl32"] = link;
    links["downloadUrl64New"] = link;
    links["downloadUrl64Old"] = link;
    Json::Value root;
    root["model"][0]["platform"] = "pc";
    // The links are serialised to text first and stored as a string, so the reply holds JSON
    // inside JSON.
    root["model"][0]["extend"] = Json::FastWriter().write(links);
    Json::Value reply;
    reply["body"] = Json::FastWriter().write(root);
    ASSERT_TRUE(FakeScript("/version/getOfficialVersion", One(reply)));
    Json::Value slow;
    // 400000 bytes in chunks of 20000 make 20 chunks; with a 200 ms pause for each, the download
    // lasts about 4 seconds, which leaves time to close the dialog halfway.
    slow["body_size"] = 400000;
    slow["throttle"]["chunk"] = 20000;
    slow["throttle"]["pause_ms"] = 200;
    ASSERT_TRUE(FakeScript("/dl/close-partial.exe", One(slow)));
  } else {
    Json::Value busy;
    // The failed version query accounts for the one error report expected at the end.
    busy["status"] = 503;
    ASSERT_TRUE(FakeScript("/version/getOfficialVersion", One(busy)));
  }

  // Starts as a value other than 0, so an exit code that was never filled in cannot pass for
  // success.
  DWORD exit_code = 12345;
  bool ended = false;
  // RunChild blocks until the child ends, so it gets its own thread while this one drives the
  // dialog. Both captured results may be read only after the join.
  std::thread child([&] { ended = RunChild(L"\"" + HostPath() + L"\"", 60000, &exit_code); });

  HWND dialog = nullptr;
  // Up to 1000 rounds of 20 ms, about 20 seconds. Visibility is tested as well because the window
  // exists before it is shown.
  for (int i = 0; i < 1000 && !(dialog != nullptr && ::IsWindowVisible(dialog)); ++i) {
    ::Sleep(20);
    dialog = ::FindWindowW(nullptr, CAPTION_TEXT);
  }
  bool shown = dialog != nullptr && ::IsWindowVisible(dialog);
  EXPECT_TRUE(shown);
  if (shown && c.during_download) {
    // Some of the file is on disk before the user closes.
    bool progressed = false;
    for (int i = 0; i < 500 && !progressed; ++i) {
      const std::wstring percent = ControlText(::GetDlgItem(dialog, IDC_PERCENT));
      progressed = !percent.empty() && percent != L"0%";
      if (!progressed) ::Sleep(20);
    }
    EXPECT_TRUE(progressed);
  }
  if (shown) {
    switch (c.how) {
      // The key is posted, not sent, so that it passes through the dialog's message loop, where
      // Esc becomes IDCANCEL.
      case Close::kEsc:
        ::PostMessageW(::GetDlgItem(dialog, IDC_BUTTON_COPY), WM_KEYDOWN, VK_ESCAPE, 0);
        break;
      case Close::kCloseBox:
        ::PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
      // No keystroke is made here; the case starts from the WM_CLOSE that Alt+F4 leads to.
      case Close::kAltF4:
        ::PostMessageW(dialog, WM_CLOSE, 0, 0);
        break;
    }
  }
  child.join();
  ASSERT_TRUE(ended) << "the dialog process did not end";
  EXPECT_EQ(0u, exit_code);

  const int reports = FakeRequestCount("/error/error_report");
  if (c.during_download) {
    EXPECT_EQ(0, reports);
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(::GetFileAttributesExW(partial.c_str(), GetFileExInfoStandard, &data));
    // More than 0 and less than 400000 bytes shows that the download was cut off midway and that
    // the partial file stays on disk.
    EXPECT_GT(data.nFileSizeLow, 0u);
    EXPECT_LT(data.nFileSizeLow, 400000u);
    ::DeleteFileW(partial.c_str());
  } else {
    EXPECT_EQ(1, reports);  // only the failed query's
  }
}

INSTANTIATE_TEST_SUITE_P(Dialog, Closing,
                         ::testing::Values(CloseCase{"Esc", Close::kEsc, false},
                                           CloseCase{"CloseBox", Close::kCloseBox, false},
                                           CloseCase{"AltF4", Close::kAltF4, false},
                                           CloseCase{"EscDuringDownload", Close::kEsc, true}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

}  // namespace
