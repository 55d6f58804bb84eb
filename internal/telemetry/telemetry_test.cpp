#include "internal/telemetry/telemetry.hpp"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <thread>

#include "internal/http/http.hpp"
#include "internal/json/json.hpp"
#include "internal/telemetry/internal.hpp"
#include "internal/telemetry/sentry.hpp"
#include "tests/support/envelope.hpp"
#include "tests/support/memory_transport.hpp"

// Outside the package's namespace: stack traces leave out the package's own
// frames by their names, and the test bodies must stay in them.
namespace velmora::telemetry_test {
namespace {

using namespace std::chrono_literals;
using namespace velmora::telemetry;
namespace sentry = velmora::telemetry::sentry;

constexpr const char* kDSN = "https://pub@ingest.example:8443/prefix/42";

// Every report is accepted; tests read what was sent from the journal.
std::shared_ptr<testsupport::MemoryTransport> ingest() {
  auto t = std::make_shared<testsupport::MemoryTransport>();
  t->on("POST", "*", testsupport::Reply::Json(200, "{}"));
  return t;
}

struct Envelope {
  json::Value header;
  json::Value item;
  std::string payload;
  json::Value event;
};

Envelope parseEnvelope(const std::string& body) {
  const auto parts = testsupport::SplitEnvelope(body);
  EXPECT_FALSE(parts.item.empty()) << body;
  Envelope e;
  e.header = json::Parse(parts.header).value_or(json::Value());
  e.item = json::Parse(parts.item).value_or(json::Value());
  const auto len = e.item.find("length") ? e.item.find("length")->asUint64().value_or(0) : 0;
  e.payload = parts.event;
  EXPECT_TRUE(parts.endsWithNewline && parts.event.size() == len) << "one trailing newline after the event";
  e.event = json::Parse(e.payload).value_or(json::Value());
  return e;
}

std::string tag(const json::Value& event, std::string_view key) {
  const json::Value* tags = event.find("tags");
  const json::Value* v = tags ? tags->find(key) : nullptr;
  return v ? v->str() : "<absent>";
}

const json::Value& firstException(const json::Value& event) {
  static const json::Value none;
  const json::Value* ex = event.find("exception");
  if (!ex || !ex->find("values") || ex->find("values")->items().empty()) return none;
  return ex->find("values")->items()[0];
}

class TelemetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetForTest();
  }
  void TearDown() override { resetForTest(); }

  void init(std::map<std::string, std::string> env, std::string_view buildDSN = "", std::string_view version = "1.2.3",
            std::string_view commit = "abc", std::string_view date = "2026-01-02T03:04:05Z") {
    // The home directory scrubbed out of paths is the environment's.
    env::Env vars{{"HOME", "/home/alice"}};
    for (const auto& [k, v] : env) vars.Set(k, v);
    InitOptions o;
    o.transport = transport;
    initWith(vars, buildDSN, version, commit, date, o);
  }

  std::vector<Envelope> sent() {
    std::vector<Envelope> out;
    for (const auto& r : transport->requests()) out.push_back(parseEnvelope(r.body));
    return out;
  }

  std::shared_ptr<testsupport::MemoryTransport> transport = ingest();
};

TEST_F(TelemetryTest, Switches) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    Env env;
    bool disabled;
  };
  const Case cases[] = {
      {{}, false},
      {{{"DO_NOT_TRACK", "1"}}, true},
      {{{"DO_NOT_TRACK", "0"}}, false},
      {{{"DO_NOT_TRACK", ""}}, false},
      {{{"VELMORA_DISABLE_TELEMETRY", " TRUE "}}, true},
      {{{"VELMORA_DISABLE_TELEMETRY", "Yes"}}, true},
      {{{"VELMORA_DISABLE_TELEMETRY", "no"}, {"VELMORA_TELEMETRY", "on"}}, false},
      {{{"VELMORA_TELEMETRY", "off"}}, true},
      {{{"VELMORA_TELEMETRY", "\tFalse\n"}}, true},
      {{{"VELMORA_TELEMETRY", "0"}}, true},
      {{{"VELMORA_TELEMETRY", "maybe"}}, false},
      {{{"DO_NOT_TRACK", "\xc2\xa0TRUE\xe3\x80\x80"}}, true},
      {{{"VELMORA_TELEMETRY", "\xe2\x80\x83OFF\xc2\x85"}}, true},
      {{{"VELMORA_TELEMETRY", "1"}, {"DO_NOT_TRACK", "on"}}, true},
  };
  for (const auto& c : cases) {
    env::Env vars;
    for (const auto& [k, v] : c.env) vars.Set(k, v);
    EXPECT_EQ(telemetryDisabled(vars), c.disabled) << ::testing::PrintToString(c.env);
    resetForTest();
    Env env = c.env;
    env["VELMORA_SENTRY_DSN"] = kDSN;
    init(env);
    EXPECT_EQ(enabled(), !c.disabled) << ::testing::PrintToString(c.env);
  }
}

