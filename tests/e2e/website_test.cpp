// The website commands of the real binary against the fake service: one
// smoke test, and the hidden secret entry on a real pseudo-terminal (the
// rest is tested in process beside the commands).
#include <gtest/gtest.h>
#include <signal.h>

#include "internal/json/json.hpp"
#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

constexpr const char* kSite = "6b1c0e0a-1111-4222-8333-944445555666";
const std::string kSitePath = std::string("/developer/v1alpha/websites/") + kSite;

class WebsiteE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    env = SignedInEnv(home.path(), fake.url());
    WriteFile(home / "config.json", R"({"workspace_id":"00000000-0000-4000-8000-000000000002"})");
  }
  // Copies env at the time of the call, so a test that changes env must do so before asking for
  // options.
  RunOptions options(std::vector<std::string> args) {
    RunOptions o;
    o.env = env;
    o.args = std::move(args);
    return o;
  }

  TempDir home;
  FakeService fake;
  std::map<std::string, std::string> env;
};

TEST_F(WebsiteE2E, StatusSmoke) {
  // Only some of the fields are present, and the table must still print every column. The true
  // flag becomes a check mark, while the false one and the missing values leave blanks.
  fake.on("GET", kSitePath,
          Reply::Json(200, R"({"production":{"status":"live","url":"https://shop.example.test","error":"x"},
                              "listed_in_community":false,"submitted_to_contest":true})"));
  auto r = RunProgram(BuiltProgram("velmora"), options({"website", "status", kSite}));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "STATUS  URL                        ON FEED  LISTING  IN CONTEST  ERROR\n"
            "live    https://shop.example.test                    \xe2\x9c\x93           x\n");
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok-1");

  auto help = RunProgram(BuiltProgram("velmora"), options({"website", "status"}));
  // A missing id prints the help and counts as success, whereas a malformed one is an error with
  // exit code 4. The request count of 1 at the end shows that neither reached the service.
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("velmora website status <website_id>"), std::string::npos) << help.out;
  auto bad = RunProgram(BuiltProgram("velmora"), options({"website", "status", "nope"}));
  EXPECT_EQ(bad.exit_code, 4);
  EXPECT_EQ(bad.err, "Error: website_id must be a UUID.\n");
  EXPECT_EQ(fake.request_count(), 1u);
}

// A secret the service echoes in its error is neither printed nor reported.
TEST_F(WebsiteE2E, EchoedSecretIsHiddenOnScreenAndInTheCrashReport) {
  // A second service receives the crash report, so its journal stays apart from the API's.
  FakeService ingest;
  ingest.on("POST", "/api/{project}/envelope/", Reply::Json(200, R"({"id":"ok"})"));
  // Removed so that it cannot hold back the report this test has to inspect.
  env.erase("DO_NOT_TRACK");
  // The trailing 42 is the project part of the address and fills {project} in the route above.
  env["VELMORA_SENTRY_DSN"] = "http://pub@127.0.0.1:" + std::to_string(ingest.port()) + "/42";
  fake.on("POST", kSitePath + "/secrets", Reply::Json(500, R"({"detail":"could not store value sk_live_TOPSECRET"})"));
  auto o = options({"website", "secrets", "set", kSite, "--name", "K", "--value-stdin"});
  o.stdin_pipe = true;
  o.input = "sk_live_TOPSECRET\n";
  auto r = RunProgram(BuiltProgram("velmora"), o);
  EXPECT_EQ(r.exit_code, 3);
  // Only the secret is replaced; the rest of the service's message stays readable.
  EXPECT_EQ(r.err, "Error: Velmora API error (HTTP 500). could not store value [REDACTED]\n");
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(fake.request_count(), 1u);
  // The request itself must carry the real value: hiding applies to what is shown and reported,
  // not to what is stored.
  EXPECT_NE(fake.requests()[0].body.find("sk_live_TOPSECRET"), std::string::npos);
  auto reports = ingest.requests();
  // Exactly one report must have arrived, otherwise the search below would have nothing to look
  // at.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].body.find("TOPSECRET"), std::string::npos) << reports[0].body;
}

