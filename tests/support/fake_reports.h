// The error reports the fake vendor received, decoded from their form bodies.
#pragma once

#include <string>
#include <vector>

struct FakeReport {
  std::string err_code;
  std::string extend;
  std::string nick;
  std::string version;
};

// Reports since the last FakeReset, oldest first; a body that does not decode
// gives err_code "<undecodable>" and the raw body as extend.
std::vector<FakeReport> FakeReports();
// Requests to this path since the last FakeReset; -1 when the fake cannot be asked.
int FakeRequestCount(const std::string& path);
// Percent-decoding of a form field ("%7B" to "{"; anything else unchanged).
std::string PercentDecode(const std::string& text);
