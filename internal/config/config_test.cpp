/*
 * Checks how settings are resolved and how the workspace selection is read and saved, using real
 * files under a temporary home directory. Most tests put a file or variables in place, call Load
 * and compare the resulting fields; the saving tests also compare exact bytes and permissions.
 */
#include "internal/config/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/fileutil/fileutil.hpp"
#include "tests/support/process.hpp"

namespace velmora::config {
namespace {


class ConfigTest : public ::testing::Test {
 protected:
  // HOME points to the temporary directory, so the derived paths stay inside it and the real
  // user's configuration is not touched.
  void SetUp() override { env.Set("HOME", home.path()); }
  std::string path(const std::string& rel) const { return home / rel; }
  void write(const std::string& rel, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    // The result of WriteFileAtomic converts to true on failure, hence ASSERT_FALSE for a
    // successful write.
    ASSERT_FALSE(fileutil::WriteFileAtomic(path(rel), data, "t."));
  }
  testsupport::TempDir home;
  env::Env env;
};

TEST_F(ConfigTest, DefaultsWithoutFile) {
  auto cfg = Load(env);
  ASSERT_TRUE(cfg) << cfg.error()->text();
  EXPECT_EQ(cfg->ConfigPath, path(".config/velmora/config.json"));
  EXPECT_EQ(cfg->CredentialsPath, path(".config/velmora/credentials.json"));
  EXPECT_EQ(cfg->WorkspaceID, "");
  EXPECT_EQ(cfg->OAuthClientID, "Tq7mWz2LpXc9NbHd");
  EXPECT_EQ(cfg->OAuthScopes, "email profile offline_access user:org:read");
  EXPECT_EQ(cfg->OAuthRedirectURI, "http://localhost:8765/callback");
  EXPECT_TRUE(cfg->OAuthTokenURL.ends_with("/oauth/token"));
  EXPECT_TRUE(cfg->OAuthAuthorizationURL.ends_with("/oauth/authorize"));
  EXPECT_EQ(cfg->OAuthAudience, "");
}

// Each row gives the file's content, whether Load accepts it, and the id it yields. Blank and null
// ids mean no selection, unknown keys are ignored and the key matches in any case. An empty file
// is an error, unlike a missing one.
TEST_F(ConfigTest, UserConfigFileForms) {
  struct Case {
    std::string data;
    bool ok;
    std::string want;
  } cases[] = {
      {"{}", true, ""},
      {"null", true, ""},
      {R"({"workspace_id":"   "})", true, ""},
      {R"({"workspace_id":null})", true, ""},
      {R"({"workspace_id":" ws-1 ","other":1})", true, "ws-1"},
      {R"({"WORKSPACE_ID":"upper"})", true, "upper"},
      {"", false, ""},
      {"{", false, ""},
      {R"({"workspace_id":12})", false, ""},
      {"[]", false, ""},
  };
  for (const auto& c : cases) {
    // Every round rewrites the same file, which works because Load reads it afresh on each call.
    write(".config/velmora/config.json", c.data);
    auto cfg = Load(env);
    EXPECT_EQ(bool(cfg), c.ok) << c.data;
    if (cfg) {
      EXPECT_EQ(cfg->WorkspaceID, c.want) << c.data;
    }
  }
}

TEST_F(ConfigTest, EnvironmentOverrides) {
  write(".config/velmora/config.json", R"({"workspace_id":"from-file"})");
  env.Set("VELMORA_WORKSPACE_ID", "  spaced  ");
  env.Set("VELMORA_OAUTH_AUDIENCE", "aud");
  env.Set("VELMORA_OAUTH_SCOPES", "a b");
  auto cfg = Load(env);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->WorkspaceID, "  spaced  ");
  EXPECT_EQ(cfg->OAuthAudience, "aud");
  EXPECT_EQ(cfg->OAuthScopes, "a b");

  // The upper-case host shows that development markers match in any case. Both the credentials
  // file name and the client id switch with it.
  env.Set("VELMORA_API_URL", "https://DEV.velmora.invalid/qel");
  cfg = Load(env);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->CredentialsPath, path(".config/velmora/dev-credentials.json"));
  EXPECT_EQ(cfg->OAuthClientID, "Kd4RwYp8ZsVn3QfJ");

