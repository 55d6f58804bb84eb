/*
 * Checks the scrubbing of outgoing events from the small rules up to the whole. The first tests
 * feed tables of strings to the validators, the method filter and the text cleaner. The later ones
 * parse JSON events, run them through scrubEvent and compare the result as JSON values with a
 * spelled-out expectation, so an extra member fails a test just as a missing one does. The events
 * hold both data that must pass and private-looking data that must not, which makes the tables a
 * record of the allow-list: a change to it has to show up here.
 */
#include <gtest/gtest.h>

#include "internal/json/json.hpp"
#include "internal/telemetry/internal.hpp"

namespace velmora::telemetry {
namespace {

// Bad JSON in a test is reported with its text, and a null value is returned so that the remaining
// cases still run.
json::Value parse(std::string_view text) {
  auto v = json::Parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

// Used for failure messages, so a value that cannot be written gives a marker instead of another
// failure.
std::string compact(const json::Value& v) { return json::Marshal(v, json::Body()).value_or("<error>"); }

TEST(TelemetryScrub, IdentifiersAndCommands) {
  // The longest identifier allowed; the cases below try it as it is and with one byte more.
  const std::string id128(128, 'a');
  struct Case {
    std::string text;
    bool identifier;
    bool command;
  };
  // The two columns differ in one row only, "generate create": a single valid word is also a valid
  // command, while a space is allowed in a command alone. The rows with stray spaces fail because
  // they contain an empty word.
  const Case cases[] = {
      {"image-gen.fast_1", true, true},
      {id128, true, true},
      {id128 + "a", false, false},
      {"-x", false, false},
      {".x", false, false},
      {"_x", false, false},
      {"a-", true, true},
      {"", false, false},
      {"a/b", false, false},
      {"caf\xc3\xa9", false, false},
      {"generate create", false, true},
      {"a  b", false, false},
      {" a", false, false},
      {"a ", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validIdentifier(c.text), c.identifier) << c.text;
    EXPECT_EQ(validCommand(c.text), c.command) << c.text;
  }
  // 256 bytes of valid words pass; one more byte does not.
  std::string words;
  while (words.size() + 2 <= 256) words += words.empty() ? "a" : " a";
  // Adding two bytes at a time takes the length through 1, 3, 5 and so on, and it stops at 255
  // because 257 would be too long. Below, "b" extends the last word to reach 256 bytes, while " b"
  // makes 257, so the length alone causes the refusal.
  ASSERT_EQ(words.size(), 255u);
  EXPECT_TRUE(validCommand(words + "b"));
  EXPECT_FALSE(validCommand(words + " b"));
}

TEST(TelemetryScrub, HttpMethods) {
  for (std::string_view m : {"GET", "PUT", "HEAD", "POST", "PATCH", "TRACE", "DELETE", "CONNECT", "OPTIONS"}) {
    EXPECT_EQ(httpMethod(m), m);
  }
  // Wrong case, an empty string, a real method outside the list and a trailing space: nothing is
  // trimmed or folded before the comparison.
  for (std::string_view m : {"get", "Post", "", "PROPFIND", "GET "}) EXPECT_EQ(httpMethod(m), "OTHER") << m;
}

TEST(TelemetryScrub, SanitizeText) {
  const std::string home = "/home/alice";
  struct Case {
    std::string in, want;
  };
  // In the first URL row the final dot is trimmed, then "bob:pw@", the query and the fragment go,
  // while the port and the escaped "%20" stay. Words that are not rebuilt as URLs keep their
  // query, as the upper-case scheme, ftp and the broken IPv6 host show. The last row has the home
  // directory inside a URL path, which is replaced too.
  const Case cases[] = {
      {"", ""},
      {"  a \t b\n c  ", "a b c"},
      {"a\xc2\xa0" "b\xe3\x80\x80" "c", "a b c"},  // Unicode spaces split too
      {"see https://bob:pw@cdn.example:8443/a%20b/c.js?token=s3cret#frag.", "see https://cdn.example:8443/a%20b/c.js"},
      {"http://host/p?q=1,.,", "http://host/p"},
      {"https://host", "https://host"},
      {"HTTPS://host/p?q=1", "HTTPS://host/p?q=1"},       // only lower-case schemes are URLs here
      {"ftp://host/p?q=1", "ftp://host/p?q=1"},
      {"http://[::1/x?q=1", "http://[::1/x?q=1"},         // does not parse: left as it was
      {"/home/alice/src/main.cpp", "$HOME/src/main.cpp"},
      {"/home/alice/x?q=1", "$HOME/x?q=1"},
      {"https://host/home/alice/x?k=v", "https://host$HOME/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizeText(c.in, home), c.want) << c.in;
  // An unknown home directory turns the replacement off.
  EXPECT_EQ(sanitizeText("/home/alice/x", ""), "/home/alice/x");
}

// Everything a client might put into an event, with the allow-list's
// outcome spelled out.
TEST(TelemetryScrub, RebuildsTheEventFromTheAllowList) {
  // Allowed and forbidden members sit side by side at each level. Some allowed names carry values
  // that must be refused or changed: the workflow name starts with a dash, the last HTTP method is
  // in lower case, one breadcrumb's method is a number and another has no data.
  const json::Value in = parse(R"({
    "event_id": "0123456789abcdef0123456789abcdef",
    "timestamp": "2026-01-02T03:04:05.000Z",
    "level": "error",
    "platform": "native",
    "release": "velmora-cli@1.2.3+abc",
    "environment": "production",
    "server_name": "alice-laptop",
    "sdk": {"name": "velmora.cli", "version": "1.2.3"},
    "modules": {"velmora": "1.2.3"},
    "logger": "main",
    "dist": "x",
    "transaction": "/home/alice",
    "user": {"id": "42", "email": "alice@example.com"},
    "request": {"url": "https://api/x?token=t"},
    "extra": {"args": "--prompt secret"},
    "message": "failed for /home/alice/secret",
    "tags": {"component": "cli", "version": "1.2.3", "commit": "abc", "build_date": "d", "os": "linux",
             "arch": "amd64", "exit_code": "3", "http_status": "502", "error_kind": "api",
             "command": "generate create", "job_type": "image-gen.fast_1", "workflow_name": "-bad",
             "user_name": "alice", "free": "text"},
    "fingerprint": ["secret"],
    "contexts": {"last_http": {"method": "get", "status_code": 502, "duration_ms": 12, "url": "https://x?q"},
                 "os": {"name": "Linux", "hostname": "alice-laptop"}},
    "exception": {"values": [{
      "type": "velmora::errs::PlainError",
      "value": "token abc at /home/alice",
      "module": "/home/alice/bin",
      "thread_id": 7,
      "mechanism": {"type": "exception", "handled": false, "data": {"x": 1}},
      "stacktrace": {"frames_omitted": [1, 2], "registers": {"rip": "0x1"}, "frames": [
        {"function": "main", "module": "velmora", "filename": "/home/alice/bin/velmora",
         "abs_path": "https://cdn/x.js?token=1", "lineno": 10, "colno": 2, "in_app": true,
         "vars": {"password": "p"}, "context_line": "secret", "instruction_addr": "0x10", "package": "/home/alice"}
      ]}}]},
    "threads": {"values": [{"id": 7, "name": "alice's thread", "crashed": true, "current": true,
                            "stacktrace": {"frames": [{"function": "f", "abs_path": "/home/alice/f.cpp"}]}}]},
    "breadcrumbs": {"values": [
      {"type": "http", "category": "http", "level": "error", "timestamp": "t1", "message": "GET https://x?q",
       "data": {"method": "DELETE", "url": "https://x?q"}},
      {"category": "http", "timestamp": "t2", "data": {"method": 5}},
      {"category": "http", "timestamp": "t3"},
      {"category": "console", "timestamp": "t4", "message": "secret"}
    ]}
  })");

  // Worth comparing with the input: "get" became "OTHER", the workflow name is gone, the message
  // and the exception value are the same fixed text, and the console breadcrumb was dropped while
  // the two HTTP ones without a usable method stayed. The fingerprint is built from the accepted
  // tags, not taken from the received one.
  const json::Value want = parse(R"({
    "event_id": "0123456789abcdef0123456789abcdef",
    "timestamp": "2026-01-02T03:04:05.000Z",
    "level": "error",
    "platform": "native",
    "release": "velmora-cli@1.2.3+abc",
    "environment": "production",
    "server_name": "cli-client",
    "sdk": {"name": "velmora.cli", "version": "1.2.3"},
    "modules": {"velmora": "1.2.3"},
    "message": "CLI api error",
    "tags": {"component": "cli", "version": "1.2.3", "commit": "abc", "build_date": "d", "os": "linux",
             "arch": "amd64", "exit_code": "3", "http_status": "502", "error_kind": "api",
             "command": "generate create", "job_type": "image-gen.fast_1"},
    "fingerprint": ["cli", "api", "generate create", "502"],
    "contexts": {"last_http": {"method": "OTHER", "status_code": 502, "duration_ms": 12}},
    "exception": {"values": [{
      "type": "velmora::errs::PlainError",
      "value": "CLI api error",
      "mechanism": {"type": "generic", "handled": false},
      "stacktrace": {"frames_omitted": [1, 2], "frames": [
        {"function": "main", "module": "velmora", "filename": "$HOME/bin/velmora",
         "abs_path": "https://cdn/x.js", "lineno": 10, "colno": 2, "in_app": true}
      ]}}]},
    "threads": {"values": [{"id": 7, "crashed": true, "current": true,
                            "stacktrace": {"frames": [{"function": "f", "abs_path": "$HOME/f.cpp"}]}}]},
    "breadcrumbs": {"values": [
      {"type": "http", "category": "http", "level": "info", "timestamp": "t1", "message": "DELETE",
       "data": {"method": "DELETE"}},
      {"type": "http", "category": "http", "level": "info", "timestamp": "t2", "message": "OTHER",
       "data": {"method": "OTHER"}},
      {"type": "http", "category": "http", "level": "info", "timestamp": "t3", "message": "OTHER",
       "data": {"method": "OTHER"}}
    ]}
  })");
  // The home directory has to be the one used in the input, or the "$HOME" paths would not appear.
  const json::Value got = scrubEvent(in, "/home/alice");
  EXPECT_EQ(got, want) << compact(got);
}

TEST(TelemetryScrub, TagsAndTheirConsequences) {
  // One byte over the limit for an identifier.
  const std::string long129(129, 'j');
  struct Case {
    const char* name;
    std::string tags;         // JSON object
    std::string wantTags;     // JSON object ("" for no tags at all)
    std::string fingerprint;  // JSON array, "" for none
    std::string value;
  };
  // A refused tag must also lose its effect. A bad command leaves "" in the fingerprint; a bad
  // error kind leaves no fingerprint at all and the general text, even though a valid command
  // beside it still passes as a tag. "API" is refused because the kinds are compared with their
  // case. Status "600" passes here because the tag is copied unchecked, unlike the number in the
  // last HTTP exchange.
  const Case cases[] = {
      {"job type too long", R"({"job_type":")" + long129 + R"("})", "", "", "CLI error details omitted"},
      {"job type with a leading dash", R"({"job_type":"-x","workflow_name":"wf.1"})", R"({"workflow_name":"wf.1"})",
       "", "CLI error details omitted"},
      {"command with a slash", R"({"error_kind":"generic","command":"a/b"})", R"({"error_kind":"generic"})",
       R"(["cli","generic","",""])", "CLI generic error"},
      {"command with two spaces", R"({"error_kind":"unknown","command":"a  b","http_status":"600"})",
       R"({"error_kind":"unknown","http_status":"600"})", R"(["cli","unknown","","600"])", "CLI unknown error"},
      {"unknown error kind", R"({"error_kind":"API","command":"auth token"})", R"({"command":"auth token"})", "",
       "CLI error details omitted"},
      {"non-text values", R"({"error_kind":3,"os":null,"component":"cli"})", R"({"component":"cli"})", "",
       "CLI error details omitted"},
  };
  for (const auto& c : cases) {
    // Has both a message and an exception, because the text chosen from the tags must appear in
    // both places.
    json::Value in = parse(R"({"message":"m","exception":{"values":[{"type":"T","value":"secret"}]}})");
    in.set("tags", parse(c.tags));
    const json::Value got = scrubEvent(in, "");
    const json::Value* tags = got.find("tags");
    // When no tag passes, the member must be missing altogether, not present as an empty object.
    if (c.wantTags.empty()) {
      EXPECT_EQ(tags, nullptr) << c.name;
    } else {
      // Stops the test here, since the next line would read through a null pointer.
      ASSERT_NE(tags, nullptr) << c.name;
      EXPECT_EQ(*tags, parse(c.wantTags)) << c.name << ": " << compact(*tags);
    }
    const json::Value* fp = got.find("fingerprint");
    if (c.fingerprint.empty()) {
      EXPECT_EQ(fp, nullptr) << c.name;
    } else {
      ASSERT_NE(fp, nullptr) << c.name;
      EXPECT_EQ(*fp, parse(c.fingerprint)) << c.name;
    }
    EXPECT_EQ(got.find("message")->str(), c.value) << c.name;
    EXPECT_EQ(got.find("exception")->find("values")->items()[0].find("value")->str(), c.value) << c.name;
  }
}

TEST(TelemetryScrub, LastHTTPContext) {
  struct Case {
    std::string in, want;
  };
  // Both ends of each range: status 0 and 599 pass, 600 and -1 do not; the largest 64-bit duration
  // passes and one more does not fit. Numbers written with a fraction, even 200.0, and numbers
  // given as strings do not count as whole numbers. A refused member is left out and the others
  // are kept.
  const Case cases[] = {
      {R"({"method":"POST","status_code":0,"duration_ms":0})", R"({"method":"POST","status_code":0,"duration_ms":0})"},
      {R"({"method":"POST","status_code":599,"duration_ms":9223372036854775807})",
       R"({"method":"POST","status_code":599,"duration_ms":9223372036854775807})"},
      {R"({"method":"get","status_code":600,"duration_ms":-1})", R"({"method":"OTHER"})"},
      {R"({"status_code":-1,"duration_ms":1.5})", R"({})"},
      {R"({"method":7,"status_code":"200","duration_ms":"3"})", R"({})"},
      {R"({"status_code":200.0,"duration_ms":9223372036854775808})", R"({})"},
  };
  for (const auto& c : cases) {
    json::Value in = json::Value::object();
    json::Value ctx = json::Value::object();
    ctx.set("last_http", parse(c.in));
    // A second context beside the exchange, which must not come through.
    ctx.set("device", parse(R"({"name":"alice-laptop"})"));
    in.set("contexts", std::move(ctx));
    const json::Value got = scrubEvent(in, "");
    json::Value want = json::Value::object();
    want.set("last_http", parse(c.want));
    // The exchange was given, so contexts must exist even when every member was refused; it then
    // holds an empty "last_http".
    ASSERT_NE(got.find("contexts"), nullptr) << c.in;
    EXPECT_EQ(*got.find("contexts"), want) << c.in << " -> " << compact(*got.find("contexts"));
  }
  // Without a last exchange no contexts are sent at all.
  EXPECT_EQ(scrubEvent(parse(R"({"contexts":{"os":{"name":"linux"}}})"), "").find("contexts"), nullptr);
}

// The empty message counts as no message, so not even the fixed text is added.
TEST(TelemetryScrub, NothingUnlistedSurvives) {
  // A minimal event: only the server name appears, no empty containers.
  EXPECT_EQ(scrubEvent(parse(R"({"user":{"id":"1"},"request":{"url":"u"},"extra":{"k":"v"},"message":""})"), ""),
            parse(R"({"server_name":"cli-client"})"));
  // A missing stack trace and a JSON null give the same null result, which is how scrubEvent's
  // helpers know to leave the member out.
  EXPECT_EQ(scrubStacktrace(nullptr, ""), json::Value());
  json::Value nullValue;
  EXPECT_EQ(scrubStacktrace(&nullValue, ""), json::Value());
}

}  // namespace
}  // namespace velmora::telemetry
