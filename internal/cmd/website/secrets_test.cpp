// `website secrets` in process: where the value comes from, the hidden entry
// on a scripted terminal, the names, and the output.
#include <gtest/gtest.h>

#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "internal/json/json.hpp"
#include "sdk/errors.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::Reply;

using testing::kSite;
// Set and list use this path as it is; delete adds the escaped name as one more segment.
const std::string kSecretsPath = std::string("/developer/v1alpha/websites/") + kSite + "/secrets";
// 1 << 20 is 1048576 bytes, the largest value accepted.
constexpr std::size_t kMiB = 1 << 20;
// The keys are out of order and of mixed case, one holds a quote and one value holds an escape
// character, so a single reply exercises the sorting and the escaping in both table and JSON.
const std::string kSecretsReply = R"({"secrets":{"b":"2","B":"1","a\"q":"x","a":"\u001b[2J"}})";

// Googletest builds a new object for each test, so replies, terminal and journal do not carry
// over. Tests usually call set() and then sentValue(), which reads what that run sent.
class WebsiteSecretsTest : public ::testing::Test {
 protected:
  WebsiteSecretsTest() {
    f.selectWorkspace("00000000-0000-4000-8000-000000000002");
    // Registered for every test, so that one which expects a refusal would also show a request
    // sent by mistake.
    f.transport->on("POST", kSecretsPath, Reply::Json(200, kSecretsReply));
  }

  // The value the only request carried; nullopt when nothing was sent.
  std::optional<std::string> sentValue() {
    auto reqs = f.requests();
    if (reqs.empty()) return std::nullopt;
    // EXPECT is used since googletest's fatal ASSERT macros work only in functions that return
    // void.
    EXPECT_EQ(reqs.size(), 1u);
    auto body = json::Parse(reqs[0].body);
    EXPECT_TRUE(body.has_value());
    EXPECT_EQ(body->find("name")->str(), "K");
    return body->find("value")->str();
  }

  // Runs `secrets set` for the name K with the given flags. A test that needs a terminal must call
  // typeOnTerminal first.
  CommandFixture::Result set(std::vector<std::string> flags, std::string stdinText = "") {
    // Earlier runs are dropped from the journal, so that sentValue() speaks for this one alone.
    f.transport->clear_journal();
    std::vector<std::string> args = {"website", "secrets", "set", kSite, "--name", "K"};
    args.insert(args.end(), flags.begin(), flags.end());
    return f.execute(args, std::move(stdinText));
  }

  CommandFixture f;
};

TEST_F(WebsiteSecretsTest, ValueFromStandardInput) {
  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> value;  // nullopt: refused with err
    std::string err;
  };
  // Exactly at the limit, so each case built on it shows what a few more bytes do.
  const std::string mib(kMiB, 's');
  // The limit applies after the line end is removed: 1 MiB plus CRLF is 1048578 bytes read but
  // 1048576 kept, and passes. One byte more than 1 MiB is refused, with or without a line end. A
  // lone CR stays, because it goes only together with a final LF.
  const std::vector<Case> cases = {
      {"CRLF removed", "abc\r\n", "abc", ""},
      {"one LF of two removed", "abc\n\n", "abc\n", ""},
      {"lone CR kept", "abc\r", "abc\r", ""},
      {"CR before LF in the middle kept", "a\r\nb\n", "a\r\nb", ""},
      {"white space and inner breaks kept", "  a \n\t b \n", "  a \n\t b ", ""},
      {"empty", "", std::nullopt, "Secret value must not be empty."},
      {"only a line end", "\r\n", std::nullopt, "Secret value must not be empty."},
      {"1 MiB plus CRLF", mib + "\r\n", mib, ""},
      {"1 MiB plus LF", mib + "\n", mib, ""},
      {"1 MiB plus 1", mib + "s", std::nullopt, "Secret value exceeds the 1 MiB limit."},
      {"1 MiB plus 1 plus CRLF", mib + "s\r\n", std::nullopt, "Secret value exceeds the 1 MiB limit."},
      {"far beyond the limit", mib + mib, std::nullopt, "Secret value exceeds the 1 MiB limit."},
      {"invalid UTF-8", "ab\xff\n", std::nullopt, "Secret value must be valid UTF-8 text."},
  };
  for (const auto& c : cases) {
    auto r = set({"--value-stdin"}, c.input);
    if (c.value) {
      ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
      // Both sides are optionals, so a run that sent nothing fails the comparison instead of being
      // dereferenced.
      EXPECT_EQ(sentValue(), c.value) << c.name;
      // Empty error output also shows that no prompt is written when the value comes from standard
      // input.
      EXPECT_EQ(r.err, "") << c.name;
    } else {
      // Refused input ends with exit code 4; errors from the service end with 3 in the tests
      // further down.
      EXPECT_EQ(r.code, 4) << c.name;
      EXPECT_EQ(r.err, "Error: " + c.err + "\n") << c.name;
      EXPECT_EQ(sentValue(), std::nullopt) << c.name;
    }
  }
}

