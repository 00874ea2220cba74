// The error reports the fake vendor received, decoded.
#pragma once

#include <string>
#include <vector>

struct ReportRecord {
  std::string err_code;
  std::string extend;
};

// Reports since the last FakeReset, oldest first.
std::vector<ReportRecord> ReceivedReports();
// Requests to this path since the last FakeReset.
int RequestCount(const std::string& path);
