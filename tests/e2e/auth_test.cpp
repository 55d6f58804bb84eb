// auth token / auth logout against real credential files, and the token
// refresh against the fake service as token endpoint.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

using std::chrono::duration_cast, std::chrono::milliseconds, std::chrono::seconds, std::chrono::system_clock;

// Each test runs the built programs as child processes in a temporary home of its own, so the
// credential files are real but shared with no other test. What a test changes in env reaches the
// programs it starts afterwards.
class AuthE2E : public ::testing::Test {
 protected:
  void SetUp() override { env = BaseEnv(home.path()); }

  std::string credsPath(const std::string& name = "credentials.json") const {
    return home / (".config/velmora/" + name);
  }
  void storeCreds(const std::string& json, const std::string& name = "credentials.json") {
    WriteFile(credsPath(name), json);
  }
  RunResult run(std::vector<std::string> args, const std::string& program = "velmora") {
    RunOptions o;
    o.env = env;
    o.args = std::move(args);
    return RunProgram(BuiltProgram(program), o);
  }
  // Builds credentials whose expiry is an absolute time in seconds since the epoch: with the clock
  // at 1000, expiring(30) stores 1030. The auth version must be 2, since the token command refuses
  // version 1, and the refresh token is the value the refresh request is later expected to carry.
  static std::string expiring(int64_t inSeconds, const std::string& access = "old-token") {
    int64_t at = duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + inSeconds;
    return R"({"auth_version":2,"access_token":")" + access + R"(","refresh_token":"refresh-1","expires_at":)" +
           std::to_string(at) + "}";
  }
  // The fake service as the identity provider's token endpoint.
  void useTokenEndpoint(FakeService& idp) {
    env["VELMORA_OAUTH_TOKEN_URL"] = idp.url("/oauth/token");
  }

  TempDir home;
  std::map<std::string, std::string> env;
};

