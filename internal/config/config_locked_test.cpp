// Linked with the build settings of a locked release build.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "internal/config/config.hpp"
#include "internal/fileutil/fileutil.hpp"

namespace velmora::config {
namespace {

TEST(LockedConfig, EnvironmentCannotMoveTheServiceOrOAuthSettings) {
  ASSERT_TRUE(buildConfigIsLocked());
  std::string t = (std::filesystem::temp_directory_path() / "config-locked-XXXXXX").string();
  const std::string home = mkdtemp(t.data());
  setenv("HOME", home.c_str(), 1);
  for (const char* v : {"VELMORA_CONFIG_PATH", "VELMORA_CREDENTIALS_PATH", "VELMORA_WORKSPACE_ID"}) unsetenv(v);

  auto withoutEnv = Load();
  ASSERT_TRUE(withoutEnv) << withoutEnv.error()->text();

  // Everything an attacker-controlled environment could use to send the
  // user's tokens elsewhere.
  setenv("VELMORA_API_URL", "https://dev.velmora.invalid/qel", 1);
  setenv("VELMORA_OAUTH_AUTHORIZATION_URL", "http://127.0.0.1:1/authorize", 1);
  setenv("VELMORA_OAUTH_TOKEN_URL", "http://127.0.0.1:1/token", 1);
  setenv("VELMORA_OAUTH_CLIENT_ID", "other-client", 1);
  setenv("VELMORA_OAUTH_SCOPES", "everything", 1);
  setenv("VELMORA_OAUTH_REDIRECT_URI", "http://localhost:1/cb", 1);
  setenv("VELMORA_OAUTH_AUDIENCE", "other", 1);
  auto cfg = Load();
  ASSERT_TRUE(cfg) << cfg.error()->text();
  EXPECT_EQ(cfg->APIURL, defaultAPIURL());
  EXPECT_EQ(cfg->CredentialsPath, home + "/.config/velmora/credentials.json");
  EXPECT_EQ(cfg->OAuthAuthorizationURL, withoutEnv->OAuthAuthorizationURL);
  EXPECT_EQ(cfg->OAuthTokenURL, withoutEnv->OAuthTokenURL);
  EXPECT_EQ(cfg->OAuthClientID, "Tq7mWz2LpXc9NbHd");
  EXPECT_EQ(cfg->OAuthScopes, kDefaultScopes);
  EXPECT_EQ(cfg->OAuthRedirectURI, kDefaultRedirectURI);
  EXPECT_EQ(cfg->OAuthAudience, "");

  // The paths and the workspace stay the user's to choose.
  setenv("VELMORA_CONFIG_PATH", (home + "/c.json").c_str(), 1);
  setenv("VELMORA_CREDENTIALS_PATH", (home + "/creds.json").c_str(), 1);
  setenv("VELMORA_WORKSPACE_ID", " ws ", 1);
  cfg = Load();
  ASSERT_TRUE(cfg) << cfg.error()->text();
  EXPECT_EQ(cfg->ConfigPath, home + "/c.json");
  EXPECT_EQ(cfg->CredentialsPath, home + "/creds.json");
  EXPECT_EQ(cfg->WorkspaceID, " ws ");
  std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace velmora::config
