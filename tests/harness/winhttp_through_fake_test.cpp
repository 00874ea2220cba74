// The harness seen from the Windows side: plain WinHTTP calls reach the fake
// vendor directly and through Wine's default proxy (http_proxy), the test CA
// is trusted and the other CA is not, and the fake's answers are what the
// scripts say.
#include <windows.h>
#include <winhttp.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fake_vendor.h"
#include "tests/support/test_env.h"

namespace {

// Result of one request. On a failure ok stays false and error is set, while status and body keep
// what had arrived before it.
struct Fetched {
  bool ok = false;        // status received and body read to its end
  DWORD error = 0;        // last error of the failing call
  DWORD status = 0;
  std::string body;
};

// Owns one WinHTTP handle and closes it at the end of the scope. Null is allowed and is not
// closed. Copying is off because two owners would close the same handle twice.
class Handle {
 public:
  explicit Handle(HINTERNET h = nullptr) : h_(h) {}
  ~Handle() {
    if (h_ != nullptr) WinHttpCloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return h_; }

 private:
  HINTERNET h_;
};

// One request on an open connection.
Fetched Exchange(HINTERNET connect, bool secure, const std::wstring& method, const std::wstring& path,
                 const std::wstring& headers, const std::string& body) {
  Fetched out;
  Handle request(WinHttpOpenRequest(connect, method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
  if (request.get() == nullptr) {
    out.error = GetLastError();
    return out;
  }
  // The length -1 lets WinHTTP measure the NUL-terminated header text itself. The body goes out
  // with this call, so its size is given twice: as the part sent now and as the total.
  if (!WinHttpSendRequest(request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(-1L),
                          body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(body.data()),
                          static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    out.error = GetLastError();
    return out;
  }
  DWORD size = sizeof out.status;
  // With the number flag WinHTTP stores the status as a DWORD in out.status rather than as text.
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &out.status, &size, WINHTTP_NO_HEADER_INDEX)) {
    out.error = GetLastError();
    return out;
  }
  // Reads piece by piece, since the available count covers the data at hand and not the rest of
  // the body. Zero available bytes or an empty read ends the body; an error leaves the loop with
  // ok still false and the earlier pieces kept.
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request.get(), &available)) {
      out.error = GetLastError();
      return out;
    }
    if (available == 0) break;
    std::vector<char> buffer(available);
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), buffer.data(), available, &read)) {
      out.error = GetLastError();
      return out;
    }
    if (read == 0) break;
    out.body.append(buffer.data(), read);
  }
  out.ok = true;
  return out;
}