TEST_F(WebsiteSecretsTest, ValueSources) {
  // Standard input that is no terminal, and no flag.
  auto piped = set({}, "abc\n");
  // The piped text is not taken as the secret unasked; the user is pointed to the flag.
  EXPECT_EQ(piped.code, 4);
  EXPECT_EQ(piped.err, "Error: Use --value-stdin to read a secret without an interactive terminal.\n");

  auto both = set({"--value", "x", "--value-stdin"}, "abc\n");
  // Flag parsing and readWebsiteSecretValue both refuse the pair, so the test asks only for a
  // failure that mentions "value", whichever of them answers.
  EXPECT_NE(both.code, 0);
  EXPECT_NE(both.err.find("value"), std::string::npos) << both.err;

  auto flag = set({"--value", " x y "});
  ASSERT_EQ(flag.code, 0) << flag.err;
  // Unlike the name, the value keeps its outer spaces.
  EXPECT_EQ(sentValue(), " x y ");
  EXPECT_EQ(flag.err,
            "Flag --value has been deprecated, use the hidden prompt or --value-stdin; process arguments can expose "
            "secrets\n");

  auto empty = set({"--value", ""});
  EXPECT_EQ(empty.code, 4);
  // Only the end is compared, because the deprecation notice for --value comes first.
  EXPECT_TRUE(empty.err.ends_with("Error: Secret value must not be empty.\n")) << empty.err;

  // --value-stdin reads standard input even when it is a terminal.
  auto term = f.typeOnTerminal("typed\r");
  auto stdinOnTerminal = set({"--value-stdin"}, "piped\n");
  ASSERT_EQ(stdinOnTerminal.code, 0) << stdinOnTerminal.err;
  EXPECT_EQ(sentValue(), "piped");
  // No read at all means the scripted "typed" was left alone.
  EXPECT_EQ(term->reads, 0);
  EXPECT_EQ(f.unmet(), "");
}

TEST_F(WebsiteSecretsTest, HiddenEntryOnTheTerminal) {
  struct Case {
    const char* name;
    std::string typed;
    std::optional<std::string> value;  // nullopt: refused with err
    std::string err;
  };
  const std::string tooLong = "Interactive secret input exceeds 4095 bytes; use --value-stdin.";
  // The budget counts bytes read, not the length of the line: 2048 letters, 2048 deletes, "b" and
  // Enter are 4098 bytes and are refused, though the line is only "b". With Enter, 4095 bytes make
  // 4096 and just fit. In "edited" the literal is split after \x7f, since the "c" that follows
  // would otherwise be read as another hex digit.
  const std::vector<Case> cases = {
      {"enter", "s3cret\r", "s3cret", ""},
      {"edited", "s3x\x7f" "cret\r", "s3cret", ""},
      {"4095 bytes and enter", std::string(4095, 'x') + "\r", std::string(4095, 'x'), ""},
      {"4096 bytes and enter", std::string(4096, 'x') + "\r", std::nullopt, tooLong},
      {"edits count against the limit", std::string(2048, 'x') + std::string(2048, '\x7f') + "b\r", std::nullopt,
       tooLong},
      {"too long wins over ctrl-c", std::string(4100, 'x') + "\x03", std::nullopt, tooLong},
      {"ctrl-c", "abc\x03", std::nullopt, "Secret input canceled."},
      {"ctrl-d on an empty line", "\x04", std::nullopt, "Secret input canceled."},
      {"end of input", "abc", std::nullopt, "Secret input canceled."},
      {"empty line", "\r", std::nullopt, "Secret value must not be empty."},
  };
  for (const auto& c : cases) {
    // Each case needs a terminal of its own, as the script is consumed by reading and the counters
    // below are per terminal.
    auto term = f.typeOnTerminal(c.typed);
    auto r = set({});
    if (c.value) {
      ASSERT_EQ(r.code, 0) << c.name << ": " << r.err;
      EXPECT_EQ(sentValue(), c.value) << c.name;
      // The whole error output is the prompt and a line break, so the typed text was not echoed.
      EXPECT_EQ(r.err, "Secret value: \r\n") << c.name;
    } else {
      EXPECT_EQ(r.code, 4) << c.name;
      // The line break is written after a refused entry too, which puts the error on a line of its
      // own.
      EXPECT_EQ(r.err, "Secret value: \r\nError: " + c.err + "\n") << c.name;
      EXPECT_EQ(sentValue(), std::nullopt) << c.name;
    }
    // Raw mode for the entry only, and back in every case.
    EXPECT_EQ(term->rawEntered, 1) << c.name;
    EXPECT_FALSE(term->raw) << c.name;
    // A read outside raw mode could let the terminal echo the secret.
    EXPECT_EQ(term->readsNotRaw, 0) << c.name;
  }
}