TEST_F(TelemetryTest, WhereTheDSNComesFrom) {
  struct Case {
    const char* envDSN;  // null: unset
    const char* buildDSN;
    bool enabled;
    const char* url;
  };
  const Case cases[] = {
      {nullptr, "", false, nullptr},
      {" \t", "", false, nullptr},
      {" \t", " http://k@build.example/7 ", true, "http://build.example/api/7/envelope/"},
      {nullptr, "http://k@build.example/7", true, "http://build.example/api/7/envelope/"},
      {" https://pub@env.example:9000/3 ", "http://k@build.example/7", true, "https://env.example:9000/api/3/envelope/"},
      {"not-a-dsn", "http://k@build.example/7", false, nullptr},
      {"http://env.example/3", "", false, nullptr},    // no public key
      {"ftp://k@env.example/3", "", false, nullptr},   // no http scheme
      {"http://k@env.example/", "", false, nullptr},   // no project
      {"http://k@:80/3", "", false, nullptr},          // no host
      {"http://k@h:99999/3", "", false, nullptr},      // no port
  };
  for (const auto& c : cases) {
    resetForTest();
    transport = ingest();
    std::map<std::string, std::string> env;
    if (c.envDSN) env["VELMORA_SENTRY_DSN"] = c.envDSN;
    init(env, c.buildDSN);
    const std::string label = std::string(c.envDSN ? c.envDSN : "(unset)") + " / " + c.buildDSN;
    EXPECT_EQ(enabled(), c.enabled) << label;
    CaptureError(errs::Plain("boom"));
    auto reqs = transport->requests();
    if (!c.enabled) {
      EXPECT_TRUE(reqs.empty()) << label;
      continue;
    }
    ASSERT_EQ(reqs.size(), 1u) << label;
    EXPECT_EQ(reqs[0].url, c.url) << label;
  }
}

TEST_F(TelemetryTest, DSNParts) {
  auto d = sentry::ParseDSN("https://pub:sec@ingest.example:8443/a/b/42");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->EnvelopeURL(), "https://ingest.example:8443/a/b/api/42/envelope/");
  EXPECT_EQ(d->AuthHeader("velmora.cli/1.2.3"),
            "Sentry sentry_version=7, sentry_client=velmora.cli/1.2.3, sentry_key=pub, sentry_secret=sec");
  auto plain = sentry::ParseDSN("http://pub@[::1]:9/1");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->EnvelopeURL(), "http://[::1]:9/api/1/envelope/");
  EXPECT_EQ(plain->AuthHeader("c/1"), "Sentry sentry_version=7, sentry_client=c/1, sentry_key=pub");
}

TEST_F(TelemetryTest, ReleaseNameAndDefaults) {
  EXPECT_EQ(releaseName("", ""), "velmora-cli@dev");
  EXPECT_EQ(releaseName(" ", "none"), "velmora-cli@dev");
  EXPECT_EQ(releaseName("1.2.3", "abc"), "velmora-cli@1.2.3+abc");
  EXPECT_EQ(releaseName("1.2.3", " \t"), "velmora-cli@1.2.3");
  EXPECT_EQ(emptyAs(" v ", "x"), " v ");
  EXPECT_EQ(emptyAs(" ", "x"), "x");

  init({{"VELMORA_SENTRY_DSN", kDSN}}, "", " ", "", "");
  CaptureError(errs::Plain("boom"));
  auto env = sent();
  ASSERT_EQ(env.size(), 1u);
  const json::Value& ev = env[0].event;
  EXPECT_EQ(ev.find("release")->str(), "velmora-cli@dev");
  EXPECT_EQ(tag(ev, "version"), "dev");
  EXPECT_EQ(tag(ev, "commit"), "none");
  EXPECT_EQ(tag(ev, "build_date"), "unknown");
}

