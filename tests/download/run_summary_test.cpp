/*
 * Pins the exact text of the run summary and the launch result from which a start counts as
 * successful.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/installer_launch.h"

namespace {

TEST(RunSummary, Bytes) {
  struct Case {
    DownloadResultInfo info;
    std::string text;
  };
  // Values follow their labels without separator or escaping, so an empty os leaves the bare word
  // "os" between two spaces.
  const std::vector<Case> cases = {
      {{"x64", "win10", true, 42, "https://dl.vorlund.example/a.exe"},
       "archx64 oswin10 download1 install42 urlhttps://dl.vorlund.example/a.exe"},
      {{"x86", "", true, 33, "u"}, "archx86 os download1 install33 urlu"},
      {{"x64", "win7", false, 0, ""}, "archx64 oswin7 download0 install0 url"},
      {{"", "", false, -5, "a,b"}, "arch os download0 install-5 urla,b"},
      {{}, "arch os download0 install0 url"},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildRunSummary(c.info), c.text);
}

TEST(RunSummary, LaunchSuccessAbove32) {
  // The ShellExecute convention: values up to 32 are errors, so 32 fails and 33 passes.
  const std::vector<std::pair<int, bool>> cases = {{-1, false}, {0, false}, {2, false}, {31, false},
                                                   {32, false}, {33, true},  {42, true}};
  for (const auto& [install, success] : cases) EXPECT_EQ(IsLaunchSuccess(install), success) << install;
}

}  // namespace
