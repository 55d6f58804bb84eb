/*
 * Exercises the update check from the single policy request up to the whole prompt, without a real
 * service, terminal or package manager. A memory transport plays the service and counts requests,
 * temporary directories hold the cache file and stub programs, and a pipe supplies the typed
 * answer. Time is passed in as a plain number, so expiry and prompt intervals are tested to the
 * second without waiting. The later tests join these pieces in one fixture that calls maybePrompt,
 * and judge it by the request count, the text on the error stream, the stubs' log and the saved
 * cache record.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include "internal/http/context.hpp"
#include "internal/http/http.hpp"
#include "internal/update/internal.hpp"
#include "tests/support/memory_transport.hpp"
#include "tests/support/process.hpp"

namespace velmora::update {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Leaves the fraction and the offset at 0. Time equality compares both, so a record read back from
// the file can be matched exactly.
Time at(std::int64_t unix) {
  Time t;
  t.unix = unix;
  return t;
}

using Transport = std::unique_ptr<testsupport::MemoryTransport>;

// The policy endpoint answering every request with one reply.
Transport answering(int status, std::string body) {
  auto t = std::make_unique<testsupport::MemoryTransport>();
  t->on("GET", "*", testsupport::Reply::Json(status, std::move(body)));
  return t;
}

// Each attempt fails as a refused connection, yet still shows in request_count, so a test can tell
// a failed request from none.
Transport unreachable() {
  auto t = std::make_unique<testsupport::MemoryTransport>();
  t->fail("*", "*", http::FailureKind::Connect, "refused");
  return t;
}

// A ttl of 0 makes the cached record stale as soon as time moves on or is asked again, so each run
// reaches the service. The latest version 1.10.0 is above 1.2.3 by number but below it as text.
const char* kOptional =
    R"({"update_available":true,"latest_version":"1.10.0","minimum_supported_version":"1.0.0",)"
    R"("severity":"optional","ttl_seconds":0,"prompt_interval_seconds":3600})";

TEST(FetchPolicy, RequestShape) {
  // The query is decoded and encoded again, so "b%20c" comes out as "b+c" and the keys are in
  // sorted order. The last case shows the running version replacing one already in the URL.
  struct {
    const char* api;
    const char* method;
    const char* url;
  } cases[] = {
      {"http://127.0.0.1:9/qel", "npm", "http://127.0.0.1:9/qel/v1/cli/update?install_method=npm&version=1.2.3"},
      {"http://127.0.0.1:9/qel///", "", "http://127.0.0.1:9/qel/v1/cli/update?version=1.2.3"},
      {"https://api.example.invalid/qel?z=1&a=b%20c", "unknown",
       "https://api.example.invalid/qel/v1/cli/update?a=b+c&install_method=unknown&version=1.2.3&z=1"},
      {"https://api.example.invalid?version=9", "", "https://api.example.invalid/v1/cli/update?version=1.2.3"},
  };
  for (const auto& c : cases) {
    auto t = answering(200, kOptional);
    ASSERT_TRUE(fetchPolicy(c.api, "1.2.3", c.method, http::Context(), t.get())) << c.api;
    ASSERT_EQ(t->request_count(), 1u);
    const testsupport::RecordedRequest r = t->requests()[0];
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.url, c.url);
    // The user agent is the one header set; nothing else about the user or machine goes out in the
    // headers.
    EXPECT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.header("User-Agent"), "vl-cli/1.2.3");
    EXPECT_TRUE(r.body.empty());
  }
  auto t = answering(200, kOptional);
  // An address that does not parse fails before the transport is used, hence the count of 0 below.
  EXPECT_FALSE(fetchPolicy("http://[::1", "1.2.3", "", http::Context(), t.get()));
  EXPECT_EQ(t->request_count(), 0u);
}

TEST(FetchPolicy, RepliesAndTheirPolicies) {
  struct {
    int status;
    std::string body;
    // nullopt means the fetch must fail; otherwise the policy must match in all its fields,
    // including defaults for keys the reply leaves out.
    std::optional<Policy> want;
  } cases[] = {
      {200, kOptional, Policy{true, "1.10.0", "1.0.0", "optional", 0, 3600}},
      {201, R"({"Update_Available":true,"LATEST_VERSION":"2.0.0","severity":"required"} trailing)",
       Policy{true, "2.0.0", "", "required", 0, 0}},
      {200, R"({"severity":"critical","ttl_seconds":-5,"prompt_interval_seconds":-1})",
       Policy{false, "", "", "optional", 0, 0}},
      {200, R"({"severity":"Required"})", Policy{false, "", "", "optional", 0, 0}},
      {200, R"({"unknown":{"x":[1]},"ttl_seconds":86400,"severity":"recommended"})",
       Policy{false, "", "", "recommended", 86400, 0}},
      {200, "null", Policy{false, "", "", "optional", 0, 0}},
      {300, kOptional, std::nullopt},
      {404, kOptional, std::nullopt},
      {503, kOptional, std::nullopt},
      {200, "", std::nullopt},
      {200, "<html>", std::nullopt},
      {200, R"({"update_available":"yes"})", std::nullopt},
      {200, R"({"ttl_seconds":1.5})", std::nullopt},
      {200, R"({"ttl_seconds":99999999999999999999})", std::nullopt},
      {200, R"(["not an object"])", std::nullopt},
      {200, R"({"latest_version":"1.3.0")", std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = answering(c.status, c.body);
    auto got = fetchPolicy("http://127.0.0.1:9", "1.2.3", "npm", http::Context(), t.get());
    // Has to be an ASSERT: the comparison below dereferences want, which is empty for the failing
    // cases.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.status << " " << c.body;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.body;
    }
  }
  auto t = unreachable();
  EXPECT_FALSE(fetchPolicy("http://127.0.0.1:9", "1.2.3", "npm", http::Context(), t.get()));
}

// A temporary configuration directory and the cache file in it.
struct Home {
  // Must stay the first member, because the initializers of env and path read it.
  TempDir dir;
  env::Env env{{"XDG_CONFIG_HOME", dir.path()}};
  std::string path = dir / "velmora/update.json";
};

// The steps build on one another: they share the cache file and the request count of t, so moving
// or removing one changes what the later ones expect.
TEST(CurrentPolicy, CacheLifecycle) {
  Home h;
  const Time t0 = at(1'800'000'000);
  const char* api = "http://127.0.0.1:9";
  const std::string daily =
      R"({"update_available":true,"latest_version":"1.3.0","severity":"optional","ttl_seconds":86400,"prompt_interval_seconds":3600})";

  // Absent: fetched and written with a zero prompt time.
  auto t = answering(200, daily);
  auto got = currentPolicy(api, "1.2.3", "npm", t0, h.env, http::Context(), t.get());
  ASSERT_TRUE(got);
  EXPECT_EQ(t->request_count(), 1u);
  EXPECT_EQ(got->cache.LastCheckedAt, t0);
  EXPECT_TRUE(got->cache.LastPromptedAt.IsZero());
  // Reads the file back, which shows that nothing in the record is lost between encoding and
  // decoding.
  EXPECT_EQ(*loadCache(h.env), got->cache);

  // Fresh for a day: no request.
  CacheFile prompted = got->cache;
  // Saved by hand, as currentPolicy itself does not record prompts; the steps below follow what
  // happens to this value.
  prompted.LastPromptedAt = at(t0.unix + 10);
  ASSERT_EQ(saveCache(h.env, prompted), nullptr);
  // Exactly 86400 seconds after the check the record is still fresh, so the count stays at 1. It
  // goes stale one second later, as the next step shows.
  got = currentPolicy(api, "1.2.3", "npm", at(t0.unix + 86400), h.env, http::Context(), t.get());
  ASSERT_TRUE(got);
  EXPECT_EQ(t->request_count(), 1u);
  EXPECT_EQ(got->cache, prompted);
  EXPECT_EQ(got->policy.LatestVersion, "1.3.0");

  // Expired and the service unreachable: the stale policy, the file untouched.
  const std::string before = ReadFile(h.path);
  auto down = unreachable();
  got = currentPolicy(api, "1.2.3", "npm", at(t0.unix + 86401), h.env, http::Context(), down.get());
  ASSERT_TRUE(got);
  // Proves that the service was tried before the stale record was used.
  EXPECT_EQ(down->request_count(), 1u);
  EXPECT_EQ(got->cache, prompted);
  EXPECT_EQ(ReadFile(h.path), before);

  // Expired, same latest version: the prompt time is kept.
  got = currentPolicy(api, "1.2.3", "npm", at(t0.unix + 90000), h.env, http::Context(), t.get());
  ASSERT_TRUE(got);
  EXPECT_EQ(t->request_count(), 2u);
  EXPECT_EQ(got->cache.LastCheckedAt, at(t0.unix + 90000));
  EXPECT_EQ(got->cache.LastPromptedAt, prompted.LastPromptedAt);

  // A new latest version clears it.
  auto newer = answering(
      200, R"({"update_available":true,"latest_version":"1.3.1","severity":"optional","ttl_seconds":86400})");
  // The last successful check was at t0+90000, so the record expired after t0+176400 and this call
  // fetches again.
  got = currentPolicy(api, "1.2.3", "npm", at(t0.unix + 200000), h.env, http::Context(), newer.get());
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->cache.LastPromptedAt.IsZero());
  EXPECT_EQ(loadCache(h.env)->LatestVersion, "1.3.1");

  // ttl 0: asked every time.
  auto zero = answering(200, kOptional);
  // The clock stands still over the three calls; with a ttl of 0 a record is stale even at the
  // second it was written.
  for (int i = 0; i < 3; ++i) currentPolicy(api, "1.2.3", "npm", at(t0.unix + 300000), h.env, http::Context(), zero.get());
  EXPECT_EQ(zero->request_count(), 3u);

  // A damaged file counts as absent; without a cache a failed fetch gives nothing.
  WriteFile(h.path, "{\"latest_version\": \"1.3");
  auto down2 = unreachable();
  EXPECT_FALSE(currentPolicy(api, "1.2.3", "npm", t0, h.env, http::Context(), down2.get()));
  // The damaged text is left as it was, because the file is written only after a successful fetch.
  EXPECT_EQ(ReadFile(h.path), "{\"latest_version\": \"1.3");
  auto bad = answering(500, "{}");
  EXPECT_FALSE(currentPolicy(api, "1.2.3", "npm", t0, h.env, http::Context(), bad.get()));
}

TEST(CurrentPolicy, UnknownSeverityIsStoredAsOptional) {
  Home h;
  auto t = answering(200, R"({"update_available":true,"latest_version":"2.0.0","severity":"critical"})");
  ASSERT_TRUE(currentPolicy("http://127.0.0.1:9", "1.2.3", "", at(1'800'000'000), h.env, http::Context(), t.get()));
  // Looks at the raw file to show that the severity was replaced before saving. The space after
  // the colon ties this check to the layout of the written file.
  EXPECT_NE(ReadFile(h.path).find("\"severity\": \"optional\""), std::string::npos);
}

// A pipe holding the given input, read end returned.
struct Input {
  // Stays -1 if no pipe could be made, and the destructor then closes nothing.
  int fd = -1;
  explicit Input(const std::string& text) {
    // The whole text is written before anyone reads, so it must fit in the pipe's buffer, or the
    // write would block for good.
    int p[2];
    if (pipe(p) != 0) return;
    (void)!write(p[1], text.data(), text.size());
    // Without this the reader would wait for more instead of seeing the end of input, and the
    // cases with no newline would hang.
    close(p[1]);
    fd = p[0];
  }
  ~Input() {
    if (fd >= 0) close(fd);
  }
};

TEST(Confirm, Answers) {
  // A "y" with no newline is a no, as the input ended before the line was complete. The 5000
  // spaces exceed the 4096-byte buffer, so that newline arrives in a later read.
  struct {
    std::string input;
    bool yes;
  } cases[] = {
      {"y\n", true},         {"Y\n", true},       {"yes\n", true},        {"  yes \t\r\n", true},
      {"YES\n", true},       {"y\nmore\n", true}, {"yep\n", false},       {"\n", false},
      {"n\n", false},        {"no\n", false},     {"y", false},           {"", false},
      {"ye s\n", false},     {"yes yes\n", false}, {"\xe3\x80\x80YES\xc2\xa0\n", true},
      {"y" + std::string(5000, ' ') + "\n", true},  // a line longer than one read
  };
  for (const auto& c : cases) {
    Input in(c.input);
    std::ostringstream err;
    EXPECT_EQ(confirmUpdate(err, in.fd), c.yes) << c.input.substr(0, 20);
    // The question is written once, however many reads the answer takes.
    EXPECT_EQ(err.str(), "Proceed? [y/N] ");
  }
  std::ostringstream err;
  EXPECT_FALSE(confirmUpdate(err, -1));  // a read failure is a no
}

TEST(Prompt, Texts) {
  // An npm install has a command to run, so its prompt ends in a blank line; a manual one shows an
  // address, has no commands and ends without it.
  const UpdateCommand npm = CommandForInstall("npm", "");
  const UpdateCommand manual = CommandForInstall("manual", "");
  std::ostringstream a, b, c;
  printUpdatePrompt(a, "1.2.3", Policy{true, "1.10.0", "1.0.0", "optional", 0, 0}, npm);
  EXPECT_EQ(a.str(),
            "\nA new Velmora CLI is available: 1.2.3 -> 1.10.0\n"
            "\nUpdate now with:\n  npm install -g @velmora/cli@latest\n\n");
  printUpdatePrompt(b, "1.2.3", Policy{true, "2.0.0", "1.5.0", "required", 0, 0}, manual);
  EXPECT_EQ(b.str(),
            "\nThis Velmora CLI version is below the minimum supported version.\n"
            "Current: 1.2.3\nRequired: 1.5.0 or newer\nLatest: 2.0.0\n"
            "\nUpdate now with:\n  https://velmora.invalid/cli\n");
  // The version strings carry an escape sequence, a newline and a right-to-left override. The
  // checks below expect them spelled out as visible escapes on one line.
  printUpdatePrompt(c, "1.2.3", Policy{true, "2.0.0\x1b]0;x\a", "1.5\n\xe2\x80\xae", "required", 0, 0}, manual);
  EXPECT_NE(c.str().find("Required: 1.5\\n\\u202e or newer\n"), std::string::npos) << c.str();
  EXPECT_NE(c.str().find("Latest: 2.0.0\\x1b]0;x\\a\n"), std::string::npos) << c.str();
}

// Stub programs that log their arguments, in a directory used as PATH.
struct Stubs {
  // Declared before log and path, whose initializers use it.
  TempDir dir;
  std::string log = dir / "log";
  std::string path = dir / "bin";
  void add(const std::string& name, int exitCode = 0) {
    // Each stub appends its name and arguments to one shared log. "$*" joins the arguments with
    // spaces, so {"npm", "a b", "c"} is logged as "npm a b c".
    WriteFile(dir / ("bin/" + name),
              "#!/bin/sh\necho \"" + name + " $*\" >> '" + log + "'\nexit " + std::to_string(exitCode) + "\n", 0755);
  }
  // The log grows over the life of the fixture, so expectations list earlier runs too; it reads as
  // empty while nothing has run.
  std::string ran() const { return ReadFile(log); }
};

TEST(RunUpdate, StopsAtTheFirstFailure) {
  Stubs s;
  // The first brew command fails, so the log must hold that single call.
  s.add("brew", 1);
  s.add("npm");
  std::ostringstream err;
  runUpdate(err, CommandForInstall("brew", ""), s.path);
  EXPECT_EQ(s.ran(), "brew update\n");
  EXPECT_EQ(err.str(), "Update failed: exit status 1\n");

  std::ostringstream err2;
  // The empty word list is skipped rather than treated as a failure, and the two commands after it
  // both run.
  runUpdate(err2, UpdateCommand{"x", {{}, {"npm", "a b", "c"}, {"npm", "again"}}}, s.path);
  EXPECT_EQ(s.ran(), "brew update\nnpm a b c\nnpm again\n");
  EXPECT_EQ(err2.str(), "");

  std::ostringstream err3;
  // A program that cannot be found stops the sequence like a failed one, so the npm entry after it
  // leaves no trace in the log.
  runUpdate(err3, UpdateCommand{"x", {{"no-such-program-here"}, {"npm"}}}, s.path);
  EXPECT_EQ(err3.str(), "Update failed: exec: \"no-such-program-here\": executable file not found in $PATH\n");
  EXPECT_EQ(s.ran(), "brew update\nnpm a b c\nnpm again\n");

  // The script sends itself SIGTERM, so the wait reports a signal instead of an exit status.
  WriteFile(s.dir / "bin/killed", "#!/bin/sh\nkill -TERM $$\n", 0755);
  std::ostringstream err4;
  // A name with a slash bypasses the search, so the empty search path does no harm here.
  runUpdate(err4, UpdateCommand{"x", {{s.dir / "bin/killed"}}}, "");
  // rfind at position 0 tests for a prefix; the signal's description after it differs between
  // systems.
  EXPECT_EQ(err4.str().rfind("Update failed: signal: ", 0), 0u) << err4.str();
}

TEST(RunUpdate, LookPath) {
  Stubs s;
  s.add("npm");
  WriteFile(s.dir / "bin/plain", "not executable", 0644);
  WriteFile(s.dir / "other/npm", "#!/bin/sh\n", 0755);
  // Both directories hold an executable npm, and the one listed first wins.
  EXPECT_EQ(*lookPath("npm", s.path + ":" + (s.dir / "other")), s.dir / "bin/npm");
  // The double colon is an empty entry, meaning the working directory. It holds no npm here, so
  // the search goes on to the next entry.
  EXPECT_EQ(*lookPath("npm", "/nonexistent::" + (s.dir / "other") + ":" + s.path), s.dir / "other/npm");
  EXPECT_FALSE(lookPath("plain", s.path));
  EXPECT_FALSE(lookPath("bin", s.dir.path()));  // a directory
  EXPECT_EQ(*lookPath(s.dir / "bin/npm", ""), s.dir / "bin/npm");
  // The file exists but has mode 0644, which is reported as a permission error instead of as not
  // found.
  EXPECT_EQ(lookPath(s.dir / "bin/plain", "").error()->text(),
            "exec: \"" + (s.dir / "bin/plain") + "\": Permission denied");
  EXPECT_FALSE(lookPath("", s.path));
  // Neither an empty search path nor an empty entry finds programs in the working directory.
  const std::string cwd = std::filesystem::current_path();
  // The working directory now holds an npm, so these two lookups would find it if they accepted
  // it. The setting belongs to the whole process and is restored below, which is why the checks
  // between use EXPECT and do not leave early.
  std::filesystem::current_path(s.dir / "bin");
  EXPECT_EQ(lookPath("npm", "").error()->text(), "exec: \"npm\": executable file not found in $PATH");
  EXPECT_EQ(lookPath("npm", "/nonexistent:").error()->text(),
            "exec: \"npm\": cannot run executable found relative to current directory");
  std::filesystem::current_path(cwd);
}

// The whole check in-process: fake service, temporary configuration
// directory, stub package managers, answers from a pipe.
struct Check {
  Home home;
  Stubs stubs;
  // Turned into an environment at each run, so a test may change variables between runs.
  std::map<std::string, std::string> vars;
  // Collects the text of successive runs; a test that looks at one run alone clears it first.
  std::ostringstream err;
  Time now = at(1'800'000'000);
  bool stdinTerminal = true, stderrTerminal = true;

  Check() {
    vars["XDG_CONFIG_HOME"] = home.dir.path();
    // The search path holds the stubs alone, so a "y" cannot start a package manager of the
    // machine running the tests.
    vars["PATH"] = stubs.path;
    // Fixes the install method, so the result does not depend on where the test program lies.
    vars["VELMORA_INSTALL_METHOD"] = "npm";
    stubs.add("npm");
    stubs.add("brew");
  }
  void run(testsupport::MemoryTransport& t, const std::string& answer, std::string_view version = "1.2.3", bool json = false) {
    // A new pipe for each run, closed again when the run returns, so an unread answer does not
    // carry over to the next one.
    Input in(answer);
    Runtime rt;
    rt.env = testsupport::EnvOf(vars);
    rt.now = now;
    rt.stdinTerminal = stdinTerminal;
    rt.stderrTerminal = stderrTerminal;
    rt.stdinFd = in.fd;
    rt.err = &err;
    rt.transport = &t;
    // Empty paths keep the test program's own location out of install detection.
    rt.exe = [](const env::Env&) { return ExePaths{}; };
    maybePrompt("http://127.0.0.1:9/qel", version, json, rt);
  }
};

TEST(MaybePrompt, SkipsWithoutAsking) {
  struct Case {
    const char* name;
    std::function<void(Check&)> setup;
    // The defaults let a case name only what it changes; all else is set up so that a prompt would
    // appear.
    std::string version = "1.2.3";
    bool json = false;
  } cases[] = {
      {"json", [](Check&) {}, "1.2.3", true},
      {"CI", [](Check& c) { c.vars["CI"] = "1"; }},
      {"CI=false", [](Check& c) { c.vars["CI"] = "false"; }},
      {"opt-out", [](Check& c) { c.vars["VELMORA_NO_UPDATE_CHECK"] = "0"; }},
      {"stdin", [](Check& c) { c.stdinTerminal = false; }},
      {"stderr", [](Check& c) { c.stderrTerminal = false; }},
      {"dev", [](Check&) {}, "dev"},
      {"empty version", [](Check&) {}, ""},
      {"not a version", [](Check&) {}, "nightly"},
  };
  for (const auto& c : cases) {
    Check chk;
    c.setup(chk);
    // The service offers a newer version and the answer is "y", so silence can come only from the
    // skip rule under test.
    auto t = answering(200, kOptional);
    chk.run(*t, "y\n", c.version, c.json);
    EXPECT_EQ(t->request_count(), 0u) << c.name;
    EXPECT_EQ(chk.err.str(), "") << c.name;
    EXPECT_EQ(chk.stubs.ran(), "") << c.name;
  }
}

TEST(MaybePrompt, PromptsAnswersAndRecordsThePrompt) {
  Check chk;
  auto t = answering(200, kOptional);
  chk.run(*t, "y\n");
  ASSERT_EQ(t->request_count(), 1u);
  // The address, the install method from the environment and the version all reach the request
  // through maybePrompt.
  EXPECT_EQ(t->requests()[0].url, "http://127.0.0.1:9/qel/v1/cli/update?install_method=npm&version=1.2.3");
  EXPECT_EQ(chk.err.str(),
            "\nA new Velmora CLI is available: 1.2.3 -> 1.10.0\n"
            "\nUpdate now with:\n  npm install -g @velmora/cli@latest\n\nProceed? [y/N] ");
  EXPECT_EQ(chk.stubs.ran(), "npm install -g @velmora/cli@latest\n");
  auto rec = loadCache(chk.home.env);
  ASSERT_TRUE(rec);
  // The prompt time is the run's own clock value, which the interval checks below count from.
  EXPECT_EQ(rec->LastPromptedAt, chk.now);

  // Inside the interval: asked again (ttl 0) but no prompt.
  chk.err.str("");
  // Exactly 3600 seconds after the prompt is still inside the interval; one second more is past
  // it.
  chk.now = at(chk.now.unix + 3600);
  chk.run(*t, "y\n");
  EXPECT_EQ(t->request_count(), 2u);
  EXPECT_EQ(chk.err.str(), "");
  // Past it: prompted again; a "no" runs nothing but still counts.
  chk.now = at(chk.now.unix + 1);
  chk.run(*t, "\n");
  EXPECT_EQ(chk.err.str().find("A new Velmora CLI is available"), 1u);
  // The same single line as before: the log was not extended by the refused run.
  EXPECT_EQ(chk.stubs.ran(), "npm install -g @velmora/cli@latest\n");
  EXPECT_EQ(loadCache(chk.home.env)->LastPromptedAt, chk.now);
}

TEST(MaybePrompt, NothingToAnnounce) {
  // The severity is "required" throughout, so the interval cannot be what holds the prompt back.
  // The first case fails on the flag, the others because the latest version does not rank above
  // 1.2.3, as with 1.2.3-rc.1.
  struct {
    const char* body;
  } cases[] = {
      {R"({"update_available":false,"latest_version":"9.0.0","severity":"required"})"},
      {R"({"update_available":true,"latest_version":"1.2.3","severity":"required"})"},
      {R"({"update_available":true,"latest_version":"1.2.3-rc.1","severity":"required"})"},
      {R"({"update_available":true,"latest_version":"garbage","severity":"required"})"},
      {R"({"update_available":true,"latest_version":"","severity":"required"})"},
  };
  for (const auto& c : cases) {
    Check chk;
    auto t = answering(200, c.body);
    chk.run(*t, "y\n");
    EXPECT_EQ(t->request_count(), 1u);
    EXPECT_EQ(chk.err.str(), "") << c.body;
    // The fetched record was saved, but no prompt was counted, so a later real update is announced
    // at once.
    EXPECT_TRUE(loadCache(chk.home.env)->LastPromptedAt.IsZero());
  }
}

TEST(MaybePrompt, RequiredEveryRunAndManualAsksNothing) {
  Check chk;
  chk.vars["VELMORA_INSTALL_METHOD"] = "manual";
  auto t = answering(200, R"({"update_available":true,"latest_version":"2.0.0",)"
                                      R"("minimum_supported_version":"1.5.0","severity":"required",)"
                                      R"("ttl_seconds":86400,"prompt_interval_seconds":86400})");
  // The runs are one second apart, well inside both the ttl and the interval of 86400 seconds. The
  // prompt still appears each time because a required update ignores the interval.
  for (int i = 0; i < 3; ++i) {
    chk.err.str("");
    chk.now = at(chk.now.unix + 1);
    chk.run(*t, "y\n");
    EXPECT_EQ(chk.err.str(),
              "\nThis Velmora CLI version is below the minimum supported version.\n"
              "Current: 1.2.3\nRequired: 1.5.0 or newer\nLatest: 2.0.0\n"
              "\nUpdate now with:\n  https://velmora.invalid/cli\n");
  }
  EXPECT_EQ(t->request_count(), 1u);  // the cached policy served the later runs
  // The "y" stays unread, since a manual install has no commands and no question is asked.
  EXPECT_EQ(chk.stubs.ran(), "");
}

TEST(MaybePrompt, ServiceDownWithoutCacheSaysNothing) {
  Check chk;
  auto t = unreachable();
  chk.run(*t, "y\n");
  EXPECT_EQ(t->request_count(), 1u);
  EXPECT_EQ(chk.err.str(), "");
  // A failed fetch with no earlier record writes no file, so the next run starts from nothing
  // again.
  EXPECT_FALSE(loadCache(chk.home.env));
}

}  // namespace
}  // namespace velmora::update