TEST_F(TelemetryTest, WhichErrorsAreReported) {
  auto api = [](std::string msg, errs::Err cause = nullptr) { return errs::Wrap(errs::KindAPI, std::move(msg), cause); };
  struct Case {
    const char* name;
    errs::Err err;
    bool reported;
    const char* kind;
  };
  const Case cases[] = {
      {"plain", errs::Plain("unknown command \"x\" for \"velmora\""), true, "unknown"},
      {"generic", errs::New(errs::KindGeneric, "disk full"), true, "generic"},
      {"odd kind", errs::New(7, "odd"), true, "generic"},
      {"user input", errs::New(errs::KindUserInput, "bad flag"), false, "user_input"},
      {"auth", errs::New(errs::KindAuth, "Session expired."), false, "auth"},
      {"shared auth, wrapped", errs::Wrapf("calling", errs::ErrNotAuthenticated()), false, "auth"},
      {"api 502", api("Request failed (HTTP 502): bad gateway"), true, "api"},
      {"api 404", api("Request failed (HTTP 404): not found"), false, "api"},
      {"api unreachable", api("Cannot reach the service"), true, "api"},
      {"api undecodable", api("Failed to decode response: eof"), true, "api"},
      {"api undecodable, dotted capital I", api("FA\xc4\xb0LED TO DECODE RESPONSE"), true, "api"},
      {"api message from cause", api("", errs::Plain("Token request failed (HTTP 500): oops")), true, "api"},
      {"api, record inside a wrap", errs::Wrapf("ctx", api("HTTP 503")), true, "api"},
      {"api 400", api("Token request failed (HTTP 400): invalid_request"), false, "api"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shouldSkip(c.err), !c.reported) << c.name;
    EXPECT_EQ(errorKind(c.err), c.kind) << c.name;
  }

  init({{"VELMORA_SENTRY_DSN", kDSN}});
  size_t want = 0;
  for (const auto& c : cases) {
    CaptureError(c.err);
    if (c.reported) ++want;
    auto env = sent();
    ASSERT_EQ(env.size(), want) << c.name;
    if (!c.reported) continue;
    const json::Value& ev = env.back().event;
    EXPECT_EQ(firstException(ev).find("value")->str(), std::string("CLI ") + c.kind + " error") << c.name;
    EXPECT_EQ(tag(ev, "error_kind"), c.kind) << c.name;
    EXPECT_EQ(tag(ev, "exit_code"), std::to_string(errs::ExitCode(c.err))) << c.name;
    // Not a word of the error itself leaves.
    const std::string& payload = env.back().payload;
    for (const char* secret : {"disk full", "bad gateway", "unknown command", "oops", "Cannot", "eof", "ctx"}) {
      EXPECT_EQ(payload.find(secret), std::string::npos) << c.name << ": " << secret;
    }
  }
  CaptureError(nullptr);
  EXPECT_EQ(sent().size(), want);
}

