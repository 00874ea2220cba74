// Error reports that reached the fake vendor, decoded from their form bodies.
#pragma once

#include <string>
#include <vector>

struct FakeReport {
  std::string err_code;
  std::string extend;
};

std::vector<FakeReport> FakeReports();
// Records of requests whose path is `path`.
int FakeRequestCount(const std::string& path);
