/*
 * Feeds DownloadDataCallback by hand, so neither a server nor a thread takes part. The first test
 * passes running byte counts and compares the percentages posted to the sink; the second passes
 * real bytes and reads the files back. State between calls lives in two places: the global
 * g_last_percent, and the DownloadOutput with its file handle and write error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/download_thread.h"
#include "app/main_dlg.h"
#include "service/service_client.h"
#include "tests/download/temp_folder.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_sink.h"

namespace {

HANDLE CreateOutput(const std::wstring& path) {
  return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// ---- Progress and writes, driven without the network ------------------------

struct ProgressCase {
  const char* name;
  uint64_t total;
  std::vector<uint64_t> received;  // one data call each; the last one is the end of the body
  std::vector<WPARAM> posted;
};

TEST(DownloadDataCallback, PostsOnlyChangedPercentages) {
  // Percentages are rounded down: 5 of 1000 is 0 and posts nothing, 10 gives 1, and the repeated
  // 1000 adds no second 100. Values above 100 are not clamped, so 150 of 100 posts 150.
  const std::vector<ProgressCase> cases = {
      {"reads_5_5_990", 1000, {5, 10, 1000, 1000}, {1, 100}},
      {"truncates", 2000, {1999, 1999}, {99}},
      {"zero_total", 0, {0}, {}},
      {"zero_never_posted", 1000, {0, 9, 9}, {}},
      {"small_steps", 300, {1, 2, 3, 4, 6, 6}, {1, 2}},
      {"half_default_total", HTTP_DEFAULT_TOTAL, {HTTP_DEFAULT_TOTAL / 2, HTTP_DEFAULT_TOTAL / 2}, {50}},
      {"beyond_total", 100, {150, 250, 250}, {150, 250}},
      {"no_overflow", 1ull << 40, {1ull << 39, 1ull << 40}, {50, 100}},
  };
  for (const ProgressCase& c : cases) {
    MessageSink sink;
    DownloadOutput output;
    // The global outlives a case. Starting from 0 makes a computed 0 count as unchanged, which
    // zero_never_posted relies on.
    g_last_percent = 0;
    const DownloadDataCallback on_data(output, sink.Handle());
    for (uint64_t received : c.received) on_data(std::string(), received, c.total);
    sink.Drain();
    EXPECT_EQ(sink.Params(WM_DOWNLOAD_PROGRESS), c.posted) << c.name;
    EXPECT_EQ(sink.Count(WM_DOWNLOAD_FINISHED), 0) << c.name;
    for (const SinkMessage& m : sink.Messages()) EXPECT_EQ(m.lparam, 0) << c.name;
  }
}

TEST(DownloadDataCallback, WritesChunksInOrderAndStopsAfterAFailedWrite) {
  TempFolder folder;
  DownloadOutput output;
  output.file = CreateOutput(folder.Path() + L"\\a.exe");
  ASSERT_NE(output.file, INVALID_HANDLE_VALUE);
  const DownloadDataCallback on_data(output, nullptr);
  on_data("ab", 2, 0);
  on_data("", 2, 0);
  // The explicit length keeps the NUL, where a plain literal would end at "c".
  on_data(std::string("c\0d", 3), 5, 0);
  EXPECT_TRUE(output.write_error.empty());
  ::CloseHandle(output.file);
  EXPECT_EQ(folder.ReadFile(L"a.exe"), std::string("abc\0d", 5));

  // A full medium: the write fails with the platform's code.
  output.file = CreateOutput(L"Z:\\dev\\full");
  // Under Wine, drive Z: normally maps to the Unix root, so this opens /dev/full, where writes
  // fail for lack of space. 112 is ERROR_DISK_FULL.
  ASSERT_NE(output.file, INVALID_HANDLE_VALUE);
  LogCapture log;
  on_data("first", 5, 0);
  EXPECT_EQ(output.write_error, L"WriteFile failed with error: 112");
  EXPECT_EQ(log.Text(), L"WriteFile failed with error: 112\n");
  ::CloseHandle(output.file);

  // Nothing more is written once a chunk was lost, wherever the handle points.
  output.file = CreateOutput(folder.Path() + L"\\b.exe");
  // The callback sees the new handle through the same output, but the write_error kept there stops
  // the write.
  on_data("second", 11, 0);
  ::CloseHandle(output.file);
  EXPECT_EQ(folder.ReadFile(L"b.exe"), "");
  EXPECT_EQ(output.write_error, L"WriteFile failed with error: 112");
}

}  // namespace
