/*
 * Defines the shared download result and turns a given result into one line of labelled values,
 * the URL last.
 */
#include <string>

#include "app/installer_launch.h"

DownloadResultInfo g_download_result;

std::string BuildRunSummary(const DownloadResultInfo& info) {
  std::string text = "arch";
  text += info.arch;
  text += " os";
  text += info.os;
  text += " download";
  text += info.download ? "1" : "0";
  text += " install";
  text += std::to_string(info.install);
  text += " url";
  text += info.url;
  return text;
}