// The statement goes out trimmed and the result comes back as the service's
// JSON, an integer beyond 2^53 included; an upper-case direction is refused
// before anything is sent.
TEST_F(WebsiteE2E, DatabaseQueryAndRows) {
  // The id is 2^53 + 1. A parser that went through a double would give back 9007199254740992.
  fake.on("POST", kSitePath + "/db",
          Reply::Json(200, R"({"operation":"query","rows":[{"id":9007199254740993}],"row_count":1})"));
  auto q = RunProgram(BuiltProgram("velmora"), options({"website", "db", "query", kSite, "--sql", "  SELECT 1 \n"}));
  ASSERT_EQ(q.exit_code, 0) << q.err;
  EXPECT_EQ(q.out, "{\n  \"operation\": \"query\",\n  \"row_count\": 1,\n  \"rows\": [\n    {\n      \"id\": "
                   "9007199254740993\n    }\n  ]\n}\n");
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].body, R"({"operation":"query","sql":"SELECT 1"})");

  auto desc = RunProgram(BuiltProgram("velmora"),
                         options({"website", "db", "rows", kSite, "--table", "t", "--order-dir", "DESC"}));
  EXPECT_EQ(desc.exit_code, 4);
  EXPECT_EQ(desc.err, "Error: --order-dir must be 'asc' or 'desc'\n");
  EXPECT_EQ(fake.request_count(), 1u);
}

