/*
 * Runs HttpRequest against a scripted fake server and checks what the caller gets and what the
 * server saw. A test sets the answer for a path with FakeScript, then calls Exchanged(), which
 * gathers the callbacks and the log into one Exchange. The requests that arrived are read back
 * with FakeRequests(). The checks need HttpRequest to be synchronous: both callbacks must have
 * finished by the time it returns.
 */
#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "service/service_client.h"
#include "tests/support/fake_vendor.h"
#include "tests/support/log_capture.h"

namespace {
// One call of the data callback. The received field is the running count including this chunk, not
// the chunk's own size, and total is the length expected for the whole body.
struct Chunk {
  std::string bytes;
  uint64_t received;
  uint64_t total;
};

// Everything one call hands out, in the order it happened.
struct Exchange {
  std::vector<Chunk> chunks;
  // A counter and not a flag, so that a second call of the done callback shows up.
  int done_calls = 0;
  bool ok = false;
  std::wstring text;
  std::wstring log;
  bool data_after_done = false;
};

// Makes one request and checks the rules shared by every outcome: done is called exactly once, and
// no data follows it. These checks are EXPECTs because gtest's ASSERT macros cannot be used in a
// function that returns a value.
Exchange Exchanged(int post, const std::wstring& url, const std::string& body = std::string(),
             const std::wstring& headers = std::wstring()) {
  Exchange x;
  // Has to exist before the request starts, or early log lines would be missed.
  LogCapture log;
  HttpRequest(
      post, url, body, headers,
      [&x](std::string chunk, uint64_t received, uint64_t total) {
        // Recorded here and judged after the call, so that the callback itself stays free of test
        // assertions.
        if (x.done_calls != 0) x.data_after_done = true;
        x.chunks.push_back({std::move(chunk), received, total});
      },
      [&x](bool ok, const std::wstring& text) {
        ++x.done_calls;
        x.ok = ok;
        x.text = text;
      });
  x.log = log.Text();
  EXPECT_EQ(x.done_calls, 1);
  EXPECT_FALSE(x.data_after_done);
  return x;
}

Json::Value Response(const std::string& members_json) {
  Json::Value value;
  Json::Reader reader;
  // Invalid JSON marks the test as failed, but the function still returns, so the caller goes on
  // with an incomplete script.
  EXPECT_TRUE(reader.parse(members_json, value)) << members_json;
  return value;
}

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // The bytes run from 0 to 250 and start again, so byte 251 is 0. Since 251 is prime, a lost or
  // repeated block of a usual buffer size shifts the pattern and is noticed. The server fills a
  // "body_size" answer the same way, and the two must stay equal.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// Bytes, counts and total of every non-empty chunk, and the empty last one.
void ExpectWholeBody(const Exchange& x, const std::string& expected, uint64_t total) {
  // Has to stop here when there are no chunks, since back() on an empty vector is undefined.
  ASSERT_FALSE(x.chunks.empty());
  std::string joined;
  uint64_t counted = 0;
  // Leaves out the last chunk, which is checked after the loop. For "hello" the chunks are "hello"
  // with 5 of 5, then an empty one, again with 5 of 5.
  for (size_t i = 0; i + 1 < x.chunks.size(); ++i) {
    const Chunk& c = x.chunks[i];
    EXPECT_FALSE(c.bytes.empty()) << "only the last chunk is empty";
    counted += c.bytes.size();
    EXPECT_EQ(c.received, counted);
    EXPECT_EQ(c.total, total);
    joined += c.bytes;
  }
  EXPECT_EQ(joined, expected);
  EXPECT_EQ(x.chunks.back().bytes, "");
  EXPECT_EQ(x.chunks.back().received, expected.size());
  EXPECT_EQ(x.chunks.back().total, total);
}

// With position 0, rfind tries no other place, which makes this a pure prefix test.
bool StartsWith(const std::wstring& text, const std::wstring& start) { return text.rfind(start, 0) == 0; }

// "<start><decimal code>" and nothing else after it.
bool IsTextWithCode(const std::wstring& text, const std::wstring& start) {
  // At least one digit is required, so the start alone does not pass.
  if (!StartsWith(text, start) || text.size() == start.size()) return false;
  // Anything but digits after the start fails, including a line feed or a second message.
  return text.find_first_not_of(L"0123456789", start.size()) == std::wstring::npos;
}

}  // namespace

// Wine 8 drops the referrer given to WinHttpOpenRequest; Windows sends it.
void ExpectReferrer(const Json::Value& record) {
  // A missing header is accepted, so only a wrong value fails.
  const std::wstring referrer = FakeRecordHeader(record, "Referer");
  if (!referrer.empty()) {
    EXPECT_EQ(referrer, HTTP_REFERRER);
  }
}

