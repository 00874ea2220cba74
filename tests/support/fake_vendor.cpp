/*
 * Drives the fake vendor over its control paths and decodes what it recorded. Resetting, scripting
 * and fetching all go through one blocking HTTP exchange on a fresh loopback connection to the
 * plain HTTP listener, whichever listener the program under test talks to. Fetched records are
 * JSON, with bodies in Base64 and headers as name and value pairs, and the record helpers unpack
 * these. Tests reset first, script answers next, and read records after the program has run.
 */
#include "tests/support/fake_vendor.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/support/test_env.h"

namespace {

bool WinsockReady() {
  // A function-local static runs WSAStartup once, even with several threads, and keeps its result
  // for later calls.
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// One control call on its own connection; true and the reply body on status 200.
bool ControlCall(const char* method, const std::string& path, const std::string& body, std::string* reply) {
  if (!WinsockReady()) return false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  // Limits each single send or receive to 10 s, not the whole exchange.
  DWORD timeout_ms = 10000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout_ms), sizeof timeout_ms);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(FakePort(FakeListener::kHttp)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    closesocket(s);
    return false;
  }
  std::string request = std::string(method) + " /__control/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body;
  size_t sent = 0;
  // send may take only part of the data, so the rest is offered again from where it stopped.
  while (sent < request.size()) {
    int n = send(s, request.data() + sent, static_cast<int>(request.size() - sent), 0);
    if (n <= 0) {
      closesocket(s);
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  std::string response;
  char buffer[16384];
  for (;;) {
    int n = recv(s, buffer, sizeof buffer, 0);
    if (n < 0) {
      closesocket(s);
      return false;
    }
    // Zero means the server closed the connection. The request's "Connection: close" makes that
    // the end of the reply, so no length has to be parsed.
    if (n == 0) break;
    response.append(buffer, static_cast<size_t>(n));
  }
  closesocket(s);
  size_t head_end = response.find("\r\n\r\n");
  // "HTTP/1.1 " is nine characters long, so the status code sits at offsets 9 to 11.
  if (response.compare(0, 9, "HTTP/1.1 ") != 0 || head_end == std::string::npos) return false;
  if (response.compare(9, 3, "200") != 0) return false;
  if (reply != nullptr) *reply = response.substr(head_end + 4);
  return true;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Decode(const std::string& text) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    // strchr also finds the terminating null, so a zero character would otherwise decode as digit
    // 64.
    const char* found = c != 0 ? std::strchr(kAlphabet, c) : nullptr;
    if (found == nullptr) continue;  // '=' and line breaks
    size_t digit = static_cast<size_t>(found - kAlphabet);
    // Old bits fall off the top of value harmlessly, as only the lowest `bits` are still unread.
    // For "TWE=", 19 and 22 make 1238 with 12 bits; shifted right by 4 that is 77, 'M', and 4 bits
    // wait for the next digit.
    value = (value << 6) | static_cast<unsigned>(digit);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((value >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace

int FakePort(FakeListener which) {
  // The enumerator is the offset from the base: with the default 18400, kHttp is 18401 and kProxy
  // 18403.
  return std::atoi(TestEnv("VD_TEST_PORT_BASE", "18400").c_str()) + static_cast<int>(which);
}

std::wstring FakeUrl(const std::wstring& path, FakeListener which) {
  std::wstring url = which == FakeListener::kHttp ? L"http://localhost:" : L"https://localhost:";
  url += std::to_wstring(FakePort(which));
  if (path.empty() || path[0] != L'/') url += L'/';
  return url + path;
}

bool FakeReset() { return ControlCall("POST", "reset", std::string(), nullptr); }

bool FakeScript(const std::string& path, const Json::Value& responses) {
  Json::Value doc;
  doc["path"] = path;
  doc["responses"] = responses.isArray() ? responses : Json::Value(Json::arrayValue).append(responses);
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return ControlCall("POST", "script", Json::writeString(writer, doc), nullptr);
}

Json::Value FakeRequests() {
  std::string reply;
  // Null stands for a failed call as well as for a reply that is not JSON, so callers test
  // isArray() before looping.
  if (!ControlCall("GET", "requests", std::string(), &reply)) return Json::Value();
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value records;
  std::string errors;
  if (!reader->parse(reply.data(), reply.data() + reply.size(), &records, &errors)) return Json::Value();
  return records;
}

std::string FakeBase64(const std::string& bytes) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes from 0x80 up from being sign-extended over their neighbours. v stays
    // below 2^24, so v >> 18 is at most 63 and needs no mask.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  // One byte left over gives two digits and "==", two give three digits and '=': "Ma" becomes
  // "TWE=".
  if (i + 1 == bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

std::string FakeRecordBody(const Json::Value& record) {
  const Json::Value& b64 = record["body_b64"];
  return b64.isString() ? Base64Decode(b64.asString()) : std::string();
}

std::wstring FakeRecordHeader(const Json::Value& record, const std::string& name) {
  const Json::Value& headers = record["headers"];
  if (!headers.isArray()) return std::wstring();
  for (const Json::Value& pair : headers) {
    // Malformed entries are passed over, as asking them for a string could throw.
    if (!pair.isArray() || pair.size() != 2 || !pair[0].isString() || !pair[1].isString()) continue;
    if (lstrcmpiA(pair[0].asCString(), name.c_str()) != 0) continue;
    // The record holds each received byte as one character (U+0000..U+00FF).
    std::string utf8 = pair[1].asString();
    if (utf8.empty()) return std::wstring();
    // The first call measures and the second fills. A received byte 0xE9 is held as U+00E9, two
    // bytes in UTF-8, and comes out as one wide character again.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring value(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &value[0], n);
    return value;
  }
  return std::wstring();
}
