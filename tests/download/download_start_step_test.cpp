/*
 * Runs CMainDlg::StartDownload twice against the fake vendor, with the real download thread and
 * the real Downloads folder. Each call picks a link, finds a free file name and starts the thread,
 * whose finish message reaches the sink. The first attempt has to finish before the second starts,
 * because its file is what pushes the second to the next number.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <json/json.h>

#include <string>
#include <vector>

#include "app/download_start.h"
#include "app/installer_launch.h"
#include "app/main_dlg.h"
#include "app/os_detect.h"
#include "service/service_client.h"
#include "tests/download/temp_folder.h"
#include "tests/support/fake_vendor.h"
#include "tests/support/test_env.h"
#include "tests/support/message_sink.h"

namespace {

// The step without its window: the sink stands in for the dialog, so the
// screen calls find no controls and the thread's posts are recorded.
TEST(StartDownload, ChoosesTheLinkNumbersTheFileAndStartsTheThread) {
  ASSERT_TRUE(FakeReset());
  Json::Value responses(Json::arrayValue);
  responses.append(Json::Value(Json::objectValue));
  responses[0]["status"] = 200;
  responses[0]["body_size"] = 20000;
  // Which link is chosen depends on the system running the test, so all three get an answer. The
  // single entry in the list serves both downloads.
  for (const char* path : {"/dl/x86/vd-start-step.exe", "/dl/new/vd-start-step.exe", "/dl/old/vd-start-step.exe"}) {
    ASSERT_TRUE(FakeScript(path, responses));
  }
  const std::wstring downloads = DownloadsFolder();
  ASSERT_FALSE(downloads.empty());
  // Copies left by an earlier run have to go first, or the first attempt would already be
  // numbered.
  const std::wstring first = downloads + L"\\vd-start-step.exe";
  const std::wstring second = downloads + L"\\vd-start-step(1).exe";
  ::DeleteFileW(first.c_str());
  ::DeleteFileW(second.c_str());

  MessageSink sink;
  CMainDlg dlg;
  dlg.m_hWnd = sink.Handle();
  dlg.m_download_url32 = FakeUrl(L"/dl/x86/vd-start-step.exe");
  dlg.m_download_url64_new = FakeUrl(L"/dl/new/vd-start-step.exe");
  dlg.m_download_url64_old = FakeUrl(L"/dl/old/vd-start-step.exe");
  g_download_result = DownloadResultInfo();

  const bool os64 = IsOs64Bit();
  // Worked out with the same function the dialog is expected to agree with, so this checks that
  // the choice is carried through; the choice itself has its own table test.
  const InstallerChoice expected = ChooseInstallerLink(os64, os64 && IsWin10OrLater(), dlg.m_download_url32,
                                                       dlg.m_download_url64_new, dlg.m_download_url64_old);
  dlg.StartDownload();
  EXPECT_EQ(dlg.m_current_state, STATE_DOWNLOADING);
  EXPECT_EQ(dlg.m_url, expected.url);
  EXPECT_EQ(dlg.m_file_path, first);
  EXPECT_EQ(g_download_result.arch, expected.arch);
  EXPECT_EQ(g_download_result.os, expected.os);
  EXPECT_EQ(g_download_result.url, WideToUtf8(expected.url));
  ASSERT_TRUE(sink.WaitFor(WM_DOWNLOAD_FINISHED, 60000));

  // A second attempt beside the first file takes the next number.
  sink.Clear();
  // With the sink cleared, the finish list below holds the second attempt alone.
  dlg.StartDownload();
  EXPECT_EQ(dlg.m_file_path, second);
  ASSERT_TRUE(sink.WaitFor(WM_DOWNLOAD_FINISHED, 60000));
  sink.Drain();
  EXPECT_EQ(sink.Params(WM_DOWNLOAD_FINISHED), std::vector<WPARAM>{1});
  EXPECT_EQ(ReadWholeFile(first).size(), 20000u);
  EXPECT_EQ(ReadWholeFile(second).size(), 20000u);
  // The window belongs to sink, so the borrowed handle is taken out before dlg is destroyed.
  dlg.m_hWnd = nullptr;
  ::DeleteFileW(first.c_str());
  ::DeleteFileW(second.c_str());
}

}  // namespace
