// Linked with the build settings of a locked release build.
#include <gtest/gtest.h>

#include "internal/config/config.hpp"
#include "tests/support/process.hpp"

namespace velmora::config {
namespace {

TEST(LockedConfig, EnvironmentCannotMoveTheServiceOrOAuthSettings) {
  // The rest has meaning only with locked build settings, so the test stops here if it was linked
  // with others.
  ASSERT_TRUE(buildConfigIsLocked());
  testsupport::TempDir tmp;
  const std::string& home = tmp.path();
  env::Env env{{"HOME", home}};

  // This load, with only HOME set, is the baseline that the load under hostile variables must
  // reproduce.
  auto withoutEnv = Load(env);
  ASSERT_TRUE(withoutEnv) << withoutEnv.error()->text();

  // Everything an attacker-controlled environment could use to send the
  // user's tokens elsewhere.
  env.Set("VELMORA_API_URL", "https://dev.velmora.invalid/qel");
  env.Set("VELMORA_OAUTH_AUTHORIZATION_URL", "http://127.0.0.1:1/authorize");
  env.Set("VELMORA_OAUTH_TOKEN_URL", "http://127.0.0.1:1/token");
  env.Set("VELMORA_OAUTH_CLIENT_ID", "other-client");
  env.Set("VELMORA_OAUTH_SCOPES", "everything");
  env.Set("VELMORA_OAUTH_REDIRECT_URI", "http://localhost:1/cb");
  env.Set("VELMORA_OAUTH_AUDIENCE", "other");
  auto cfg = Load(env);
  ASSERT_TRUE(cfg) << cfg.error()->text();
  EXPECT_EQ(cfg->APIURL, defaultAPIURL());
  // The credentials file follows the resolved API URL. Had the development URL from the
  // environment been taken, the name would be dev-credentials.json.
  EXPECT_EQ(cfg->CredentialsPath, home + "/.config/velmora/credentials.json");
  EXPECT_EQ(cfg->OAuthAuthorizationURL, withoutEnv->OAuthAuthorizationURL);
  EXPECT_EQ(cfg->OAuthTokenURL, withoutEnv->OAuthTokenURL);
  EXPECT_EQ(cfg->OAuthClientID, "Tq7mWz2LpXc9NbHd");
  EXPECT_EQ(cfg->OAuthScopes, kDefaultScopes);
  EXPECT_EQ(cfg->OAuthRedirectURI, kDefaultRedirectURI);
  EXPECT_EQ(cfg->OAuthAudience, "");

  // The paths and the workspace stay the user's to choose.
  env.Set("VELMORA_CONFIG_PATH", (home + "/c.json"));
  env.Set("VELMORA_CREDENTIALS_PATH", (home + "/creds.json"));
  env.Set("VELMORA_WORKSPACE_ID", " ws ");
  cfg = Load(env);
  ASSERT_TRUE(cfg) << cfg.error()->text();
  EXPECT_EQ(cfg->ConfigPath, home + "/c.json");
  EXPECT_EQ(cfg->CredentialsPath, home + "/creds.json");
  // The spaces remain because only an id from the file is trimmed.
  EXPECT_EQ(cfg->WorkspaceID, " ws ");
}

}  // namespace
}  // namespace velmora::config