// Sends the same request count times over one session and connection and returns one result per
// request, in order. A URL that cannot be split gives a single failed result whatever the count,
// so callers that index further must check the size first.
std::vector<Fetched> FetchAll(const std::wstring& url, DWORD access, int count,
                              const std::wstring& headers = std::wstring(),
                              const std::wstring& method = L"GET", const std::string& body = std::string()) {
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof parts;
  wchar_t host[256] = {};
  wchar_t path[2048] = {};
  // Caller-owned buffers make WinHttpCrackUrl copy the parts out as terminated strings. No buffer
  // is given for the extra part, so the query stays on the path: "/harness/hello?x=1" is requested
  // whole.
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  std::vector<Fetched> results;
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) {
    Fetched failed;
    failed.error = GetLastError();
    results.push_back(failed);
    return results;
  }
  Handle session(WinHttpOpen(L"VdHarnessTest/1.0", access, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  // Declared after the session, so it is destroyed first and the connection closes before its
  // parent.
  Handle connect(session.get() ? WinHttpConnect(session.get(), host, parts.nPort, 0) : nullptr);
  for (int i = 0; i < count; ++i) {
    if (connect.get() == nullptr) {
      Fetched failed;
      failed.error = GetLastError();
      results.push_back(failed);
      continue;
    }
    results.push_back(Exchange(connect.get(), parts.nScheme == INTERNET_SCHEME_HTTPS, method, path, headers, body));
  }
  return results;
}

Fetched Fetch(const std::wstring& url, DWORD access = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY) {
  // Index 0 exists on each road through FetchAll when the count is 1, failures included.
  return FetchAll(url, access, 1)[0];
}

// Test bytes that count 0 to 250 and start again, so byte 251 is 0. The period is prime and does
// not line up with power-of-two blocks: a lost block of 1024 bytes shifts the rest by 20 and
// shows. It has to match what the fake sends for "body_size".
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

class HarnessTest : public ::testing::Test {
 protected:
  // Clears the fake before each test, so that the record counts below cover that test's own
  // requests. A fatal failure here keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(FakeReset()) << "fake vendor not answering"; }
};

constexpr DWORD kDirect = WINHTTP_ACCESS_TYPE_NO_PROXY;
constexpr DWORD kProxied = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;

struct TrustCase {
  const char* name;
  FakeListener listener;
  DWORD access;
  bool trusted;
  // Compared in the trusted cases; a refused connection leaves no record, hence the empty strings.
  const char* recorded_listener;
};

void PrintTo(const TrustCase& c, std::ostream* os) { *os << c.name; }

// HarnessTest already brings in testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class TrustTest : public HarnessTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(TrustTest, TestCaIsTrustedOtherCaIsNot) {
  const TrustCase& c = GetParam();
  // In JsonCpp append returns the element just added, so FakeScript receives the response object
  // itself here, not the array. The temporary array that holds it lives until the end of the full
  // expression.
  ASSERT_TRUE(FakeScript("/harness/hello", Json::Value(Json::arrayValue).append([] {
    Json::Value r;
    r["body"] = "hello";
    return r;
  }())));
  Fetched got = Fetch(FakeUrl(L"/harness/hello?x=1", c.listener), c.access);
  Json::Value records = FakeRequests();
  if (c.trusted) {
    ASSERT_TRUE(got.ok) << "error " << got.error;
    EXPECT_EQ(200u, got.status);
    EXPECT_EQ("hello", got.body);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(c.recorded_listener, records[0]["listener"].asString());
    EXPECT_EQ("/harness/hello", records[0]["path"].asString());
    EXPECT_EQ("x=1", records[0]["query"].asString());
  } else {
    EXPECT_FALSE(got.ok);
    // Wine reports the refused chain as a secure channel error; Windows as a secure failure.
    EXPECT_TRUE(got.error == ERROR_WINHTTP_SECURE_CHANNEL_ERROR || got.error == ERROR_WINHTTP_SECURE_FAILURE)
        << "error " << got.error;
    // The client gives up in the TLS handshake, before it has sent any HTTP request that could be
    // recorded.
    EXPECT_EQ(0u, records.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Listeners, TrustTest,
    ::testing::Values(TrustCase{"DirectTrusted", FakeListener::kHttps, kDirect, true, "https"},
                      TrustCase{"ProxiedTrusted", FakeListener::kHttps, kProxied, true, "proxy"},
                      TrustCase{"DirectUntrusted", FakeListener::kHttpsUntrusted, kDirect, false, ""},
                      TrustCase{"ProxiedUntrusted", FakeListener::kHttpsUntrusted, kProxied, false, ""}),
    [](const ::testing::TestParamInfo<TrustCase>& info) { return std::string(info.param.name); });

TEST_F(HarnessTest, VendorHostReachesFakeThroughProxyWithHeadersInOrder) {
  // The byte E4 at the end of the body is not valid UTF-8 on its own; it checks that the body
  // travels as raw bytes.
  std::vector<Fetched> got = FetchAll(L"https://service.vorlund.example/error/error_report?a=b", kProxied, 1,
                                      L"X-First: one\r\nX-Second: two\r\n", L"POST", "k=v&z=\xe4");
  ASSERT_TRUE(got[0].ok) << "error " << got[0].error;
  EXPECT_EQ(200u, got[0].status);
  EXPECT_EQ("ok", got[0].body);
  Json::Value records = FakeRequests();
  ASSERT_EQ(1u, records.size());
  const Json::Value& r = records[0];
  EXPECT_EQ("proxy", r["listener"].asString());
  EXPECT_EQ("POST", r["method"].asString());
  EXPECT_EQ("/error/error_report", r["path"].asString());
  EXPECT_EQ("a=b", r["query"].asString());
  EXPECT_EQ("service.vorlund.example", r["host"].asString());
  EXPECT_EQ(std::string("k=v&z=\xe4"), FakeRecordBody(r));
  // The lookup ignores case, as header names do: "x-second" finds the X-Second that was sent.
  EXPECT_EQ(L"two", FakeRecordHeader(r, "x-second"));
  EXPECT_EQ(L"", FakeRecordHeader(r, "X-Absent"));
  int first = -1, second = -1;
  for (Json::ArrayIndex i = 0; i < r["headers"].size(); ++i) {
    if (r["headers"][i][0].asString() == "X-First") first = static_cast<int>(i);
    if (r["headers"][i][0].asString() == "X-Second") second = static_cast<int>(i);
  }
  // Needed beside the next check: with X-First missing, first + 1 would be 0 and could match an
  // X-Second at index 0.
  EXPECT_GE(first, 0);
  EXPECT_EQ(first + 1, second);
}

TEST_F(HarnessTest, OtherHostsAreRefusedByTheProxy) {
  // A refused CONNECT shows as 12157, like a refused certificate (Wine).
  Fetched tunnel = Fetch(L"https://unknown.vorlund.example/x", kProxied);
  EXPECT_FALSE(tunnel.ok);
  EXPECT_EQ(static_cast<DWORD>(ERROR_WINHTTP_SECURE_CHANNEL_ERROR), tunnel.error);
  Fetched plain = Fetch(L"http://unknown.vorlund.example/x", kProxied);
  // For plain HTTP the proxy answers in the host's place, so the exchange itself succeeds and
  // carries the 502. The HTTPS request above fails before any status arrives, because its tunnel
  // is refused.
  ASSERT_TRUE(plain.ok) << "error " << plain.error;
  EXPECT_EQ(502u, plain.status);
  EXPECT_EQ(0u, FakeRequests().size());
}

TEST_F(HarnessTest, PlainHttpThroughProxyIsServedInProcess) {
  Fetched got = Fetch(FakeUrl(L"/harness/missing", FakeListener::kHttp), kProxied);
  ASSERT_TRUE(got.ok) << "error " << got.error;
  // Nothing is scripted for this path, yet the request is recorded, unlike one to a refused host.
  EXPECT_EQ(404u, got.status);
  Json::Value records = FakeRequests();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ("proxy", records[0]["listener"].asString());
}

TEST_F(HarnessTest, RefusedConnectionFails) {
  // Base + 9 is ours and nobody listens there; the proxy refuses the tunnel.
  std::wstring url = L"https://localhost:" + std::to_wstring(FakePort(FakeListener::kHttps) + 9) + L"/";
  // The same dead port gives two errors. Directly the TCP connection fails; through the proxy the
  // connection to the proxy stands and the tunnel is what fails.
  Fetched direct = Fetch(url, kDirect);
  EXPECT_FALSE(direct.ok);
  EXPECT_EQ(static_cast<DWORD>(ERROR_WINHTTP_CANNOT_CONNECT), direct.error);
  Fetched proxied = Fetch(url, kProxied);
  EXPECT_FALSE(proxied.ok);
  EXPECT_EQ(static_cast<DWORD>(ERROR_WINHTTP_SECURE_CHANNEL_ERROR), proxied.error);
  EXPECT_EQ(0u, FakeRequests().size());
}

// Answers of the fake as WinHTTP sees them.
struct ReplyCase {
  const char* name;
  const char* script;     // one response object as JSON
  bool complete;          // true: read to its end; false: cut short (failed read, or fewer bytes)
  size_t body_size;       // bytes received (a prefix of the 0..250 pattern)
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class ReplyTest : public HarnessTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ReplyTest, ArrivesAsScripted) {
  const ReplyCase& c = GetParam();
  Json::Value r;
  std::string errors;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // A typing error in a case's JSON stops the test here with the parser's message.
  ASSERT_TRUE(reader->parse(c.script, c.script + strlen(c.script), &r, &errors)) << errors;
  ASSERT_TRUE(FakeScript("/harness/reply", Json::Value(Json::arrayValue).append(r)));
  // Both roads use the one script set above; its last answer repeats, so the second fetch gets the
  // same reply.
  for (DWORD access : {kDirect, kProxied}) {
    Fetched got = Fetch(FakeUrl(L"/harness/reply"), access);
    SCOPED_TRACE(access == kDirect ? "direct" : "through the proxy");
    if (c.complete) {
      ASSERT_TRUE(got.ok) << "error " << got.error;
      EXPECT_EQ(200u, got.status);
    }
    // Wine ends the read loop without an error when the server closes early,
    // so a cut body shows as fewer bytes than announced.
    if (got.ok) {
      // Skipped after a failed read, where the number of bytes received before the error is not
      // fixed.
      EXPECT_EQ(c.body_size, got.body.size());
    }
    // Checked for failed reads as well: whatever arrived must be an unbroken start of the pattern.
    EXPECT_TRUE(got.body == Pattern(got.body.size())) << "body differs from the pattern";
  }
}

// "AnnouncedLessThanSent" counts as complete with 1000 of its 3000 bytes, because the client stops
// at the announced length.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ReplyTest,
    ::testing::Values(
        ReplyCase{"ContentLength", R"({"body_size": 300000})", true, 300000},
        ReplyCase{"Chunked", R"({"body_size": 300000, "length": "none"})", true, 300000},
        ReplyCase{"Pieces", R"({"body_size": 1000, "chunk_sizes": [1, 10, 100], "chunk_pause_ms": 20})", true, 1000},
        ReplyCase{"Throttled", R"({"body_size": 5000, "throttle": {"chunk": 1000, "pause_ms": 10}})", true, 5000},
        ReplyCase{"Delayed", R"({"body_size": 10, "delay_ms": 300})", true, 10},
        ReplyCase{"DroppedMidBody", R"({"body_size": 100000, "drop_after": 5000})", false, 5000},
        ReplyCase{"AnnouncedMoreThanSent", R"({"body_size": 3000, "length": 8000})", false, 3000},
        ReplyCase{"AnnouncedLessThanSent", R"({"body_size": 3000, "length": 1000})", true, 1000}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.name); });

