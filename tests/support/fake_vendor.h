// Control of the fake vendor service from Windows-side tests. Talks plain HTTP
// to 127.0.0.1 over winsock (never WinHTTP, so never through the test proxy).
#pragma once

#include <json/json.h>

#include <string>

enum class FakeListener { kHttps = 0, kHttp = 1, kHttpsUntrusted = 2, kProxy = 3 };

// VD_TEST_PORT_BASE + which.
int FakePort(FakeListener which);
// L"https://localhost:<port>/path" (http:// for kHttp).
std::wstring FakeUrl(const std::wstring& path, FakeListener which = FakeListener::kHttps);
// Forgets every script and record.
bool FakeReset();
// Answers of the path (without query), used in order, the last one repeating.
bool FakeScript(const std::string& path, const Json::Value& responses);
// Every request received since the last reset, oldest first (null on failure).
Json::Value FakeRequests();
// Base64 of raw bytes, for the "body_b64" of a scripted answer (bytes that are
// not UTF-8 text).
std::string FakeBase64(const std::string& bytes);
// The raw body bytes of a record.
std::string FakeRecordBody(const Json::Value& record);
// First header of that name (case-insensitive), each received byte one
// character; empty when absent.
std::wstring FakeRecordHeader(const Json::Value& record, const std::string& name);