// The group has no action of its own: it shows the framework's help and succeeds.
TEST_F(AuthE2E, GroupPrintsItsHelp) {
  // The first element spells out its type because nested braces alone give the compiler nothing to
  // deduce the list's type from.
  for (std::vector<std::string> args : {std::vector<std::string>{"auth"}, {"auth", "--json"}, {"auth", "extra"}}) {
    auto r = run(args);
    EXPECT_EQ(r.exit_code, 0) << args.back();
    EXPECT_EQ(r.err, "") << args.back();
    EXPECT_TRUE(r.out.starts_with(
        "Authenticate with Velmora using OAuth 2.0 PKCE and manage the local credentials file.\n"))
        << r.out;
    EXPECT_NE(r.out.find("  velmora auth [command]"), std::string::npos) << r.out;
    for (const char* line : {"  login       Start browser-based OAuth login",
                             "  logout      Delete the locally stored access token",
                             "  token       Print the current access token"}) {
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
  }
}

TEST_F(AuthE2E, TokenWithoutCredentials) {
  auto r = run({"auth", "token"});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: Not authenticated.\nHint: Run: velmora auth login\n");

  // Invoked through a link named vl, the hint names vl.
  std::filesystem::create_symlink(BuiltProgram("velmora"), home / "vl");
  RunOptions o;
  o.env = env;
  o.args = {"auth", "token"};
  auto viaLink = RunProgram(home / "vl", o);
  EXPECT_EQ(viaLink.exit_code, 2);
  EXPECT_EQ(viaLink.err, "Error: Not authenticated.\nHint: Run: vl auth login\n");
}

TEST_F(AuthE2E, TokenFromTheFile) {
  // Unknown keys are ignored, and the three bad files each get their own message with exit code 2.
  // An empty object reads the same as having no file at all.
  struct Case {
    std::string file;
    int code;
    std::string out, err;
  } cases[] = {
      {R"({"auth_version":2,"access_token":"tok-123","unknown":true})", 0, "tok-123\n", ""},
      {R"({"auth_version":1,"access_token":"tok"})", 2, "",
       "Error: Stored credentials use an older auth flow.\nHint: Run: velmora auth login\n"},
      {"{broken", 2, "", "Error: Invalid credentials file.\nHint: Run: velmora auth login\n"},
      {"{}", 2, "", "Error: Not authenticated.\nHint: Run: velmora auth login\n"},
  };
  // Each round overwrites the same file, so a case sees nothing of the one before it.
  for (const auto& c : cases) {
    storeCreds(c.file);
    auto r = run({"auth", "token"});
    EXPECT_EQ(r.exit_code, c.code) << c.file;
    EXPECT_EQ(r.out, c.out) << c.file;
    EXPECT_EQ(r.err, c.err) << c.file;
  }
}

TEST_F(AuthE2E, LogoutTwiceKeepsTheLockFile) {
  storeCreds(R"({"auth_version":2,"access_token":"tok"})");
  WriteFile(credsPath() + ".lock", "");
  // The second round finds no credentials file and must still report success in the same words.
  for (int i = 0; i < 2; ++i) {
    auto r = run({"auth", "logout"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "Logged out.\n");
    EXPECT_EQ(r.err, "");
  }
  EXPECT_FALSE(std::filesystem::exists(credsPath()));
  // The test planted the lock file itself, so this proves that logout removes the credentials and
  // leaves the lock beside them.
  EXPECT_TRUE(std::filesystem::exists(credsPath() + ".lock"));
}

TEST_F(AuthE2E, CredentialsPathSelection) {
  storeCreds(R"({"auth_version":2,"access_token":"prod"})");
  storeCreds(R"({"auth_version":2,"access_token":"dev"})", "dev-credentials.json");
  WriteFile(home / "elsewhere.json", R"({"auth_version":2,"access_token":"explicit"})");

  // Without an explicit path, the API URL picks the file: this development host selects
  // dev-credentials.json.
  env["VELMORA_API_URL"] = "https://dev.velmora.invalid/qel";
  EXPECT_EQ(run({"auth", "token"}).out, "dev\n");
  // A locked build ignores the environment's API URL.
  EXPECT_EQ(run({"auth", "token"}, "velmora-locked").out, "prod\n");
  // The explicit path wins over the choice by URL, which is still set, and unlike the URL it is
  // honoured by the locked build as well.
  env["VELMORA_CREDENTIALS_PATH"] = home / "elsewhere.json";
  EXPECT_EQ(run({"auth", "token"}).out, "explicit\n");
  EXPECT_EQ(run({"auth", "token"}, "velmora-locked").out, "explicit\n");
}

TEST_F(AuthE2E, DamagedConfigurationFailsCommandsButNotVersion) {
  WriteFile(home / ".config/velmora/config.json", "");
  // The token command stops at the empty configuration with exit code 1, before it could report
  // the missing credentials with code 2.
  auto r = run({"auth", "token"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // The decoder's own error, as a plain error: no hint.
  EXPECT_EQ(r.err, "Error: unexpected end of JSON input\n");
  auto v = run({"version"}, "velmora-e2e");
  EXPECT_EQ(v.exit_code, 0);
  EXPECT_EQ(v.err, "");
}

TEST_F(AuthE2E, RefreshWhenAboutToExpire) {
  FakeService idp;
  idp.on("POST", "/oauth/token",
         Reply::Json(200, R"({"access_token":"new-token","expires_in":3600,"token_type":"Bearer"})"));
  useTokenEndpoint(idp);

  // Beyond the 60-second margin (the exact boundary is a unit test): a few
  // seconds' slack, since the child reads the clock later than this test.
  storeCreds(expiring(65));
  auto r = run({"auth", "token"});
  EXPECT_EQ(r.out, "old-token\n");
  EXPECT_EQ(idp.request_count(), 0u);

  // With 30 seconds left the token is inside the 60-second margin, so it is refreshed although it
  // has not expired yet.
  storeCreds(expiring(30));
  r = run({"auth", "token"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "new-token\n");
  auto reqs = idp.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].header("Accept"), "application/json");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(reqs[0].body, "client_id=Tq7mWz2LpXc9NbHd&grant_type=refresh_token&refresh_token=refresh-1");

  const std::string saved = ReadFile(credsPath());
  EXPECT_NE(saved.find(R"("access_token": "new-token")"), std::string::npos) << saved;
  // The reply carries no refresh token, so the old one must survive the rewrite, or the next
  // refresh would have nothing to send.
  EXPECT_NE(saved.find(R"("refresh_token": "refresh-1")"), std::string::npos) << saved;
  // The new expiry is the reply's lifetime counted from now.
  const auto at = saved.find(R"("expires_at": )");
  ASSERT_NE(at, std::string::npos) << saved;
  // The searched text is 14 characters long, so the number starts right after it, and stoll stops
  // at the comma.
  const int64_t expiresAt = std::stoll(saved.substr(at + 14));
  const int64_t now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  // The clock is read after the child has finished, so the stored value can lag but not lead. If
  // the child refreshed at 1000 and now is 1002, the file holds 4600 and the bounds are 4572 and
  // 4602.
  EXPECT_GE(expiresAt, now + 3600 - 30);
  EXPECT_LE(expiresAt, now + 3600);
  // The whole file: keys in order, the old refresh token kept, no newline at the end.
  EXPECT_EQ(saved, "{\n  \"auth_version\": 2,\n  \"access_token\": \"new-token\",\n  \"refresh_token\": \"refresh-1\",\n"
                   "  \"expires_at\": " +
                       std::to_string(expiresAt) + ",\n  \"token_type\": \"Bearer\"\n}");
  struct stat st {};
  stat(credsPath().c_str(), &st);
  // The mask drops the file type bits. What is left must be read and write for the owner and
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(AuthE2E, RefreshFailures) {
  FakeService idp;
  useTokenEndpoint(idp);
  // The first two cases show that the error code in the body decides, not the status:
  // invalid_grant ends the session and deletes the file even with a 200. A server failure may
  // pass, so it keeps the file and exits 3.
  struct Case {
    Reply reply;
    int code;
    std::string err;
    bool deleted;
  } cases[] = {
      {Reply::Json(400, R"({"error":"invalid_grant"})"), 2,
       "Error: Session expired.\nHint: Run: velmora auth login\n", true},
      {Reply::Json(200, R"({"error":"invalid_grant"})"), 2,
       "Error: Session expired.\nHint: Run: velmora auth login\n", true},
      {Reply::Text(500, "upstream down\n"), 3, "Error: Token request failed (HTTP 500): upstream down\n", false},
  };
  for (const auto& c : cases) {
    storeCreds(expiring(10));
    WriteFile(credsPath() + ".lock", "");
    // Kept for comparison, because a failed refresh must leave the file byte for byte as it was.
    const std::string before = ReadFile(credsPath());
    idp.on("POST", "/oauth/token", c.reply);
    auto r = run({"auth", "token"});
    EXPECT_EQ(r.exit_code, c.code) << c.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(std::filesystem::exists(credsPath()), !c.deleted) << c.err;
    if (!c.deleted) {
      EXPECT_EQ(ReadFile(credsPath()), before);
    }
    EXPECT_TRUE(std::filesystem::exists(credsPath() + ".lock"));
  }

  // Nothing listens on the port of a stopped service.
  std::string closedURL = idp.url("/oauth/token");
  idp.stop();
  env["VELMORA_OAUTH_TOKEN_URL"] = closedURL;
  storeCreds(expiring(10));
  auto r = run({"auth", "token"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_TRUE(r.err.starts_with("Error: Cannot reach token endpoint: ")) << r.err;
}

TEST_F(AuthE2E, ConcurrentRefreshesSpendTheRefreshTokenOnce) {
  FakeService idp;
  // The half-second delay holds the first refresh open long enough for the second process to start
  // and run into it.
  idp.on("POST", "/oauth/token",
         Reply::Json(200, R"({"access_token":"shared-new","expires_in":3600})").Delay(milliseconds(500)));
  useTokenEndpoint(idp);
  // With 20 seconds left, both processes find the token due for a refresh.
  storeCreds(expiring(20));
  auto a = std::async(std::launch::async, [&] { return run({"auth", "token"}); });
  auto b = std::async(std::launch::async, [&] { return run({"auth", "token"}); });
  auto ra = a.get(), rb = b.get();
  EXPECT_EQ(ra.out, "shared-new\n") << ra.err;
  EXPECT_EQ(rb.out, "shared-new\n") << rb.err;
  // One request for two new tokens means that the later process waited and then used what the
  // earlier one had saved. Two requests would mean that the same refresh token was spent twice.
  EXPECT_EQ(idp.request_count(), 1u);
}

}  // namespace
}  // namespace velmora::testsupport
