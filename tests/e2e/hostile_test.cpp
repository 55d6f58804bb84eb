// What the real program does against hostile local files and a hostile
// service: special files where settings belong, a token endpoint that
// redirects or returns unprintable tokens, replies that inflate without end,
// and a sign-out racing many refreshes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "tests/support/fake_service.hpp"
#include "tests/support/gzip.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

using std::chrono::duration_cast, std::chrono::milliseconds, std::chrono::seconds, std::chrono::system_clock;

std::string expiringCreds(int64_t inSeconds, const std::string& access = "old-token") {
  int64_t at = duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + inSeconds;
  return R"({"auth_version":2,"access_token":")" + access + R"(","refresh_token":"refresh-1","expires_at":)" +
         std::to_string(at) + "}";
}

class HostileE2E : public ::testing::Test {
 protected:
  void SetUp() override { env = BaseEnv(home.path()); }
  std::string configPath() const { return home / ".config/velmora/config.json"; }
  std::string credsPath() const { return home / ".config/velmora/credentials.json"; }
  RunResult run(std::vector<std::string> args, const std::string& program = "velmora") {
    RunOptions o;
    o.env = env;
    o.args = std::move(args);
    o.timeout = seconds(20);
    return RunProgram(BuiltProgram(program), o);
  }

  TempDir home;
  std::map<std::string, std::string> env;
};

// A FIFO, a link to an endless device or a huge file where the configuration
// or the credentials belong: every command fails at once with its error.
TEST_F(HostileE2E, SpecialFilesAtTheSettingsPaths) {
  enum class Kind { Fifo, Zero, Huge };
  auto place = [&](const std::string& path, Kind kind) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::remove(path);
    if (kind == Kind::Fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (kind == Kind::Zero) {
      std::filesystem::create_symlink("/dev/zero", path);
    } else {
      WriteFile(path, "");
      std::filesystem::resize_file(path, int64_t{512} << 20);  // sparse: costs no disk
    }
  };
  struct Case {
    std::string name;
    bool config;  // else the credentials
    Kind kind;
    std::vector<std::string> args;
    std::string program;
    int code;
    std::string err;  // "" when it succeeds
  } cases[] = {
      {"auth token, config FIFO", true, Kind::Fifo, {"auth", "token"}, "velmora", 1, "not a regular file"},
      {"auth logout, config FIFO", true, Kind::Fifo, {"auth", "logout"}, "velmora", 1, "not a regular file"},
      {"workspace status, config FIFO", true, Kind::Fifo, {"workspace", "status"}, "velmora", 1,
       "not a regular file"},
      {"workspace status, config /dev/zero", true, Kind::Zero, {"workspace", "status"}, "velmora", 1,
       "not a regular file"},
      {"workspace status, huge config", true, Kind::Huge, {"workspace", "status"}, "velmora", 1,
       "file is larger than 1048576 bytes"},
      {"auth token, credentials FIFO", false, Kind::Fifo, {"auth", "token"}, "velmora", 2,
       "Failed to read credentials."},
      {"auth token, credentials /dev/zero", false, Kind::Zero, {"auth", "token"}, "velmora", 2,
       "Failed to read credentials."},
      {"auth token, huge credentials", false, Kind::Huge, {"auth", "token"}, "velmora", 2,
       "Failed to read credentials."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(home / ".config");
    place(c.config ? configPath() : credsPath(), c.kind);
    auto r = run(c.args, c.program);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, c.code) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(r.err.starts_with("Error: ") && r.err.find(c.err) != std::string::npos) << r.err;
    }
  }
}