  env.Set("VELMORA_CREDENTIALS_PATH", "rel/creds.json");
  env.Set("VELMORA_CONFIG_PATH", "rel/config.json");
  // With both paths given, Load must succeed without HOME, and relative paths are kept as written.
  env.Unset("HOME");
  cfg = Load(env);
  ASSERT_TRUE(cfg) << cfg.error()->text();
  EXPECT_EQ(cfg->CredentialsPath, "rel/creds.json");
  EXPECT_EQ(cfg->ConfigPath, "rel/config.json");

  // Now one path has to be derived again, so the missing HOME becomes an error.
  env.Unset("VELMORA_CONFIG_PATH");
  cfg = Load(env);
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error()->text(), "$HOME is not defined");
}

TEST_F(ConfigTest, SetWorkspaceIDWritesExactBytesOwnerOnly) {
  auto cfg = Load(env);
  ASSERT_TRUE(cfg);
  // An errs::Err is null on success, so ASSERT_FALSE means that the save worked.
  ASSERT_FALSE(SetWorkspaceID(*cfg, "  abc <&> "));
  EXPECT_EQ(cfg->WorkspaceID, "abc <&>");
  const std::string file = path(".config/velmora/config.json");
  EXPECT_EQ(fileutil::ReadAll(file).value(), "{\n  \"workspace_id\": \"abc \\u003c\\u0026\\u003e\"\n}\n");
  struct stat st {};
  stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  stat(path(".config/velmora").c_str(), &st);
  // The directory did not exist before, so its owner-only mode comes from the save itself.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_FALSE(ClearWorkspaceID(*cfg));
  EXPECT_EQ(fileutil::ReadAll(file).value(), "{}\n");
  EXPECT_EQ(cfg->WorkspaceID, "");
}

TEST_F(ConfigTest, DamagedFileIsNeverOverwritten) {
  write(".config/velmora/config.json", "{oops");
  // The configuration is built by hand because Load would already fail on the damaged file and
  // never reach SetWorkspaceID.
  Config cfg;
  cfg.ConfigPath = path(".config/velmora/config.json");
  EXPECT_TRUE(SetWorkspaceID(cfg, "abc"));
  EXPECT_EQ(fileutil::ReadAll(cfg.ConfigPath).value(), "{oops");
}

// A FIFO or device at the path fails at once instead of blocking or reading
// without end; a save removes what an interrupted save left.
TEST_F(ConfigTest, SpecialFilesAndStaleTemporaryCopies) {
  const std::string file = path(".config/velmora/config.json");
  std::filesystem::create_directories(path(".config/velmora"));
  ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
  auto r = Load(env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()->text(), "read " + file + ": not a regular file");
  std::filesystem::remove(file);
  // The link leads to an endless device. The check looks at what the link points to, while the
  // message names the configured path.
  std::filesystem::create_symlink("/dev/zero", file);
  r = Load(env);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error()->text(), "read " + file + ": not a regular file");
  std::filesystem::remove(file);

  // The leftover starts with "config.", the prefix SaveUserConfig passes for its temporary files,
  // so the next save removes it.
  testsupport::WriteFile(path(".config/velmora/config.x1Y2z3.tmp"), "{\"workspace_id\":\"half\"}");
  ASSERT_FALSE(SaveUserConfig(file, "ws"));
  EXPECT_FALSE(std::filesystem::exists(path(".config/velmora/config.x1Y2z3.tmp")));
  EXPECT_EQ(LoadUserConfig(file).value(), "ws");
}

// Trimming covers Unicode spaces too: a no-break space before "true" and an ideographic space
// after it are removed, while an em space alone trims to nothing and is false.
TEST(Truthy, Table) {
  struct Case {
    const char* v;
    bool want;
  } cases[] = {{"1", true},   {" TRUE ", true}, {"Yes", true},  {"on", true},  {"", false},
               {"0", false},  {"false", false}, {"2", false},   {"off", false}, {"yes!", false},
               {"\xc2\xa0true\xe3\x80\x80", true}, {"\xe2\x80\x83", false}};
  for (auto c : cases) EXPECT_EQ(truthy(c.v), c.want) << c.v;
}

}  // namespace
}  // namespace velmora::config