TEST_F(WebsiteSecretsTest, TerminalFailures) {
  auto term = f.typeOnTerminal("");
  // Raw mode is requested before the prompt is written, so this failure shows the error line with
  // no "Secret value: " ahead of it.
  term->rawError = errs::Plain("inappropriate ioctl for device");
  auto noRaw = set({});
  EXPECT_EQ(noRaw.code, 4);
  EXPECT_EQ(noRaw.err, "Error: Failed to read secret from the terminal.\n");
  EXPECT_EQ(term->reads, 0);

  term = f.typeOnTerminal("part");
  // The read fails after the prompt is out. The message stays general and does not repeat the
  // cause.
  term->readError = errs::Plain("read terminal: Input/output error");
  auto broken = set({});
  EXPECT_EQ(broken.code, 4);
  EXPECT_EQ(broken.err, "Secret value: \r\nError: Failed to read secret from the terminal.\n");
  // Raw mode has to be undone on a failed read as well, or the user's shell would be left without
  // echo.
  EXPECT_FALSE(term->raw);
  EXPECT_EQ(f.requests().size(), 0u);
}

TEST_F(WebsiteSecretsTest, NamesAreCheckedBeforeTheValueIsAskedFor) {
  // One terminal serves all the cases, as its script must still be untouched at the end.
  auto term = f.typeOnTerminal("s3cret\r");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Both commands go through the same name check. The last name is ".." once the white space round
  // it is trimmed, so it would slip through if the comparison came first.
  const std::vector<Case> cases = {
      {{"website", "secrets", "set", kSite, "--name", "  "}, "--name is required"},
      {{"website", "secrets", "set", kSite, "--name", " .. "}, "Secret name must not be \".\" or \"..\"."},
      {{"website", "secrets", "set", kSite, "--name", "."}, "Secret name must not be \".\" or \"..\"."},
      {{"website", "secrets", "delete", kSite, "--name", ""}, "--name is required"},
      {{"website", "secrets", "delete", kSite, "--name", ".."}, "Secret name must not be \".\" or \"..\"."},
      // Unicode white space is trimmed too.
      {{"website", "secrets", "set", kSite, "--name", "\xe3\x80\x80\xc2\xa0"}, "--name is required"},
      {{"website", "secrets", "delete", kSite, "--name", "\xc2\x85..\xe2\x80\xa9"},
       "Secret name must not be \".\" or \"..\"."},
  };
  for (const auto& c : cases) {
    // Called directly and not through set(), which fixes the name to K and clears the journal. The
    // request count after the loop thus covers every case.
    auto r = f.execute(c.args);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "Error: " + c.err + "\n");
  }
  EXPECT_EQ(term->reads, 0);
  EXPECT_EQ(f.requests().size(), 0u);
}