namespace {
// The reset lets the tests count requests from zero.
class HttpRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(FakeReset()); }
};

TEST_F(HttpRequestTest, BodyInSeveralReads) {
  const size_t size = 200000;
  // The three parts add up to 200000 bytes.
  ASSERT_TRUE(FakeScript("/several", Response(R"({"body_size":200000,"chunk_sizes":[1000,50000,149000],
                                                  "chunk_pause_ms":150})")));
  const Exchange x = Exchanged(0, FakeUrl(L"/several"));
  EXPECT_TRUE(x.ok);
  EXPECT_EQ(x.text, L"");
  EXPECT_EQ(x.log, L"");
  // Only a lower bound, since the network may split the body further. Three parts need to show up
  // as just two data chunks, because the empty last chunk counts as well.
  EXPECT_GE(x.chunks.size(), 3u);  // the pauses split the body over several reads
  ExpectWholeBody(x, Pattern(size), size);
}

TEST_F(HttpRequestTest, EmptyBodyGivesOneEmptyChunk) {
  ASSERT_TRUE(FakeScript("/empty", Response(R"({"body":""})")));
  const Exchange x = Exchanged(0, FakeUrl(L"/empty"));
  EXPECT_TRUE(x.ok);
  EXPECT_EQ(x.text, L"");
  EXPECT_EQ(x.log, L"");
  ASSERT_EQ(x.chunks.size(), 1u);
  EXPECT_EQ(x.chunks[0].bytes, "");
  EXPECT_EQ(x.chunks[0].received, 0u);
  // An announced length of zero is kept as zero and not replaced by the default used when the
  // header is missing.
  EXPECT_EQ(x.chunks[0].total, 0u);
}

TEST_F(HttpRequestTest, NoContentLengthUsesDefaultTotalAndLogsOnce) {
  ASSERT_TRUE(FakeScript("/chunked", Response(R"({"body_size":5000,"length":"none","chunk_sizes":[100,4900],
                                                 "chunk_pause_ms":100})")));
  const Exchange x = Exchanged(0, FakeUrl(L"/chunked"));
  // The request succeeds although its text is not empty, so callers have to go by the flag and not
  // by the text.
  EXPECT_TRUE(x.ok);
  EXPECT_TRUE(IsTextWithCode(x.text, L"WinHttpQueryHeaders failed with error: ")) << x.text;
  EXPECT_EQ(x.log, x.text + L"\n");
  // The default is 200 * 1024 * 1024 bytes. The total then says nothing about the real size, here
  // 5000.
  ExpectWholeBody(x, Pattern(5000), 209715200u);
}

TEST_F(HttpRequestTest, StatusOtherThan200EndsWithoutData) {
  // 204 and 206 are successes in HTTP but are refused here like the errors, because only 200 is
  // accepted.
  for (int status : {204, 206, 401, 404, 500}) {
    const std::string path = "/status" + std::to_string(status);
    Json::Value response = Response(R"({"body":"not for the caller"})");
    response["status"] = status;
    // A 204 answer has no body by definition, so the script must not send one.
    if (status == 204) response.removeMember("body");
    ASSERT_TRUE(FakeScript(path, response));
    const Exchange x = Exchanged(0, FakeUrl(std::wstring(path.begin(), path.end())));
    EXPECT_FALSE(x.ok) << status;
    EXPECT_TRUE(x.chunks.empty()) << status;
    const std::wstring start = L"WINHTTP_QUERY_STATUS_CODE failed with error: ";
    const std::wstring end = L" dwStatusCode=" + std::to_wstring(status);
    EXPECT_TRUE(StartsWith(x.text, start)) << x.text;
    // Makes sure the subtractions below cannot wrap around.
    ASSERT_GT(x.text.size(), end.size());
    EXPECT_EQ(x.text.substr(x.text.size() - end.size()), end) << x.text;
    // Cuts out what lies between the fixed start and end and requires it to consist of digits,
    // whatever the code is.
    EXPECT_EQ(x.text.substr(start.size(), x.text.size() - start.size() - end.size())
                  .find_first_not_of(L"0123456789"),
              std::wstring::npos)
        << x.text;
    EXPECT_EQ(x.log, x.text + L"\n") << status;
  }
}

// The platform ends the read loop as if the body were complete when the
// connection closes early; the announced length shows the shortfall.
TEST_F(HttpRequestTest, BodyCutShortIsAFailedRead) {
  // The first case breaks the connection after 30000 of 100000 bytes. The second announces 5000
  // bytes but sends 3000.
  struct Case {
    const char* path;
    const char* response;
    uint64_t announced;
  } cases[] = {
      {"/drop", R"({"body_size":100000,"drop_after":30000,"chunk_sizes":[10000,20000,70000],"chunk_pause_ms":100})",
       100000},
      {"/overlong", R"({"body_size":3000,"length":5000})", 5000},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(FakeScript(c.path, Response(c.response)));
    const Exchange x = Exchanged(0, FakeUrl(std::wstring(c.path, c.path + strlen(c.path))));
    EXPECT_FALSE(x.ok) << c.path;
    ASSERT_FALSE(x.chunks.empty()) << c.path;
    std::string joined;
    for (const Chunk& chunk : x.chunks) {
      // The empty last chunk marks a complete body. A caller that receives data and then a failure
      // without it knows that the file is incomplete.
      EXPECT_FALSE(chunk.bytes.empty()) << c.path << ": no empty last chunk after a failed read";
      joined += chunk.bytes;
      EXPECT_EQ(chunk.received, joined.size());
      EXPECT_EQ(chunk.total, c.announced);
    }
    // How much gets through before the break is not fixed, so the data is compared with a pattern
    // of its own length.
    EXPECT_EQ(joined, Pattern(joined.size())) << c.path;
    EXPECT_LT(joined.size(), c.announced);
    const std::wstring expected = L"Body ended after " + std::to_wstring(joined.size()) + L" of " +
                                  std::to_wstring(c.announced) + L" bytes";
    // The platform may also report the break itself, in which case its read error takes the place
    // of the length message.
    const bool platform_read_failure = IsTextWithCode(x.text, L"WinHttpReadData failed with error: ") ||
                                       IsTextWithCode(x.text, L"WinHttpQueryDataAvailable failed with error: ");
    EXPECT_TRUE(x.text == expected || platform_read_failure) << x.text;
    EXPECT_EQ(x.log, x.text + L"\n");
  }
}

TEST_F(HttpRequestTest, HttpAndTrustedHttpsSucceedUntrustedHttpsFails) {
  ASSERT_TRUE(FakeScript("/hello", Response(R"({"body":"hello"})")));
  for (FakeListener which : {FakeListener::kHttps, FakeListener::kHttp}) {
    const Exchange x = Exchanged(0, FakeUrl(L"/hello", which));
    EXPECT_TRUE(x.ok) << int(which) << " " << x.text;
    ExpectWholeBody(x, "hello", 5);
  }
  const Exchange untrusted = Exchanged(0, FakeUrl(L"/hello", FakeListener::kHttpsUntrusted));
  EXPECT_FALSE(untrusted.ok);
  // No data may reach the caller before the certificate has been accepted.
  EXPECT_TRUE(untrusted.chunks.empty());
  // The certificate check fails the send itself.
  EXPECT_TRUE(IsTextWithCode(untrusted.text, L"WinHttpSendRequest failed with error: ")) << untrusted.text;
  EXPECT_EQ(untrusted.log, untrusted.text + L"\n");
}

TEST_F(HttpRequestTest, VerbBodyAndHeadersReachTheServer) {
  struct Case {
    int post;
    // Zero means GET, and the other values tried here, -1 included, give POST.
    const char* method;
  } cases[] = {{0, "GET"}, {1, "POST"}, {2, "POST"}, {-1, "POST"}};
  // The explicit length of 8 keeps the zero byte, where a plain literal would end. It shows that
  // the body is sent by size and not as a C string.
  const std::string body("a=1&b=\x00\xFF", 8);
  for (const Case& c : cases) {
    // The four cases share one path, so without a reset the check for a single record would fail
    // from the second case on.
    ASSERT_TRUE(FakeReset());
    ASSERT_TRUE(FakeScript("/verb", Response(R"({"body":"ok"})")));
    const bool with_body = c.post != 0;
    // The header lines are separated by CR LF, with none after the last.
    const Exchange x = Exchanged(c.post, FakeUrl(L"/verb?x=1&y=2"), with_body ? body : std::string(),
                           L"X-One: 1\r\nX-Two: two");
    EXPECT_TRUE(x.ok) << c.method << " " << x.text;
    const Json::Value records = FakeRequests();
    ASSERT_EQ(records.size(), 1u) << c.method;
    const Json::Value& r = records[0];
    EXPECT_EQ(r["method"].asString(), c.method);
    EXPECT_EQ(r["path"].asString(), "/verb");
    EXPECT_EQ(r["query"].asString(), "x=1&y=2");  // the query reaches the server
    EXPECT_EQ(FakeRecordBody(r), with_body ? body : std::string());
    EXPECT_EQ(FakeRecordHeader(r, "X-One"), L"1");
    EXPECT_EQ(FakeRecordHeader(r, "X-Two"), L"two");
    EXPECT_EQ(FakeRecordHeader(r, "User-Agent"), L"A WinHTTP Example Program/1.0");
    ExpectReferrer(r);
    // The request adds no Accept header of its own.
    EXPECT_EQ(FakeRecordHeader(r, "Accept"), L"");
  }
}

TEST_F(HttpRequestTest, UnsplittableUrlFailsBeforeConnecting) {
  // Covers an empty URL, a foreign scheme, a text without a scheme, a host of 300 characters and a
  // path of 1101. Names that are too long have to be refused and not shortened, since a shortened
  // URL would ask for something else.
  const std::wstring cases[] = {
      L"",
      L"ftp://localhost/file.exe",
      L"not a url",
      L"https://" + std::wstring(300, L'h') + L"/x",
      FakeUrl(L"/" + std::wstring(1100, L'p')),
  };
  for (const std::wstring& url : cases) {
    const Exchange x = Exchanged(0, url);
    EXPECT_FALSE(x.ok) << url.size();
    EXPECT_TRUE(x.chunks.empty());
    EXPECT_TRUE(IsTextWithCode(x.text, L"WinHttpCrackUrl failed with error: ")) << x.text;
    EXPECT_EQ(x.log, x.text + L"\n");
  }
  // The last URL does point at the fake server, so zero requests shows that the failure comes
  // before any connection.
  EXPECT_EQ(FakeRequests().size(), 0u);
}

TEST_F(HttpRequestTest, FailuresAccumulateInOneText) {
  // No Content-Length, then a cut body: the second line repeats the first text.
  // The pause lets the head arrive before the connection is reset.
  ASSERT_TRUE(FakeScript("/cut", Response(R"({"body_size":5000,"length":"none","drop_after":1000,
                                             "chunk_sizes":[500,500,4000],"chunk_pause_ms":200})")));
  const Exchange x = Exchanged(0, FakeUrl(L"/cut"));
  const std::wstring first_start = L"WinHttpQueryHeaders failed with error: ";
  ASSERT_TRUE(StartsWith(x.text, first_start)) << x.text;
  // The first failure is taken from the first log line, because x.text may already have the second
  // one appended.
  const size_t first_end = x.log.find(L'\n');
  ASSERT_NE(first_end, std::wstring::npos);
  const std::wstring first = x.log.substr(0, first_end);
  EXPECT_TRUE(IsTextWithCode(first, first_start)) << first;
  // Whether the platform notices the missing last chunk is its own affair (Wine
  // 8 does not: without a length there is no shortfall to see); when it does,
  // the failure text follows the first one directly.
  if (!x.ok) {
    // With A as the first failure and B as the second, the text is "AB" and the log is "A", then
    // "AB". Nothing separates the two inside the text.
    EXPECT_EQ(x.log, first + L"\n" + x.text + L"\n");
    EXPECT_TRUE(StartsWith(x.text, first + L"WinHttp")) << x.text;
  } else {
    EXPECT_EQ(x.log, first + L"\n");
    EXPECT_EQ(x.text, first);
  }
}

// The inner request runs to its end inside the outer done callback. HttpRequest therefore must not
// hold a lock or rely on shared state while it calls done.
TEST_F(HttpRequestTest, DoneCallbackMayStartAnotherRequest) {
  ASSERT_TRUE(FakeScript("/outer", Response(R"({"status":404})")));
  ASSERT_TRUE(FakeScript("/inner", Response(R"({"body":"in"})")));
  std::vector<std::string> events;
  LogCapture log;
  // The lambdas share events by reference, which works because both requests finish before this
  // test returns.
  HttpRequest(
      0, FakeUrl(L"/outer"), std::string(), std::wstring(),
      [&events](std::string, uint64_t, uint64_t) { events.push_back("outer data"); },
      [&events](bool ok, const std::wstring&) {
        events.push_back(ok ? "outer done ok" : "outer done failed");
        HttpRequest(
            0, FakeUrl(L"/inner"), std::string(), std::wstring(),
            [&events](std::string chunk, uint64_t, uint64_t) { events.push_back("inner data " + chunk); },
            [&events](bool inner_ok, const std::wstring&) {
              events.push_back(inner_ok ? "inner done ok" : "inner done failed");
            });
        events.push_back("outer done returns");
      });
  // Added after the call, so its place at the end of the list shows that the outer request did not
  // return early.
  events.push_back("outer returned");
  // The 404 gives the outer request no data event. The inner one has its data, the empty last
  // chunk and then done, all before the outer callback returns.
  const std::vector<std::string> expected = {"outer done failed", "inner data in",      "inner data ",
                                             "inner done ok",     "outer done returns", "outer returned"};
  EXPECT_EQ(events, expected);
  const std::wstring lines = log.Text();
  // The inner success logs nothing.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), L'\n'), 1);  // the outer status line only
  EXPECT_EQ(FakeRequests().size(), 2u);
}
}  // namespace