// The hidden entry on a pseudo-terminal: the prompt appears, nothing typed
// is echoed, and the terminal's settings are the same afterwards whatever
// ended the entry, a signal included.
TEST_F(WebsiteE2E, HiddenSecretEntryOnATerminal) {
  fake.on("POST", kSitePath + "/secrets", Reply::Json(200, R"({"secrets":{"K":"set"}})"));
  // One way to end the hidden entry, and what must follow on the wire, in the exit status and on
  // the screen.
  struct Case {
    const char* name;
    std::string typed;
    int signal;                        // sent once typed
    std::optional<std::string> value;  // the value sent, nullopt: nothing sent
    int exitCode;                      // -1: ended by signal
    std::string message;               // on the terminal after the prompt
  };
  const std::string tooLong = "Error: Interactive secret input exceeds 4095 bytes; use --value-stdin.";
  // Enter arrives as a carriage return. "edited" types s3cr3t-valux, deletes the x and adds e; its
  // literal is split because \x7fe would be read as one escape. 4095 bytes is the longest accepted
  // entry. A typed Ctrl-C is handled as a cancel with exit code 4, while a real SIGINT or SIGTERM
  // ends the process by that signal.
  const std::vector<Case> cases = {
      {"enter", "s3cr3t-value\r", 0, "s3cr3t-value", 0, ""},
      {"edited", "s3cr3t-valux\x7f" "e\r", 0, "s3cr3t-value", 0, ""},
      {"4095 bytes", std::string(4095, 'q') + "\r", 0, std::string(4095, 'q'), 0, ""},
      {"4096 bytes", std::string(4096, 'q') + "\r", 0, std::nullopt, 4, tooLong},
      {"ctrl-c typed", "s3cr3t\x03", 0, std::nullopt, 4, "Error: Secret input canceled."},
      {"interrupted", "s3cr3t", SIGINT, std::nullopt, -1, ""},
      {"terminated", "s3cr3t", SIGTERM, std::nullopt, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops only the recorded requests; the route set before the loop goes on answering.
    fake.clear_journal();
    auto o = options({"website", "secrets", "set", kSite, "--name", "K"});
    o.tty_stdin = true;
    o.tty_stderr = true;
    // Typing starts only once the prompt is visible. Anything typed earlier could be echoed by the
    // terminal before the program turns echo off.
    o.tty_script = {{.wait_for = "Secret value: ", .type = c.typed, .signal = c.signal}};
    auto r = RunProgram(BuiltProgram("velmora"), o);
    ASSERT_FALSE(r.timed_out) << r.tty;
    // For the signal cases the process must really die from the signal, and not catch it and exit
    // with a code of its own.
    if (c.exitCode >= 0) {
      EXPECT_EQ(r.exit_code, c.exitCode) << r.tty;
    } else {
      EXPECT_EQ(r.signal, c.signal) << r.tty;
    }
    EXPECT_TRUE(r.tty.starts_with("Secret value: ")) << r.tty;
    // The two searches cover the short secrets and the long runs of q; together they show that no
    // typed text was echoed.
    EXPECT_EQ(r.tty.find("s3cr3t"), std::string::npos) << r.tty;
    EXPECT_EQ(r.tty.find("qqqq"), std::string::npos) << r.tty;
    if (!c.message.empty()) {
      // The typed Enter is not echoed, so the line break before the message has to come from the
      // program.
      EXPECT_NE(r.tty.find("\r\n" + c.message), std::string::npos) << r.tty;
    }
    // Both snapshots must exist before they are dereferenced below.
    ASSERT_TRUE(r.tty_before && r.tty_after);
    EXPECT_TRUE(SameTerminalSettings(*r.tty_before, *r.tty_after));

    auto reqs = fake.requests();
    // A refused, cancelled or interrupted entry must send nothing, not even a partial value.
    if (c.value) {
      ASSERT_EQ(reqs.size(), 1u) << r.tty;
      auto body = json::Parse(reqs[0].body);
      ASSERT_TRUE(body.has_value());
      EXPECT_EQ(body->find("value")->str(), *c.value);
      EXPECT_TRUE(r.out.starts_with("Secret \"K\" staged")) << r.out;
    } else {
      EXPECT_EQ(reqs.size(), 0u);
    }
  }
}

TEST_F(WebsiteE2E, SecretFromStandardInput) {
  fake.on("POST", kSitePath + "/secrets", Reply::Json(200, R"({"secrets":{}})"));
  auto o = options({"website", "secrets", "set", kSite, "--name", "K"});
  // Without a terminal and without the flag the command refuses at once, and does not take the
  // empty input as a value.
  auto refused = RunProgram(BuiltProgram("velmora"), o);  // standard input is /dev/null
  EXPECT_EQ(refused.exit_code, 4);
  EXPECT_EQ(refused.err, "Error: Use --value-stdin to read a secret without an interactive terminal.\n");
  EXPECT_EQ(fake.request_count(), 0u);

  struct Case {
    const char* name;
    std::string input;
    std::optional<std::string> value;  // nullopt: refused with err, nothing sent
    std::string err;
  };
  const std::string mib(1 << 20, 's');
  // Exactly one line ending, LF or CRLF, is cut from the end: "abc\n\n" keeps one newline and a
  // lone CR stays. The size limit counts what is left, so 1048576 bytes plus CRLF pass although
  // 1048578 were read, while 1048577 bytes without a line ending are refused.
  const std::vector<Case> cases = {
      {"CRLF", "abc\r\n", "abc", ""},
      {"LF LF", "abc\n\n", "abc\n", ""},
      {"lone CR", "abc\r", "abc\r", ""},
      {"inner breaks", "line one\nline two\r\n", "line one\nline two", ""},
      {"empty", "", std::nullopt, "Secret value must not be empty."},
      {"1 MiB plus CRLF", mib + "\r\n", mib, ""},
      {"1 MiB plus 1", mib + "s", std::nullopt, "Secret value exceeds the 1 MiB limit."},
  };
  // The same options are used again from here on, now with the flag and a pipe in place of
  // /dev/null.
  o.args.push_back("--value-stdin");
  o.stdin_pipe = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.clear_journal();
    o.input = c.input;
    auto r = RunProgram(BuiltProgram("velmora"), o);
    auto reqs = fake.requests();
    if (c.value) {
      ASSERT_EQ(r.exit_code, 0) << r.err;
      ASSERT_EQ(reqs.size(), 1u);
      // Compared inside EXPECT_TRUE so that a failure does not print a value of 1 MiB.
      EXPECT_TRUE(json::Parse(reqs[0].body)->find("value")->str() == *c.value);
    } else {
      EXPECT_EQ(r.exit_code, 4);
      EXPECT_EQ(r.err, "Error: " + c.err + "\n");
      EXPECT_EQ(reqs.size(), 0u);
    }
  }
}

}  // namespace
}  // namespace velmora::testsupport