TEST_F(TelemetryTest, ReportedErrorCarriesScopeContextAndFingerprint) {
  init({{"VELMORA_SENTRY_DSN", kDSN}});
  SetCommandName("  generate create ");
  SetTag("job_type", " image-gen.fast_1 ");
  SetTag("workflow_name", "   ");  // blank: not set
  SetTag("", "x");
  AddHTTPBreadcrumb("POST", "https://api.example/v1/jobs?token=secret");
  AddHTTPBreadcrumb("get", "https://api.example/v1/jobs/1");
  SetLastHTTP("get", "https://api.example/v1/jobs/1?token=secret", 502, 1999999us);
  auto err = errs::New(errs::KindAPI, "Request failed (HTTP 502) for /home/alice/file.png");
  err->Hint = "Try: velmora generate create --prompt 'my secret prompt'";
  CaptureError(err);

  auto reqs = transport->requests();
  ASSERT_EQ(reqs.size(), 1u);
  const testsupport::RecordedRequest& req = reqs[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.url, "https://ingest.example:8443/prefix/api/42/envelope/");
  EXPECT_EQ(req.header("Content-Type"), "application/x-sentry-envelope");
  EXPECT_EQ(req.header("X-Sentry-Auth"),
            "Sentry sentry_version=7, sentry_client=velmora.cli/1.2.3, sentry_key=pub");
  for (const char* secret : {"secret", "/home/alice", "file.png", "Request failed", "api.example"}) {
    EXPECT_EQ(req.body.find(secret), std::string::npos) << secret;
  }

  Envelope env = parseEnvelope(req.body);
  const json::Value& ev = env.event;
  EXPECT_EQ(env.item.find("type")->str(), "event");
  EXPECT_EQ(env.header.find("event_id")->str(), ev.find("event_id")->str());
  EXPECT_EQ(ev.find("event_id")->str().size(), 32u);
  EXPECT_EQ(env.header.find("dsn")->str(), kDSN);
  EXPECT_TRUE(env.header.find("sent_at")->str().ends_with("Z"));

  EXPECT_EQ(ev.find("level")->str(), "error");
  EXPECT_EQ(ev.find("platform")->str(), "native");
  EXPECT_EQ(ev.find("environment")->str(), "production");
  EXPECT_EQ(ev.find("server_name")->str(), "cli-client");
  EXPECT_EQ(ev.find("release")->str(), "velmora-cli@1.2.3+abc");
  const std::map<std::string, std::string> wantTags = {
      {"component", "cli"}, {"version", "1.2.3"},       {"commit", "abc"},       {"build_date", "2026-01-02T03:04:05Z"},
      {"os", "linux"},      {"arch", "amd64"},          {"error_kind", "api"},   {"exit_code", "3"},
      {"command", "generate create"},                   {"http_status", "502"},  {"job_type", "image-gen.fast_1"},
  };
  std::map<std::string, std::string> gotTags;
  for (const auto& m : ev.find("tags")->members()) gotTags[m.key] = m.value.str();
  EXPECT_EQ(gotTags, wantTags);
  EXPECT_EQ(*ev.find("fingerprint"), *json::Parse(R"(["cli","api","generate create","502"])"));
  EXPECT_EQ(*ev.find("contexts"),
            *json::Parse(R"({"last_http":{"method":"OTHER","status_code":502,"duration_ms":1999}})"));
  EXPECT_EQ(*ev.find("breadcrumbs")->find("values")->items()[1].find("data"), *json::Parse(R"({"method":"OTHER"})"));
  EXPECT_EQ(ev.find("breadcrumbs")->find("values")->items()[0].find("message")->str(), "POST");

  const json::Value& ex = firstException(ev);
  EXPECT_EQ(ex.find("value")->str(), "CLI api error");
  // The captured error is a plain one holding only the fixed text.
  EXPECT_EQ(ex.find("type")->str(), "velmora::errs::PlainError");
  // The stack of the capture, outermost first, ends in the test body.
  const auto& frames = ex.find("stacktrace")->find("frames")->items();
  ASSERT_FALSE(frames.empty());
  bool sawTest = false;
  for (const auto& f : frames) {
    if (const json::Value* fn = f.find("function"); fn && fn->str().find("ReportedErrorCarries") != std::string::npos) {
      sawTest = true;
      EXPECT_TRUE(f.find("in_app")->asBool());
    }
    if (const json::Value* fn = f.find("function")) {
      EXPECT_FALSE(fn->str().starts_with("velmora::telemetry::")) << fn->str();
    }
  }
  EXPECT_TRUE(sawTest) << env.payload;
}

TEST_F(TelemetryTest, StatusComesFromTheRecordFirstThenTheLastExchange) {
  init({{"VELMORA_SENTRY_DSN", kDSN}});
  struct Case {
    const char* name;
    int recordStatus;
    std::optional<int> exchangeStatus;
    const char* httpStatusTag;
    const char* lastFingerprint;
  };
  const Case cases[] = {
      {"record wins", 503, 500, "503", "503"},
      {"exchange fills in", 0, 500, "500", "500"},
      {"no status at all", 0, std::nullopt, "<absent>", ""},
      {"exchange without a reply", 0, 0, "<absent>", ""},
      {"out-of-range exchange", 0, 600, "600", "600"},
  };
  for (const auto& c : cases) {
    SetCommandName("auth token");  // also forgets the previous exchange
    if (c.exchangeStatus) SetLastHTTP("POST", "u", *c.exchangeStatus, 5ms);
    auto err = errs::New(errs::KindGeneric, "x");
    err->HTTPStatus = c.recordStatus;
    CaptureError(err);
    const json::Value ev = sent().back().event;
    EXPECT_EQ(tag(ev, "http_status"), c.httpStatusTag) << c.name;
    EXPECT_EQ(ev.find("fingerprint")->items()[3].str(), c.lastFingerprint) << c.name;
    const json::Value* ctx = ev.find("contexts");
    EXPECT_EQ(ctx != nullptr, c.exchangeStatus.has_value()) << c.name;
    if (ctx && *c.exchangeStatus == 600) {
      EXPECT_EQ(*ctx, *json::Parse(R"({"last_http":{"method":"POST","duration_ms":5}})")) << c.name;
    }
  }
}

TEST_F(TelemetryTest, OffMeansNothingIsRecordedOrSent) {
  init({{"VELMORA_SENTRY_DSN", kDSN}, {"DO_NOT_TRACK", "true"}});
  SetCommandName("auth token");
  SetTag("job_type", "x");
  AddHTTPBreadcrumb("GET", "u");
  SetLastHTTP("GET", "u", 500, 1ms);
  CaptureError(errs::Plain("boom"));
  try {
    throw std::runtime_error("fault");
  } catch (...) {
    RecoverPanic();
  }
  Flush(0ms);
  EXPECT_TRUE(transport->requests().empty());
}

