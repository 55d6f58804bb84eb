// The update check of a release build, run on a pseudo-terminal against the
// fake service, with stub package managers on PATH.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

using namespace std::chrono_literals;

// The latest and minimum versions are pasted between quotes unescaped, so a caller can pass JSON
// escapes and have the program decode them. With the defaults, a time to live of 0 makes the next
// run ask the service again, while the 3600 s interval holds back a second prompt for the same
// version.
std::string policy(const std::string& latest, const std::string& severity = "optional", int ttl = 0,
                   int interval = 3600, const std::string& minimum = "1.0.0") {
  return R"({"update_available":true,"latest_version":")" + latest + R"(","minimum_supported_version":")" + minimum +
         R"(","severity":")" + severity + R"(","ttl_seconds":)" + std::to_string(ttl) +
         R"(,"prompt_interval_seconds":)" + std::to_string(interval) + "}";
}

// A terminal turns each written newline into CR LF. Expected texts here use plain newlines, so
// multi-line matches need the carriage returns dropped first.
std::string withoutCR(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

// One isolated installation: its own home, service, stubs and run options. It is a plain struct
// and not a fixture, so a table test can build a new one for each row and no cache file or stub
// log carries over. home and service are declared first because the constructor body uses both.
struct UpdateCheck {
  TempDir home;
  FakeService service;
  RunOptions opts;
  std::string program = BuiltProgram("velmora-e2e");

  UpdateCheck() {
    opts.env = BaseEnv(home.path());
    // Either of these two variables makes the program skip the check, as the table of skipped
    // cases shows, so both must be gone for a prompt to appear.
    opts.env.erase("VELMORA_NO_UPDATE_CHECK");
    opts.env.erase("CI");
    opts.env["VELMORA_API_URL"] = service.url("/qel/");
    // The stub directory comes first, so npm, brew and sh looked up by name reach the stubs and
    // not the machine's own tools. The stubs themselves start through the absolute /bin/sh and so
    // never call the sh stub.
    opts.env["PATH"] = (home / "stubs") + ":/usr/bin:/bin";
    // The check needs a terminal on both standard input and standard error; with either one a pipe
    // it is skipped.
    opts.tty_stdin = true;
    opts.tty_stderr = true;
    opts.args = {"version"};
    opts.timeout = 20s;
    for (const char* name : {"npm", "brew", "sh"}) stub(name);
  }

  // A stub that logs its name and arguments; "fail" makes that first
  // argument fail.
  void stub(const std::string& name, const std::string& fail = "") {
    // For stub("brew", "update") the script appends "brew update" to stub.log, then exits 1
    // because $1 equals 'update'; with another first argument it exits 0. Logging comes before the
    // failure, so a failed call is recorded too. Mode 0755 lets the program execute it.
    WriteFile(home / ("stubs/" + name),
              "#!/bin/sh\nprintf '%s\\n' \"" + name + " $*\" >> '" + (home / "stub.log") + "'\n" +
                  (fail.empty() ? "" : "[ \"$1\" = '" + fail + "' ] && exit 1\n") + "exit 0\n",
              0755);
  }
  // The log comes into being with the first stub call. Tests compare with "" to show that nothing
  // ran, and so count on an empty result while the file does not exist.
  std::string ran() const { return ReadFile(home / "stub.log"); }

  // Runs the program through a link at rel under the home directory, the way
  // package managers put it on PATH.
  void installAt(const std::string& rel) {
    // Parent directories must exist before the link is made, and create_symlink throws if the link
    // is already there, so use each path once per home. From here on run() starts the link, which
    // lets the program see an install path.
    const std::string link = home / rel;
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    std::filesystem::create_symlink(BuiltProgram("velmora-e2e"), link);
    program = link;
  }

  // A later call replaces the reply, which is how a test moves the service to a newer version
  // between runs.
  void answer(const std::string& body) { service.on("GET", "/qel/v1/cli/update", Reply::Json(200, body)); }

  RunResult run(const std::string& input = "") {
    opts.input = input;
    return RunProgram(program, opts);
  }
};

constexpr const char* kVersionLine = "velmora 1.2.3 (0123456789abcdef0123456789abcdef01234567) built 2026-01-02T03:04:05Z\n";

TEST(UpdateCheck, NpmInstallPromptsAndUpgradesOnYes) {
  UpdateCheck u;
  u.installAt("npm/bin/velmora");
  // The record lies beside the link, in the directory the program was started from. It is what
  // turns into install_method=npm in the request's query.
  WriteFile(u.home / "npm/bin/install.json", R"({"install_method": "npm", "package_manager": "npm"})");
  u.answer(policy("1.3.0"));

  auto r = u.run("y\n");
  EXPECT_EQ(r.exit_code, 0) << r.tty;
  EXPECT_EQ(r.out, kVersionLine);
  EXPECT_NE(withoutCR(r.tty).find("\nA new Velmora CLI is available: 1.2.3 -> 1.3.0\n"
                                  "\nUpdate now with:\n  npm install -g @velmora/cli@latest\n\nProceed? [y/N] "),
            std::string::npos)
      << r.tty;
  EXPECT_EQ(u.ran(), "npm install -g @velmora/cli@latest\n");

  auto reqs = u.service.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].path, "/qel/v1/cli/update");
  EXPECT_EQ(reqs[0].query, "install_method=npm&version=1.2.3");
  EXPECT_EQ(reqs[0].header("User-Agent").value_or(""), "vl-cli/1.2.3");
  EXPECT_FALSE(reqs[0].has_header("Authorization"));

  // The cache file: owner-only, the record's keys, the prompt recorded.
  const std::string cache = u.home / ".config/velmora/update.json";
  struct stat st {};
  ASSERT_EQ(stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = ReadFile(cache);
  // Keys must appear in exactly this order: each one has to start after the one before. The
  // pattern includes the newline and two-space indent, so it matches a key of the outer object and
  // not the same word inside a value.
  size_t last = 0;
  for (const char* key : {"last_checked_at", "last_prompted_at", "update_available", "latest_version",
                          "minimum_supported_version", "severity", "ttl_seconds", "prompt_interval_seconds"}) {
    const size_t at = text.find("\n  \"" + std::string(key) + "\": ");
    ASSERT_NE(at, std::string::npos) << key << "\n" << text;
    EXPECT_GT(at, last) << key;
    last = at;
  }
  // This timestamp would mean that no prompt was ever recorded, and the next run would then prompt
  // again.
  EXPECT_EQ(text.find("\"last_prompted_at\": \"0001-01-01T00:00:00Z\""), std::string::npos) << text;

  // Inside the prompt interval: asked again (time to live 0), no prompt.
  r = u.run("y\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(u.service.request_count(), 2u);
  EXPECT_EQ(r.tty.find("Velmora CLI"), std::string::npos) << r.tty;
  EXPECT_EQ(u.ran(), "npm install -g @velmora/cli@latest\n");

  // A newer latest version is announced at once; "no" runs nothing.
  u.answer(policy("1.4.0"));
  r = u.run("n\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(withoutCR(r.tty).find("available: 1.2.3 -> 1.4.0\n"), std::string::npos) << r.tty;
  EXPECT_NE(r.tty.find("Proceed? [y/N] "), std::string::npos);
  EXPECT_EQ(u.ran(), "npm install -g @velmora/cli@latest\n");
}

TEST(UpdateCheck, SkippedWithoutARequest) {
  // Each row changes one condition of a setup that would otherwise warn. The setups capture
  // nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    void (*setup)(UpdateCheck&);
  } cases[] = {
      {"--json", [](UpdateCheck& u) { u.opts.args.push_back("--json"); }},
      {"CI", [](UpdateCheck& u) { u.opts.env["CI"] = "1"; }},
      {"opt-out", [](UpdateCheck& u) { u.opts.env["VELMORA_NO_UPDATE_CHECK"] = "1"; }},
      {"stdin a pipe",
       [](UpdateCheck& u) {
         u.opts.tty_stdin = false;
         u.opts.stdin_pipe = true;
       }},
      {"stderr a pipe", [](UpdateCheck& u) { u.opts.tty_stderr = false; }},
      {"development build", [](UpdateCheck& u) { u.program = BuiltProgram("velmora"); }},
  };
  for (const auto& c : cases) {
    UpdateCheck u;
    // The strongest policy is on offer, so silence can only come from skipping the check.
    u.answer(policy("9.0.0", "required"));
    c.setup(u);
    auto r = u.run("y\n");
    EXPECT_EQ(r.exit_code, 0) << c.name;
    EXPECT_EQ(u.service.request_count(), 0u) << c.name;
    EXPECT_EQ(r.tty.find("Velmora CLI"), std::string::npos) << c.name;
    // Both channels are checked because with standard error on a pipe a notice would land in err
    // and not in tty.
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(u.ran(), "") << c.name;
  }
}

// A skipped check, like a fresh cached policy, costs no HTTP library.
TEST(UpdateCheck, SkippedCheckDoesNotLoadLibcurl) {
  UpdateCheck u;
  u.opts.env["CI"] = "true";
  // Makes the glibc loader write its library searches and initialisations to standard error, which
  // is the terminal here; err and tty are joined to find them.
  u.opts.env["LD_DEBUG"] = "libs";
  auto r = u.run();
  EXPECT_EQ(r.exit_code, 0);
  const std::string trace = r.err + r.tty;
  // Shows that tracing is on; without it, the absence of libcurl would prove nothing.
  EXPECT_NE(trace.find("calling init"), std::string::npos) << trace.substr(0, 300);
  EXPECT_EQ(trace.find("libcurl"), std::string::npos);

  u.opts.env.erase("CI");
  // The latest version equals the running one, so nothing is prompted, and the day-long time to
  // live lets the third run answer from the cache.
  u.answer(policy("1.2.3", "optional", 86400));
  r = u.run();
  EXPECT_NE((r.err + r.tty).find("libcurl"), std::string::npos);  // the trace does show it when used
  r = u.run();
  EXPECT_EQ(u.service.request_count(), 1u);
  EXPECT_EQ((r.err + r.tty).find("libcurl"), std::string::npos);
}

TEST(UpdateCheck, RequiredWarningEveryRunWithServiceTextEscaped) {
  UpdateCheck u;
  // Only the minimum version is never validated, so only it can carry them.
  u.answer(policy("2.0.0", "required", 86400, 86400, "1.5.0\\u001b]0;owned\\u0007\\u202e"));
  // The prompt interval is a day, yet both runs must warn: a required update is not held back by
  // it.
  for (int i = 0; i < 2; ++i) {
    auto r = u.run();
    EXPECT_EQ(r.exit_code, 0);
    const std::string tty = withoutCR(r.tty);
    EXPECT_NE(tty.find("\nThis Velmora CLI version is below the minimum supported version.\n"
                       "Current: 1.2.3\nRequired: 1.5.0\\x1b]0;owned\\a\\u202e or newer\nLatest: 2.0.0\n"
                       "\nUpdate now with:\n  https://velmora.invalid/cli\n"),
              std::string::npos)
        << tty;
    EXPECT_EQ(tty.find('\x1b'), std::string::npos);
    EXPECT_EQ(tty.find("Proceed?"), std::string::npos);  // nothing to run for this install
  }
  EXPECT_EQ(u.service.request_count(), 1u);  // the second run used the cache
}

TEST(UpdateCheck, GarbageLatestVersionPromptsNothing) {
  UpdateCheck u;
  // "required" would give a warning if the version were usable. The single request shows that the
  // reply was fetched and then ignored.
  u.answer(policy("garbage", "required"));
  auto r = u.run("y\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(u.service.request_count(), 1u);
  EXPECT_EQ(r.tty.find("Velmora CLI"), std::string::npos) << r.tty;
}

TEST(UpdateCheck, StalledServiceCostsAtMostTwoSeconds) {
  UpdateCheck u;
  u.service.on("GET", "/qel/v1/cli/update", Reply::Json(200, policy("9.0.0", "required")).Delay(5s));
  auto r = u.run("y\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, kVersionLine);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(withoutCR(r.tty), "y\n");  // only the terminal's echo of the typed answer
  EXPECT_EQ(u.service.request_count(), 1u);
  // The lower bound shows that the run did wait for the service and did not simply skip the check.
  EXPECT_GE(r.elapsed, 1900ms);
  EXPECT_LT(r.elapsed, 4500ms);  // well short of the stalled reply's 5 s
}

TEST(UpdateCheck, HomebrewCellarStopsAtAFailedUpdate) {
  UpdateCheck u;
  // No install record is written here; the Cellar path alone leads to install_method=brew.
  u.installAt("homebrew/Cellar/velmora/1.2.3/bin/velmora");
  u.stub("brew", "update");
  u.answer(policy("1.3.0"));
  auto r = u.run("y\n");
  EXPECT_EQ(r.exit_code, 0);
  const std::string tty = withoutCR(r.tty);
  EXPECT_NE(tty.find("Update now with:\n  brew update && brew upgrade velmora\n\nProceed? [y/N] "), std::string::npos)
      << tty;
  EXPECT_NE(tty.find("Update failed: exit status 1\n"), std::string::npos) << tty;
  // The failed first command ends the chain, so "brew upgrade velmora" never reaches the stub.
  EXPECT_EQ(u.ran(), "brew update\n");
  EXPECT_EQ(u.service.requests().at(0).query, "install_method=brew&version=1.2.3");
}

TEST(UpdateCheck, CurlInstallRunsTheScriptOverHttpsOnlyAfterYes) {
  UpdateCheck u;
  u.opts.env["VELMORA_INSTALL_METHOD"] = "curl";
  // Time to live and interval are both 0, so the second run asks and prompts again right after the
  // refusal.
  u.answer(policy("1.3.0", "optional", 0, 0));
  const std::string display = "curl --proto '=https' --tlsv1.2 -fsSL https://velmora.invalid/install.sh | sh";
  // A bare Enter takes the default, which is no.
  auto r = u.run("\n");
  EXPECT_NE(withoutCR(r.tty).find("Update now with:\n  " + display + "\n\nProceed? [y/N] "), std::string::npos)
      << r.tty;
  EXPECT_EQ(u.ran(), "");
  r = u.run("yes\n");
  EXPECT_EQ(r.exit_code, 0);
  // The whole pipeline is one argument to the sh stub, which only logs it, so no curl starts and
  // nothing is downloaded.
  EXPECT_EQ(u.ran(), "sh -c " + display + "\n");
}

}  // namespace
}  // namespace velmora::testsupport