TEST_F(WebsiteSecretsTest, OutputAndRequests) {
  // Rows follow byte order, with "B" ahead of "a". The escape character in a value is written as
  // \x1b, so it cannot drive the terminal.
  const std::string table =
      "NAME  VALUE\n"
      "B     1\n"
      "a     \\x1b[2J\n"
      "a\"q   x\n"
      "b     2\n";
  f.transport->on("GET", kSecretsPath, Reply::Json(200, kSecretsReply));
  // The slash and the space of "a/b c" are percent-encoded, which keeps the name a single path
  // segment.
  f.transport->on("DELETE", kSecretsPath + "/a%2Fb%20c", Reply::Json(200, kSecretsReply));

  auto list = f.execute({"website", "secrets", "list", kSite});
  ASSERT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out, table);

  auto setOut = f.execute({"website", "secrets", "set", kSite, "--name", " a\"q ", "--value-stdin"}, "x\n");
  ASSERT_EQ(setOut.code, 0) << setOut.err;
  // The sentence shows the trimmed name with its inner quote escaped, and the table after it comes
  // from the reply, not from what was sent.
  EXPECT_EQ(setOut.out, "Secret \"a\\\"q\" staged \xe2\x80\x94 NOT live until you run `website deploy`.\n" + table);

  auto del = f.execute({"website", "secrets", "delete", kSite, "--name", "a/b c"});
  ASSERT_EQ(del.code, 0) << del.err;
  EXPECT_EQ(del.out, "Secret \"a/b c\" removed \xe2\x80\x94 applied on the next `website deploy`.\n" + table);

  const std::string json = R"({
  "secrets": {
    "B": "1",
    "a": "\u001b[2J",
    "a\"q": "x",
    "b": "2"
  }
}
)";
  // All three commands must print the same document, without the "staged" or "removed" sentence.
  // Every run gets "x\n" as input, though only set asks for it.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"website", "secrets", "list", kSite, "--json"},
        {"website", "secrets", "set", kSite, "--name", "K", "--value-stdin", "--json"},
        {"website", "secrets", "delete", kSite, "--name", "a/b c", "--json"}}) {
    auto r = f.execute(args, "x\n");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, json) << args[2];
  }

  auto reqs = f.requests();
  // Three plain runs and three with --json, none of them clearing the journal. The order is list,
  // set, delete, so index 2 is the first delete.
  ASSERT_EQ(reqs.size(), 6u);
  EXPECT_EQ(reqs[2].target, kSecretsPath + "/a%2Fb%20c");
  EXPECT_EQ(reqs[2].body, "");
  EXPECT_EQ(f.unmet(), "");

  f.transport->on("GET", kSecretsPath, Reply::Json(200, R"({"secrets":{}})"));
  auto none = f.execute({"website", "secrets", "list", kSite});
  // An empty map still prints the header line.
  EXPECT_EQ(none.out, "NAME  VALUE\n");
}