TEST_F(TelemetryTest, FaultIsReportedAsFatalWithoutDetails) {
  init({{"VELMORA_SENTRY_DSN", kDSN}});
  SetCommandName("generate create");
  RecoverPanic();  // no fault in flight: nothing
  EXPECT_TRUE(transport->requests().empty());
  try {
    throw std::runtime_error("could not open /home/alice/private.txt");
  } catch (...) {
    RecoverPanic();
  }
  auto env = sent();
  ASSERT_EQ(env.size(), 1u);
  const json::Value& ev = env[0].event;
  EXPECT_EQ(ev.find("level")->str(), "fatal");
  EXPECT_EQ(ev.find("fingerprint"), nullptr);
  EXPECT_EQ(tag(ev, "error_kind"), "<absent>");
  EXPECT_EQ(tag(ev, "command"), "generate create");
  const json::Value& ex = firstException(ev);
  EXPECT_EQ(ex.find("type")->str(), "std::runtime_error");
  EXPECT_EQ(ex.find("value")->str(), "CLI error details omitted");
  EXPECT_EQ(*ex.find("mechanism"), *json::Parse(R"({"type":"generic","handled":false})"));
  const auto& threads = ev.find("threads")->find("values")->items();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_TRUE(threads[0].find("crashed")->asBool());
  EXPECT_EQ(threads[0].find("name"), nullptr);
  EXPECT_EQ(env[0].payload.find("private.txt"), std::string::npos);
  EXPECT_EQ(env[0].payload.find("alice"), std::string::npos);

  // Something that is not a standard exception is named by its type.
  try {
    throw 42;
  } catch (...) {
    RecoverPanic();
  }
  EXPECT_EQ(firstException(sent().back().event).find("type")->str(), "int");
}

TEST_F(TelemetryTest, FailedSendIsSilent) {
  transport->fail("*", "*", http::FailureKind::Connect, "connection refused");
  init({{"VELMORA_SENTRY_DSN", kDSN}});
  CaptureError(errs::Plain("boom"));
  Flush();
  EXPECT_EQ(transport->requests().size(), 1u);
}

TEST_F(TelemetryTest, FlushWaitsForSendsInProgressButNotLonger) {
  init({{"VELMORA_SENTRY_DSN", kDSN}});
  transport->hold(true);
  std::thread capturer([] { CaptureError(errs::Plain("boom")); });
  ASSERT_TRUE(transport->wait_for_requests(1));

  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(sentry::CurrentHub().Flush(150ms));
  auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, 150ms);
  EXPECT_LT(waited, 2s);

  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    transport->hold(false);
  });
  EXPECT_TRUE(sentry::CurrentHub().Flush(5s));
  capturer.join();
  releaser.join();
  EXPECT_TRUE(sentry::CurrentHub().Flush(0ms));
}

TEST_F(TelemetryTest, BreadcrumbsKeepTheNewestHundred) {
  init({{"VELMORA_SENTRY_DSN", kDSN}});
  for (int i = 0; i < 105; ++i) AddHTTPBreadcrumb(i < 5 ? "DELETE" : "GET", "u");
  CaptureError(errs::Plain("boom"));
  const json::Value event = sent().back().event;
  const auto& crumbs = event.find("breadcrumbs")->find("values")->items();
  ASSERT_EQ(crumbs.size(), 100u);
  EXPECT_EQ(crumbs.front().find("message")->str(), "GET");
}

TEST(TelemetryEnvelope, LengthCountsTheEventBytes) {
  auto dsn = sentry::ParseDSN("http://k@h/1");
  ASSERT_TRUE(dsn.has_value());
  const std::string event = R"({"message":"h\u00e9llo \u2028"})" "\xc3\xa9";
  const auto at = sentry::Clock::time_point(std::chrono::milliseconds(1767323045123));
  const std::string body = sentry::EncodeEnvelope("abc", event, *dsn, at, "velmora.cli", "dev");
  EXPECT_EQ(body, std::string(R"({"event_id":"abc","sent_at":"2026-01-02T03:04:05.123Z","dsn":"http://k@h/1",)"
                              R"("sdk":{"name":"velmora.cli","version":"dev"}})") +
                      "\n" + R"({"type":"event","length":)" + std::to_string(event.size()) + "}\n" + event + "\n");
}

}  // namespace
}  // namespace velmora::telemetry_test
