// Crash reports sent by the real program to the fake service acting as the
// report ingest.
#include <gtest/gtest.h>

#include <csignal>
#include <map>

#include "tests/support/envelope.hpp"
#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

using namespace std::chrono_literals;


bool has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

// The fake service plays the report ingest here, and a test that needs a token endpoint starts a
// second service. The journal is not cleared between runs, so the report counts are totals for the
// test so far.
class TelemetryE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ingest.on("POST", "/api/{project}/envelope/", Reply::Json(200, R"({"id":"ok"})"));
    env = BaseEnv(home.path());
    // With this variable set to 1 nothing would be sent, so it is removed to have reporting on by
    // default.
    env.erase("DO_NOT_TRACK");
    env["VELMORA_SENTRY_DSN"] = dsn();
  }

  // The key stands before the @ and the project is the path: with pub and 42 the report goes to
  // /api/42/envelope/ and its auth header holds sentry_key=pub.
  std::string dsn(const std::string& key = "pub", const std::string& project = "42") const {
    return "http://" + key + "@127.0.0.1:" + std::to_string(ingest.port()) + "/" + project;
  }

  RunResult run(std::vector<std::string> args, const std::string& program = "velmora") {
    RunOptions o;
    o.env = env;
    o.args = std::move(args);
    o.cwd = home.path();
    return RunProgram(BuiltProgram(program), o);
  }

  // Returns the whole journal without a filter, so a request to an unexpected path would also
  // upset the counts.
  std::vector<RecordedRequest> reports() const { return ingest.requests(); }

  TempDir home;
  FakeService ingest;
  std::map<std::string, std::string> env;
};

TEST_F(TelemetryE2E, UnknownCommandIsReportedWithoutItsWords) {
  // The home path is made part of the unknown word, so the message shown to the user contains it
  // while the report must not.
  const std::string word = "bogus-" + home.path();
  auto r = run({word, "--prompt", "my-private-prompt"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Error: unknown command ")) << r.err;

  auto reqs = reports();
  ASSERT_EQ(reqs.size(), 1u);
  const RecordedRequest& req = reqs[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.target, "/api/42/envelope/");
  EXPECT_EQ(req.header("Content-Type"), "application/x-sentry-envelope");
  const std::string auth = req.header("X-Sentry-Auth").value_or("");
  EXPECT_TRUE(auth.starts_with("Sentry sentry_version=7, ")) << auth;
  EXPECT_TRUE(has(auth, "sentry_key=pub")) << auth;

  // Searched in the whole body, so the envelope and item headers are covered as well as the event.
  for (const std::string& secret : {std::string("bogus"), home.path(), std::string("my-private-prompt"),
                                    std::string("unknown command")}) {
    EXPECT_FALSE(has(req.body, secret)) << secret << "\n" << req.body;
  }

  EnvelopeParts e = SplitEnvelope(req.body);
  EXPECT_TRUE(has(e.item, R"("type":"event")")) << e.item;
  // The item header states the size of the event in bytes, and a reader of the envelope format
  // uses it to find where the event ends.
  EXPECT_TRUE(has(e.item, R"("length":)" + std::to_string(e.event.size()))) << e.item;
  EXPECT_TRUE(has(e.header, R"("dsn":")" + dsn() + "\"")) << e.header;
  // The last two parts of the fingerprint are empty; the first of them is the command, as the auth
  // token case further down shows.
  for (const char* want :
       {R"("value":"CLI unknown error")", R"("level":"error")", R"("server_name":"cli-client")",
        R"("environment":"production")", R"("release":"velmora-cli@dev")", R"("error_kind":"unknown")",
        R"("exit_code":"1")", R"("component":"cli")", R"("os":"linux")", R"("arch":"amd64")",
        R"("version":"dev")", R"("commit":"none")", R"("build_date":"unknown")",
        R"("fingerprint":["cli","unknown","",""])"}) {
    EXPECT_TRUE(has(e.event, want)) << want << "\n" << e.event;
  }
  // The word matched no known command, so there is no command name that could be reported without
  // repeating the user's input.
  EXPECT_FALSE(has(e.event, R"("command")")) << e.event;
  EXPECT_FALSE(has(e.event, R"("message")")) << e.event;  // an exception event carries none

  // What the user sees is the same with reporting off.
  env["DO_NOT_TRACK"] = "1";
  auto off = run({word, "--prompt", "my-private-prompt"});
  EXPECT_EQ(off.exit_code, r.exit_code);
  EXPECT_EQ(off.err, r.err);
  // Still the one report from the first run.
  EXPECT_EQ(reports().size(), 1u);
}

TEST_F(TelemetryE2E, SwitchedOffOrMisconfiguredSendsNothingAndChangesNothing) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> set;
  };
  const Case cases[] = {
      {"DO_NOT_TRACK=1", {{"DO_NOT_TRACK", "1"}}},
      {"VELMORA_DISABLE_TELEMETRY", {{"VELMORA_DISABLE_TELEMETRY", " TRUE "}}},
      {"VELMORA_TELEMETRY=off", {{"VELMORA_TELEMETRY", "off"}}},
      {"blank DSN", {{"VELMORA_SENTRY_DSN", "  "}}},
      {"malformed DSN", {{"VELMORA_SENTRY_DSN", "not-a-dsn"}}},
      {"DSN without a key", {{"VELMORA_SENTRY_DSN", "http://127.0.0.1:" + std::to_string(ingest.port()) + "/42"}}},
  };
  for (const auto& c : cases) {
    // The cases share the fixture's environment. It is restored right after the run, so one switch
    // cannot hide the effect of the next.
    auto saved = env;
    for (const auto& [k, v] : c.set) env[k] = v;
    auto r = run({"nope"});
    env = saved;
    EXPECT_EQ(r.exit_code, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, "Error: unknown command \"nope\" for \"velmora\"\n") << c.name;
    // The journal is never cleared here, so a report from an earlier case would fail this check
    // too.
    EXPECT_EQ(reports().size(), 0u) << c.name;
  }

  // A value that switches nothing off leaves reporting on.
  env["VELMORA_TELEMETRY"] = "maybe";
  EXPECT_EQ(run({"nope"}).exit_code, 1);
  // The first report of the whole test, which also proves that the setup can deliver one and that
  // the zeros above mean something.
  EXPECT_EQ(reports().size(), 1u);
}