// The update check of a release build (on a terminal) reads the configuration
// and its cache: FIFOs at either path neither block nor break `version`.
TEST_F(HostileE2E, ReleaseVersionWithSpecialFiles) {
  FakeService api;
  api.on("GET", "/qel/v1/cli/update", Reply::Json(200, R"({"update_available":false})"));
  for (std::string path : {configPath(), home / ".config/velmora/update.json"}) {
    SCOPED_TRACE(path);
    std::filesystem::remove_all(home / ".config");
    std::filesystem::create_directories(home / ".config/velmora");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    RunOptions o;
    o.env = env;
    o.env.erase("VELMORA_NO_UPDATE_CHECK");
    o.env["VELMORA_API_URL"] = api.url("/qel");
    o.tty_stdin = o.tty_stderr = true;
    o.args = {"version"};
    o.timeout = seconds(20);
    auto r = RunProgram(BuiltProgram("velmora-e2e"), o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.tty;
    EXPECT_EQ(r.out, "velmora 1.2.3 (0123456789abcdef0123456789abcdef01234567) built 2026-01-02T03:04:05Z\n");
  }
}

// Local inputs that would never end: a device or a FIFO as an "@file" value,
// and a piped prompt far past its cap. Each ends at once with its error and
// nothing is sent.
TEST_F(HostileE2E, LocalInputsAreBounded) {
  FakeService api;
  env = SignedInEnv(home.path(), api.url());
  env["VELMORA_WORKSPACE_ID"] = "00000000-0000-4000-8000-000000000009";
  const std::string fifo = home / "params.json";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::vector<std::string> args;
    std::string input;  // piped on standard input when not empty
    std::string err;
  } cases[] = {
      {{"generate", "create", "nano", "--prompt", "p", "--extra", "@/dev/zero"}, "",
       "Error: Failed to read /dev/zero.\nHint: /dev/zero is not a regular file.\n"},
      {{"generate", "cost", "nano", "--prompt", "p", "--extra", "@" + fifo}, "",
       "Error: Failed to read " + fifo + ".\nHint: " + fifo + " is not a regular file.\n"},
      {{"generate", "create", "nano"}, std::string(size_t{8} << 20, 'y'),
       "Error: Failed to read prompt from stdin.\nHint: standard input is larger than the limit of 1 MiB.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    RunOptions o;
    o.env = env;
    o.args = c.args;
    o.stdin_pipe = !c.input.empty();
    o.input = c.input;
    o.timeout = seconds(20);
    auto r = RunProgram(BuiltProgram("velmora"), o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(api.request_count(), 0u);
}

// Standard input redirected from a directory fails every read, which a
// stream would take for an empty input: each command that reads it refuses
// it instead, before anything is sent.
TEST_F(HostileE2E, StandardInputThatIsADirectory) {
  FakeService api;
  env = SignedInEnv(home.path(), api.url());
  env["VELMORA_WORKSPACE_ID"] = "00000000-0000-4000-8000-000000000009";
  const std::string id = "00000000-0000-4000-8000-00000000000a";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"generate", "create", "nano"},
       "Error: Failed to read prompt from stdin.\nHint: standard input is a directory.\n"},
      {{"project", "publication", "update", id, "--settings-file", "-"},
       "Error: Could not read publication settings.\nHint: standard input is a directory.\n"},
      {{"website", "secrets", "set", id, "--name", "K", "--value-stdin"},
       "Error: Failed to read secret from stdin.\nHint: standard input is a directory.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RunOptions o;
    o.env = env;
    o.args = c.args;
    o.stdin_path = home.path();
    o.timeout = seconds(20);
    auto r = RunProgram(BuiltProgram("velmora"), o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_EQ(api.request_count(), 0u);
}

// A token endpoint on this machine that redirects the refresh grant
// elsewhere: refused, nothing followed. The proxy on loopback stands where
// the redirect's address would be reached.
TEST_F(HostileE2E, RedirectedRefreshIsRefused) {
  FakeService idp;
  RawRecorder proxy;
  env["VELMORA_OAUTH_TOKEN_URL"] = idp.url("/oauth/token");
  env["http_proxy"] = env["https_proxy"] = proxy.url();
  for (int status : {307, 308}) {
    idp.on("POST", "/oauth/token", Reply::Redirect(status, "http://192.0.2.1/collect"));
    WriteFile(credsPath(), expiringCreds(10));
    const std::string before = ReadFile(credsPath());
    auto r = run({"auth", "token"});
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Error: Token request failed (HTTP " + std::to_string(status) +
                         "): token requests are not redirected (to http://192.0.2.1/collect).\n");
    EXPECT_EQ(ReadFile(credsPath()), before);
  }
  EXPECT_EQ(idp.request_count(), 2u);
  EXPECT_EQ(proxy.head(milliseconds(200)), "");
}

// Tokens that would drive the terminal are refused before anything is saved
// or printed.
TEST_F(HostileE2E, UnprintableTokensAreNeitherSavedNorPrinted) {
  FakeService idp;
  env["VELMORA_OAUTH_TOKEN_URL"] = idp.url("/oauth/token");
  for (std::string token : {"\\u001b]0;owned\\u0007", "\\u001b[2J", "abc\\u202edef"}) {
    idp.on("POST", "/oauth/token", Reply::Json(200, R"({"access_token":")" + token + R"(","expires_in":3600})"));
    WriteFile(credsPath(), expiringCreds(10));
    const std::string before = ReadFile(credsPath());
    auto r = run({"auth", "token"});
    EXPECT_EQ(r.exit_code, 3) << token;
    EXPECT_EQ(r.out, "") << token;
    EXPECT_EQ(r.err, "Error: Token response has an invalid access_token: only visible ASCII characters are allowed.\n");
    EXPECT_EQ(ReadFile(credsPath()), before) << token;
  }
}

// A small reply that inflates past the cap: a kind-3 error, no abort.
TEST_F(HostileE2E, InflatingReplyIsTooLarge) {
  FakeService api;
  api.on("GET", "/developer/v2alpha/account/workspaces",
         Reply::Text(200, GzipOfZeros((size_t{64} << 20) + 1), "application/json").Header("Content-Encoding", "gzip"));
  env["VELMORA_API_URL"] = api.url();
  WriteFile(credsPath(), expiringCreds(3600, "tok"));
  auto r = run({"workspace", "list"});
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "Error: Velmora API reply is too large: response body larger than 64 MiB.\n");
}

// Fifty processes that all need a refresh, and a sign-out among them while
// the first refresh is under way: no credentials are left afterwards.
TEST_F(HostileE2E, SignOutAmongConcurrentRefreshesSticks) {
  FakeService idp;
  idp.on("POST", "/oauth/token",
         Reply::Json(200, R"({"access_token":"new-token","refresh_token":"refresh-2","expires_in":3600})")
             .Delay(milliseconds(300)));
  env["VELMORA_OAUTH_TOKEN_URL"] = idp.url("/oauth/token");
  WriteFile(credsPath(), expiringCreds(10));

  std::vector<std::future<RunResult>> tokens;
  for (int i = 0; i < 50; ++i) tokens.push_back(std::async(std::launch::async, [&] { return run({"auth", "token"}); }));
  ASSERT_TRUE(idp.wait_for_requests(1, seconds(20)));
  auto logout = run({"auth", "logout"});
  EXPECT_EQ(logout.exit_code, 0) << logout.err;
  EXPECT_EQ(logout.out, "Logged out.\n");
  for (auto& f : tokens) {
    auto r = f.get();
    const bool printed = r.exit_code == 0 && r.out == "new-token\n";
    const bool signedOut = r.exit_code == 2 && r.err == "Error: Not authenticated.\nHint: Run: velmora auth login\n";
    EXPECT_TRUE(printed || signedOut) << r.exit_code << " " << r.out << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(credsPath()));
  EXPECT_EQ(idp.request_count(), 1u);
  // Nothing holding the tokens is left beside it either.
  for (const auto& e : std::filesystem::directory_iterator(home / ".config/velmora")) {
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
  }
}

}  // namespace
}  // namespace velmora::testsupport