TEST_F(HarnessTest, ScriptsAnswerInOrderAndRepeatTheLast) {
  Json::Value responses(Json::arrayValue);
  for (int status : {503, 200}) {
    Json::Value r;
    r["status"] = status;
    r["body"] = std::to_string(status);
    responses.append(r);
  }
  ASSERT_TRUE(FakeScript("/harness/seq", responses));
  // Three requests for two scripted answers: 503, 200, then 200 again. They share one connection
  // handle, which the comparison of connection ids at the end relies on.
  std::vector<Fetched> got = FetchAll(FakeUrl(L"/harness/seq"), kDirect, 3);
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(503u, got[0].status);
  EXPECT_EQ(200u, got[1].status);
  EXPECT_EQ(200u, got[2].status);
  EXPECT_EQ("200", got[2].body);
  Json::Value records = FakeRequests();
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(1, records[0]["seq"].asInt());
  EXPECT_EQ(3, records[2]["seq"].asInt());
  // Persistent connections (direct; a proxy tunnel serves one request).
  EXPECT_EQ(records[0]["connection"], records[2]["connection"]);
}

TEST_F(HarnessTest, RedirectsAreFollowedThroughTheProxy) {
  Json::Value moved;
  moved["status"] = 302;
  moved["headers"]["Location"] = "https://www.vorlund.example/harness/final";
  Json::Value final_answer;
  final_answer["body"] = "final";
  ASSERT_TRUE(FakeScript("/harness/moved", Json::Value(Json::arrayValue).append(moved)));
  ASSERT_TRUE(FakeScript("/harness/final", Json::Value(Json::arrayValue).append(final_answer)));
  // WinHTTP follows the 302 by itself, so the caller sees the final 200. The two records show both
  // hops, the second with the host from Location.
  Fetched got = Fetch(L"https://service.vorlund.example/harness/moved", kProxied);
  ASSERT_TRUE(got.ok) << "error " << got.error;
  EXPECT_EQ(200u, got.status);
  EXPECT_EQ("final", got.body);
  Json::Value records = FakeRequests();
  ASSERT_EQ(2u, records.size());
  EXPECT_EQ("www.vorlund.example", records[1]["host"].asString());
}

