// A signal that ends the program while it replaces one of its files: the
// test build holds each replacement just before its rename and says so, and
// the test sends the signal then, so the moment is hit every time.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

namespace fs = std::filesystem;
using std::chrono::duration_cast;
using std::chrono::seconds;
using std::chrono::system_clock;

// A refreshed token (credentials) or a workspace selection (configuration)
// being saved when the signal comes: the temporary copy of the new contents
// goes, the file keeps its old contents, and the exit status names the
// signal.
TEST(InterruptedSave, ASignalBeforeTheRenameLeavesNoTemporaryCopy) {
  const int64_t expired = duration_cast<seconds>(system_clock::now().time_since_epoch()).count() - 10;
  const std::string oldCreds = R"({"auth_version":2,"access_token":"old-token","refresh_token":"refresh-1",)"
                               R"("expires_at":)" + std::to_string(expired) + "}";
  const std::string oldConfig = R"({"workspace_id":"00000000-0000-4000-8000-000000000001"})";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string file, old, tempPrefix;
    size_t tokenRequests;
  } cases[] = {
      {"token refresh", {"generate", "wait", kJobID, "--interval", "10ms"}, "creds.json", oldCreds, "credentials.", 1},
      {"workspace selection", {"workspace", "set", "00000000-0000-4000-8000-000000000002"}, "config.json", oldConfig,
       "config.", 0},
  };
  for (const auto& c : cases) {
    for (int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(c.name + ", " + strsignal(sig));
      TempDir home;
      FakeService fake;
      fake.on("POST", "/oauth/token",
              Reply::Json(200, R"({"access_token":"new-access","refresh_token":"new-refresh","expires_in":3600})"));
      fake.on("GET", std::string("/developer/v2alpha/jobs/") + kJobID,
              Reply::Json(200, std::string(R"({"id":")") + kJobID + R"(","status":"completed"})"));
      RunOptions o;
      o.env = SignedInEnv(home.path(), fake.url());
      o.env["VELMORA_OAUTH_TOKEN_URL"] = fake.url("/oauth/token");
      o.env["VELMORA_E2E_HOLD_BEFORE_RENAME"] = "1";
      WriteFile(home / "creds.json", oldCreds);
      WriteFile(home / "config.json", oldConfig);
      o.args = c.args;
      o.tty_stderr = true;
      o.tty_script = {{"holding ", "", sig}};
      o.timeout = seconds(20);
      auto r = RunProgram(BuiltProgram("velmora-e2e"), o);
      EXPECT_FALSE(r.timed_out) << r.tty;
      EXPECT_EQ(r.signal, sig) << r.tty;

      // The copy was there, next to the file, when the signal came.
      const size_t at = r.tty.find("holding ");
      ASSERT_NE(at, std::string::npos) << r.tty;
      const fs::path held = r.tty.substr(at + 8, r.tty.find_first_of("\r\n", at) - at - 8);
      EXPECT_EQ(held.parent_path(), fs::path(home.path()));
      EXPECT_TRUE(held.filename().string().starts_with(c.tempPrefix)) << held;
      EXPECT_FALSE(fs::exists(held));
      for (const auto& e : fs::directory_iterator(home.path())) {
        EXPECT_FALSE(e.path().extension() == ".tmp") << e.path();
      }
      EXPECT_EQ(ReadFile(home / c.file), c.old);
      size_t tokenRequests = 0;
      for (const auto& req : fake.requests()) tokenRequests += req.path == "/oauth/token";
      EXPECT_EQ(tokenRequests, c.tokenRequests);
    }
  }
}

}  // namespace
}  // namespace velmora::testsupport