// The value is in the request and nowhere else: not in an error, whatever the
// service echoes back in its text, detail or body, however it escapes it,
// and not cut into a piece at the end of a long message either.
TEST_F(WebsiteSecretsTest, ValueNeverInAnError) {
  const std::string secret = "TOPSECRET-42";
  struct Case {
    const char* name;
    Reply reply;
    std::string shown;  // the error line without "Error: "
  };
  // In the last case 2040 letters, a space and "[REDACT" make 2048 characters before the ellipsis.
  // The value was therefore replaced before the cut; the other way round, "TOPSECR" would remain
  // and no longer match the whole secret. The plain text of a server error is not shown at all,
  // and a validation detail shows its place and message but not its input.
  const std::vector<Case> cases = {
      {"validation detail", Reply::Json(422, R"({"detail":[{"loc":["body","value"],"msg":"Value too long","type":"too_long",
                      "input":"TOPSECRET-42"}]})"), "body.value: Value too long"},
      {"plain text of a server error", Reply::Text(500, "could not store value TOPSECRET-42"),
       "Velmora API error (HTTP 500). request failed with status 500 Internal Server Error"},
      {"message of a server error", Reply::Json(500, R"({"message":"could not store value TOPSECRET-42"})"),
       "Velmora API error (HTTP 500). could not store value [REDACTED]"},
      {"detail of a server error", Reply::Json(503, R"({"detail":"value TOPSECRET-42 rejected; TOPSECRET-42!"})"),
       "Velmora API error (HTTP 503). value [REDACTED] rejected; [REDACTED]!"},
      {"detail of a refusal", Reply::Json(400, R"({"detail":{"message":"bad value TOPSECRET-42"}})"),
       "bad value [REDACTED]"},
      {"escaped in JSON", Reply::Json(409, R"({"detail":"taken: TOPSECRET-42"})"), "taken: [REDACTED]"},
      {"a whole JSON detail", Reply::Json(400, R"({"detail":{"value":"TOPSECRET-42","n":1}})"),
       R"({"n":1,"value":"[REDACTED]"})"},
      {"cut at the end of a long message",
       Reply::Json(500, R"({"detail":")" + std::string(2040, 'x') + R"( TOPSECRET-42 tail"})"),
       "Velmora API error (HTTP 500). " + std::string(2040, 'x') + " [REDACT\xe2\x80\xa6"},
  };
  for (const auto& c : cases) {
    f.transport->on("POST", kSecretsPath, c.reply);
    auto r = set({"--value-stdin"}, secret + "\n");
    EXPECT_EQ(r.code, 3) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    // Hiding the value in errors must not alter what is sent.
    EXPECT_EQ(sentValue(), secret) << c.name;
    EXPECT_EQ(r.err, "Error: " + c.shown + "\n") << c.name;
    // Searching for the first six letters also finds a piece of the value left by a cut.
    EXPECT_EQ(r.err.find("TOPSEC"), std::string::npos) << c.name << ": " << r.err;
    // Nothing in the error, which is also what a crash report is made from.
    for (errs::Err e = r.error; e; e = e->unwrap()) {
      // Each link of the chain is checked, since a wrapped error can hold the text that the outer
      // one hides.
      EXPECT_EQ(e->text().find("TOPSEC"), std::string::npos) << c.name << ": " << e->text();
      if (auto rec = std::dynamic_pointer_cast<errs::Error>(e)) {
        EXPECT_EQ(rec->Body.find("TOPSEC"), std::string::npos) << c.name << ": " << rec->Body;
        EXPECT_EQ(rec->Hint.find("TOPSEC"), std::string::npos) << c.name;
      }
      // The SDK error keeps a body of its own, so cleaning the outer error's body would not be
      // enough.
      if (auto v = std::dynamic_pointer_cast<sdk::VelmoraError>(e)) {
        EXPECT_EQ(v->Body.find("TOPSEC"), std::string::npos) << c.name << ": " << v->Body;
      }
    }
  }

  // Other requests, and a reply that does not echo the value, are as they were.
  f.transport->on("POST", kSecretsPath, Reply::Json(400, R"({"detail":"TOPSECRET-4 is not TOPSECRET-42x"})"));
  // The value is now TOPSECRET-43, so neither TOPSECRET-4 nor TOPSECRET-42x in the reply matches
  // it. Similar text stays, and the secret of the earlier runs is not remembered.
  auto other = set({"--value-stdin"}, "TOPSECRET-43\n");
  EXPECT_EQ(other.err, "Error: TOPSECRET-4 is not TOPSECRET-42x\n");
}

// The value is hidden in whatever form the service writes it back, its
// trimmed form included, and the status of the reply stays as it is even for
// a value that is part of it.
TEST_F(WebsiteSecretsTest, EchoedValueInAnyFormNeverInAnError) {
  struct Case {
    const char* name;
    std::string input;
    Reply reply;
    std::string shown;  // the error line without "Error: "
  };
  const std::vector<Case> cases = {
      {"escaped in a body cut short", "TOPSECRET-42\n",
       Reply::Text(400, R"({"detail":"invalid value TOP\u0053EC\u0052ET-42 for field value","request":{"val)"),
       R"({"detail":"invalid value [REDACTED] for field value","request":{"val)"},
      {"non-ASCII by an ASCII-only encoder", "p\xc3\xa4ssw\xc3\xb6rd-42\n",
       Reply::Text(400, R"(bad value p\u00e4ssw\u00f6rd-42)"), "bad value [REDACTED]"},
      {"echoed trimmed", "  TOPSECRET-42  \n", Reply::Json(400, R"({"detail":"invalid value TOPSECRET-42"})"),
       "invalid value [REDACTED]"},
      {"part of the status", "5\n", Reply::Text(500, "5 failed"),
       "Velmora API error (HTTP 500). request failed with status 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    f.transport->on("POST", kSecretsPath, c.reply);
    auto r = set({"--value-stdin"}, c.input);
    EXPECT_EQ(r.code, 3) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "Error: " + c.shown + "\n") << c.name;
    auto rec = errs::As<errs::Error>(r.error);
    ASSERT_TRUE(rec) << c.name;
    // The stored body is checked apart from the message. For the value "5" the message shows only
    // the status, so this is the one place where its replacement can be seen.
    EXPECT_NE(rec->Body.find("[REDACTED]"), std::string::npos) << c.name << ": " << rec->Body;
  }
}

}  // namespace
}  // namespace velmora::cmd