TEST_F(HarnessTest, RawBytesBothWays) {
  std::string every_byte;
  for (int i = 0; i < 256; ++i) every_byte += static_cast<char>(i);
  // The sizes 256, 1, 2 and 0 leave the remainders 1, 1, 2 and 0 when divided by 3, which covers
  // each form of Base64 padding. Size 0 also takes the branch in Exchange that sends no request
  // data.
  for (size_t cut : {every_byte.size(), size_t{1}, size_t{2}, size_t{0}}) {
    std::string bytes = every_byte.substr(0, cut);
    Json::Value r;
    r["body_b64"] = FakeBase64(bytes);
    // SetUp cleared the fake just once; without this the second round would find two records
    // instead of one.
    ASSERT_TRUE(FakeReset());
    ASSERT_TRUE(FakeScript("/harness/raw", Json::Value(Json::arrayValue).append(r)));
    std::vector<Fetched> got = FetchAll(FakeUrl(L"/harness/raw"), kProxied, 1, L"", L"POST", bytes);
    ASSERT_TRUE(got[0].ok) << "error " << got[0].error;
    EXPECT_TRUE(got[0].body == bytes) << "reply of " << cut << " bytes";
    Json::Value records = FakeRequests();
    ASSERT_EQ(1u, records.size());
    EXPECT_TRUE(FakeRecordBody(records[0]) == bytes) << "request of " << cut << " bytes";
  }
}

TEST_F(HarnessTest, ChildExitCodeArrivesWhole) {
  DWORD code = 0;
  // -1073741819 is 0xC0000005 as an unsigned 32-bit value. If just the low byte came through, the
  // code would be 5.
  ASSERT_TRUE(RunChild(L"cmd.exe /c exit -1073741819", 30000, &code));
  EXPECT_EQ(0xC0000005u, code);
}

TEST_F(HarnessTest, UnhandledCrashEndsWithoutDialog) {
  DWORD code = 0;
  std::wstring probe = WinePath(TestEnv("VD_BINARY_DIR") + "/tests/harness/crash_probe.exe");
  // The quotes keep a path with spaces together as one program name. A crash dialog would hold the
  // child until the 60 seconds are over, and RunChild would then return false.
  ASSERT_TRUE(RunChild(L"\"" + probe + L"\"", 60000, &code)) << "still running: a crash dialog?";
  EXPECT_EQ(0xC0000005u, code);
}

}  // namespace