TEST_F(TelemetryE2E, SuccessSendsNothing) {
  auto r = run({"version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(reports().size(), 0u);
}

TEST_F(TelemetryE2E, UnreachableOrFailingIngestIsSilent) {
  FakeService failing;
  failing.on("POST", "/api/{project}/envelope/", Reply::Text(500, "down"));
  const std::string failingDSN = "http://pub@127.0.0.1:" + std::to_string(failing.port()) + "/1";
  FakeService stopped;
  const std::string stoppedDSN = "http://pub@127.0.0.1:" + std::to_string(stopped.port()) + "/1";
  // Stopped after its port was read, so the address is well formed but nothing listens there.
  stopped.stop();
  FakeService slow;
  // The delay outlasts a quick exit: a program that did not wait for its report could be gone
  // before the answer.
  slow.on("POST", "/api/{project}/envelope/", Reply::Json(200, "{}").Delay(700ms));
  const std::string slowDSN = "http://pub@127.0.0.1:" + std::to_string(slow.port()) + "/1";

  for (const std::string& d : {failingDSN, stoppedDSN, slowDSN}) {
    env["VELMORA_SENTRY_DSN"] = d;
    auto r = run({"nope"});
    EXPECT_EQ(r.exit_code, 1) << d;
    EXPECT_EQ(r.out, "") << d;
    EXPECT_EQ(r.err, "Error: unknown command \"nope\" for \"velmora\"\n") << d;
  }
  // One request although the answer was 500, so a failed report is not sent again.
  EXPECT_EQ(failing.request_count(), 1u);
  // The report is sent before the process ends: a slow ingest delays the end.
  EXPECT_EQ(slow.request_count(), 1u);
}

TEST_F(TelemetryE2E, WhichAuthAndAPIErrorsAreSent) {
  // A service of its own, so that token requests do not count as reports.
  FakeService idp;
  env["VELMORA_OAUTH_TOKEN_URL"] = idp.url("/oauth/token");
  const std::string creds = home / ".config/velmora/credentials.json";
  // Ten seconds of remaining life is short enough for the program to refresh the token before
  // using it, which brings the token endpoint into play. It is a function because the time must be
  // taken anew at each write.
  auto expiring = [] {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return R"({"auth_version":2,"access_token":"old-token","refresh_token":"refresh-1","expires_at":)" +
           std::to_string(now + 10) + "}";
  };

  // Not signed in: an auth error, never sent.
  auto r = run({"auth", "token"});
  EXPECT_EQ(r.exit_code, 2) << r.err;
  EXPECT_EQ(reports().size(), 0u);

  // A client error of the token endpoint is not sent either.
  idp.on("POST", "/oauth/token", Reply::Json(400, R"({"error":"invalid_request"})"));
  WriteFile(creds, expiring());
  r = run({"auth", "token"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(has(r.err, "HTTP 400")) << r.err;
  EXPECT_EQ(reports().size(), 0u);

  // A server error is.
  idp.on("POST", "/oauth/token", Reply::Text(500, "upstream down for refresh-1"));
  // Written again so that this run starts from the same nearly expired token as the one before.
  WriteFile(creds, expiring());
  r = run({"auth", "token"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_TRUE(has(r.err, "HTTP 500")) << r.err;
  auto reqs = reports();
  ASSERT_EQ(reqs.size(), 1u);
  const std::string& body = reqs[0].body;
  // A known command is named in the report, and it also becomes the third part of the fingerprint.
  for (const char* want : {R"("error_kind":"api")", R"("command":"auth token")", R"("exit_code":"3")",
                           R"("value":"CLI api error")", R"("fingerprint":["cli","api","auth token",""])"}) {
    EXPECT_TRUE(has(body, want)) << want << "\n" << body;
  }
  for (const std::string& secret :
       {std::string("upstream"), std::string("refresh-1"), std::string("old-token"), std::string("Token request")}) {
    EXPECT_FALSE(has(body, secret)) << secret;
  }
}

TEST_F(TelemetryE2E, UnhandledFaultIsReportedOnceThenEndsTheProcess) {
  auto r = run({"fault-trigger", home / "private.txt"}, "velmora-e2e");
  // The process ends by a signal and not with an exit code: the report goes out first, then the
  // program aborts.
  EXPECT_EQ(r.signal, SIGABRT) << "exit " << r.exit_code << "\n" << r.err;
  auto reqs = reports();
  ASSERT_EQ(reqs.size(), 1u);
  const std::string& body = reqs[0].body;
  // The type of the exception is kept while its text is replaced by a fixed phrase. The release
  // string has no closing quote, so it matches however much of the commit follows.
  for (const char* want : {R"("level":"fatal")", R"("value":"CLI error details omitted")",
                           R"("type":"std::runtime_error")", R"("mechanism":{"handled":false,"type":"generic"})",
                           R"("command":"fault-trigger")", R"("release":"velmora-cli@1.2.3+0123456789abcdef)",
                           R"("version":"1.2.3")", R"("crashed":true)"}) {
    EXPECT_TRUE(has(body, want)) << want << "\n" << body;
  }
  // These two belong to the reports on ordinary command errors; a crash carries neither.
  EXPECT_FALSE(has(body, "fingerprint")) << body;
  EXPECT_FALSE(has(body, "error_kind")) << body;
  EXPECT_FALSE(has(body, "private.txt")) << body;
  EXPECT_FALSE(has(body, home.path())) << body;
  EXPECT_FALSE(has(body, "fault triggered")) << body;
  // The stack of the catching frame comes with it, named where the symbols allow.
  EXPECT_TRUE(has(body, R"("function":"main)")) << body;

  // Reporting off: the same end, nothing sent.
  env["DO_NOT_TRACK"] = "1";
  r = run({"fault-trigger"}, "velmora-e2e");
  EXPECT_EQ(r.signal, SIGABRT);
  // The count has not moved since the first crash.
  EXPECT_EQ(reports().size(), 1u);

  // Only the test build has the trigger.
  r = run({"fault-trigger"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: unknown command \"fault-trigger\" for \"velmora\"\n");
}

}  // namespace
}  // namespace velmora::testsupport
