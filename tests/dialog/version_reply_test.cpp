// The version reply's parse and entry choice, run on reply texts directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/version_query.h"

namespace {

// Feeds reply texts straight to the reply parser, the value conversion and the two request
// callbacks, without dialog or server. The helpers build a reply in two layers: a "model" array of
// platform entries, whose "extend" is a second JSON document held as a string. Cases pairs each
// reply with the links or the exact error text expected, and one loop runs them all. The error
// texts are checked to the letter, including the order in which several are joined.
const char kLinks[] =
    R"({"downloadUrl32":"https://dl.vorlund.example/v32.exe",)"
    R"("downloadUrl64New":"https://dl.vorlund.example/v64n.exe",)"
    R"("downloadUrl64Old":"https://dl.vorlund.example/v64o.exe"})";

// Adds the quotes and escapes, so {"a":1} becomes a JSON string that can stand as a value in the
// outer reply.
std::string Quoted(const std::string& text) { return Json::valueToQuotedString(text.c_str()); }

// One "model" entry; extend_json is put in as it stands (a quoted text or any other value).
std::string Entry(const std::string& platform_json, const std::string& extend_json) {
  return R"({"platform":)" + platform_json + R"(,"extend":)" + extend_json + "}";
}
std::string Pc(const std::string& extend_text) { return Entry(R"("pc")", Quoted(extend_text)); }
std::string Model(const std::vector<std::string>& entries) {
  std::string text = R"({"model":[)";
  for (size_t i = 0; i < entries.size(); ++i) text += (i ? "," : "") + entries[i];
  return text + "]}";
}
// Widens byte by byte, which gives the right text for ASCII only.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
// The whole reply follows the message directly, with no blank between.
std::wstring NotFound(const std::string& reply) { return L"can not found url for vorlund" + Widen(reply); }

const VersionLinks kGood{L"https://dl.vorlund.example/v32.exe", L"https://dl.vorlund.example/v64n.exe",
                         L"https://dl.vorlund.example/v64o.exe"};

struct ReplyCase {
  const char* name;
  std::string reply;
  bool found;
  VersionLinks links;   // when found
  std::wstring errors;  // when not found
};

// Nested(2) gives [[]].
std::string Nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::vector<ReplyCase> Cases() {
  std::vector<ReplyCase> cases;
  auto fail = [&](const char* name, const std::string& reply, const std::wstring& errors) {
    cases.push_back({name, reply, false, {}, errors});
  };
  auto take = [&](const char* name, const std::string& reply, const VersionLinks& links) {
    cases.push_back({name, reply, true, links, L""});
  };

  fail("empty body", "", L"respons_data is empty");
  // A reply that does not parse gives the parse message alone; the not-found message is kept for
  // replies that parsed.
  fail("html page", "<html>502 Bad Gateway</html>", L"Failed to parse JSON <html>502 Bad Gateway</html>");
  fail("only blanks", "  \r\n", L"Failed to parse JSON   \r\n");
  // The lone byte is expected as 0xFFFF, the value a signed char of -1 takes in a 16-bit wchar_t.
  fail("bytes that are not utf-8", "\xff", L"Failed to parse JSON \xffff");
  // Such depth must come back as an ordinary failure, not as an exception or an exhausted stack.
  fail("100000 nested arrays", Nested(100000), L"Failed to parse JSON " + Widen(Nested(100000)));
  // All of these parse but offer no entry to use. The last one reads {"Model":["x"]} and shows
  // that the key is case-sensitive.
  for (const char* root : {"[1,2]", "42", "null", "\"pc\"", "{}", R"({"model":{}})", R"({"model":"x"})",
                           R"({"model":[]})", R"({"Model":[)" "\"x\"]}"}) {
    fail(root, root, NotFound(root));
  }

  take("one good entry", Model({Pc(kLinks)}), kGood);
  // Comments are accepted, and whatever follows the first complete value is ignored.
  take("comments and trailing text",
       "// reply\n/* more */ " + Model({Pc(kLinks)}) + " trailing garbage {", kGood);
  take("entries that are not objects first", Model({"1", "\"pc\"", "null", "[]", Pc(kLinks)}), kGood);
  // The platform must match exactly. The "PC" entry has a full set of links, so a looser match
  // would return a, b and c.
  take("PC and pc-blank passed over",
       Model({Entry(R"("PC")", Quoted(R"({"downloadUrl32":"a","downloadUrl64New":"b","downloadUrl64Old":"c"})")),
              Entry(R"("pc ")", Quoted("{}")), Pc(kLinks)}),
       kGood);
  // Parsing this extend would end the scan with an error before the good entry is reached.
  take("other platforms' extend not parsed", Model({Entry(R"("mac")", Quoted("not json")), Pc(kLinks)}), kGood);
  take("platform without text passed over",
       Model({Entry(R"(["pc"])", Quoted("bad")), Entry(R"({"pc":1})", Quoted("bad")),
              R"({"extend":"bad"})", Pc(kLinks)}),
       kGood);
  // A document that parses but lacks a link lets the scan go on, unlike one that does not parse.
  take("first pc incomplete, second taken",
       Model({Pc(R"({"downloadUrl32":"x","downloadUrl64New":"y"})"), Pc(kLinks)}), kGood);
  take("link documents without members passed over",
       Model({Pc(R"("text")"), Pc("12"), Pc("true"), Pc("null"), Pc(R"(["downloadUrl32"])"), Pc(kLinks)}), kGood);
  // Arrays and objects have no text, so the whole entry is dropped, including the links that were
  // fine.
  take("links without text passed over",
       Model({Pc(R"({"downloadUrl32":["a"],"downloadUrl64New":"b","downloadUrl64Old":"c"})"),
              Pc(R"({"downloadUrl32":"a","downloadUrl64New":{},"downloadUrl64Old":"c"})"), Pc(kLinks)}),
       kGood);
  take("scalar links as text",
       Model({Pc(R"({"downloadUrl32":12345,"downloadUrl64New":true,"downloadUrl64Old":-7})")}),
       {L"12345", L"true", L"-7"});
  // A null link counts as present with empty text, whereas a missing one makes the entry
  // incomplete.
  take("empty and null links", Model({Pc(R"({"downloadUrl32":"","downloadUrl64New":null,"downloadUrl64Old":false})")}),
       {L"", L"", L"false"});
  take("utf-8 link", Model({Pc(u8R"({"downloadUrl32":"https://dl.vorlund.example/下载.exe","downloadUrl64New":"b","downloadUrl64Old":"c"})")}),
       {L"https://dl.vorlund.example/下载.exe", L"b", L"c"});
  take("link document with comment and trailing text", Model({Pc(std::string("/*c*/") + kLinks + " x")}), kGood);

  {
    // A missing extend reads as empty text, which does not parse. The scan stops there, although
    // the next entry is good.
    const std::string reply = Model({R"({"platform":"pc"})", Pc(kLinks)});
    fail("first pc without extend ends the scan", reply, L"Failed to parse JSON " + NotFound(reply));
  }
  {
    const std::string reply = Model({Pc("not json"), Pc(kLinks)});
    // The parse message with the extend text comes first, then the not-found message with the
    // whole reply.
    fail("first pc with bad extend ends the scan", reply, L"Failed to parse JSON not json" + NotFound(reply));
  }
  {
    // Unquoted links make extend an object. It has no text, so nothing follows the parse message.
    const std::string reply = Model({Entry(R"("pc")", kLinks), Pc(kLinks)});
    fail("extend given as an object", reply, L"Failed to parse JSON " + NotFound(reply));
  }
  {
    const std::string reply = Model({Entry(R"("pc")", "[1]"), Pc(kLinks)});
    fail("extend given as an array", reply, L"Failed to parse JSON " + NotFound(reply));
  }
  {
    const std::string reply = Model({Entry(R"("pc")", "7")});
    // Its text "7" parses, to a document without members.
    fail("extend given as a number", reply, NotFound(reply));
  }
  {
    const std::string deep = Nested(5000);
    // The nesting sits inside a string, so the outer reply parses and only the extend fails.
    const std::string reply = Model({Pc(deep), Pc(kLinks)});
    fail("extend nested too deep", reply, L"Failed to parse JSON " + Widen(deep) + NotFound(reply));
  }
  {
    // The first entry is merely incomplete and is passed over; the null extend of the second reads
    // as empty text and fails to parse.
    const std::string reply = Model({Pc("{}"), Entry(R"("pc")", "null")});
    fail("no complete entry", reply, L"Failed to parse JSON " + NotFound(reply));
  }
  return cases;
}

TEST(VersionReply, ParseAndSelection) {
  for (const ReplyCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Filled beforehand so that a failed reply can be seen to write nothing here.
    VersionLinks links{L"keep32", L"keep64n", L"keep64o"};
    std::wstring errors = L"before:";
    const bool found = ReadVersionReply(c.reply, links, errors);
    ASSERT_EQ(c.found, found);
    if (found) {
      EXPECT_EQ(c.links.url32, links.url32);
      EXPECT_EQ(c.links.url64_new, links.url64_new);
      EXPECT_EQ(c.links.url64_old, links.url64_old);
      EXPECT_EQ(L"before:", errors);
    } else {
      // A failed reply leaves the links alone and appends to what was there.
      EXPECT_EQ(L"keep32", links.url32);
      EXPECT_EQ(L"keep64n", links.url64_new);
      EXPECT_EQ(L"keep64o", links.url64_old);
      // Compared with EXPECT_TRUE so that a mismatch does not print texts of 200000 characters.
      EXPECT_TRUE(errors == L"before:" + c.errors) << "errors differ; size " << errors.size();
    }
  }
}

TEST(VersionReply, ValueText) {
  // Null has a text, the empty one, while arrays and objects have none and leave the output as it
  // was. The long number is the largest unsigned 64-bit value and must keep every digit.
  struct Row {
    const char* json;
    bool has_text;
    const char* text;
  } rows[] = {
      {R"("abc")", true, "abc"}, {"12", true, "12"},       {"-3", true, "-3"},
      {"1.5", true, "1.5"},      {"true", true, "true"},   {"false", true, "false"},
      {"null", true, ""},        {"[]", false, ""},        {"{}", false, ""},
      {"18446744073709551615", true, "18446744073709551615"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    Json::Value value;
    ASSERT_TRUE(ParseJsonText(row.json, value));
    std::string text = "unchanged";
    EXPECT_EQ(row.has_text, JsonValueText(value, text));
    EXPECT_EQ(row.has_text ? std::string(row.text) : std::string("unchanged"), text);
  }
}

TEST(VersionReply, Callbacks) {
  std::string body;
  VersionDataCallback data{&body};
  data("ab", 2, 10);
  // An empty piece adds nothing. Only the text is appended, whatever the numbers say: "c" comes
  // with 3 and adds one character.
  data("", 2, 10);
  data("c", 3, 10);
  EXPECT_EQ("abc", body);

  bool ok = false;
  std::wstring errors;
  VersionDoneCallback done{&ok, &errors};
  // On success the message is dropped, even though it is not empty.
  done(true, L"Content-Length note");
  EXPECT_TRUE(ok);
  EXPECT_EQ(L"", errors);
  done(false, L"WinHttpSendRequest failed with error: 12029");
  EXPECT_FALSE(ok);
  EXPECT_EQ(L"HttpSendRequest fail with WinHttpSendRequest failed with error: 12029", errors);
}

}  // namespace
