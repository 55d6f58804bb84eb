/*
 * Exercises the credentials file in a real temporary directory: which contents Load accepts, the
 * bytes and modes Save leaves, and what Delete removes or keeps. The fixture supplies a path whose
 * parent does not exist yet, and tests either plant raw bytes there or go through Save. The
 * refresh decision is tested apart from the files, with a fixed time in place of the clock.
 */
#include "internal/auth/credentials.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "internal/fileutil/fileutil.hpp"
#include "tests/support/process.hpp"

namespace velmora::auth {
namespace {

class CredentialsTest : public ::testing::Test {
 protected:
  // The sub directory is deliberately not created, so the first write has to make it, and Load and
  // Delete can be tried with the whole directory missing.
  void SetUp() override { cfg.CredentialsPath = dir / "sub/credentials.json"; }
  void write(const std::string& data) {
    // Bypasses encodeCredentials, so a test can plant contents that Save would never produce, such
    // as broken JSON.
    ASSERT_FALSE(fileutil::WriteFileAtomic(cfg.CredentialsPath, data, "t."));
  }
  testsupport::TempDir dir;
  config::Config cfg;
};

TEST_F(CredentialsTest, LoadOutcomes) {
  auto r = Load(cfg);
  ASSERT_FALSE(r);
  // Compares the error values themselves, not just their texts.
  EXPECT_EQ(r.error(), errs::ErrNotAuthenticated());

  // The extra key in the first case shows that unknown keys are ignored. A missing auth_version
  // counts as 0 and so as an older flow, and the quoted expires_at is a type mismatch, not a
  // number to convert.
  struct Case {
    std::string data;
    std::string msg;  // empty: loads
    bool hint;
  } cases[] = {
      {R"({"auth_version":2,"access_token":"tok","extra":{"x":1}})", "", false},
      {"{}", "Not authenticated.", true},
      {"null", "Not authenticated.", true},
      {R"({"auth_version":1,"access_token":"tok"})", "Stored credentials use an older auth flow.", true},
      {R"({"access_token":"tok"})", "Stored credentials use an older auth flow.", true},
      {R"({"auth_version":2,"access_token":"tok","expires_at":"1"})", "Invalid credentials file.", true},
      {"not json", "Invalid credentials file.", true},
      {"", "Invalid credentials file.", true},
  };
  for (const auto& c : cases) {
    write(c.data);
    auto got = Load(cfg);
    if (c.msg.empty()) {
      ASSERT_TRUE(got) << c.data;
      EXPECT_EQ(got->AccessToken, "tok");
      continue;
    }
    ASSERT_FALSE(got) << c.data;
    auto rec = errs::As<errs::Error>(got.error());
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->text(), c.msg) << c.data;
    EXPECT_EQ(rec->kind, errs::KindAuth);
    EXPECT_EQ(rec->Hint, c.hint ? "Run: " + errs::BinName() + " auth login" : "");
  }

  // A directory where the file should be: not "missing", a read failure.
  std::filesystem::remove(cfg.CredentialsPath);
  // The name now exists, so the not-found branch of Load does not apply.
  std::filesystem::create_directory(cfg.CredentialsPath);
  auto dirRead = Load(cfg);
  ASSERT_FALSE(dirRead);
  EXPECT_EQ(dirRead.error()->text(), "Failed to read credentials.");
}

TEST_F(CredentialsTest, SaveWritesExactBytesOwnerOnly) {
  Credentials c;
  c.AuthVersion = 2;
  c.AccessToken = "a<b";
  ASSERT_FALSE(Save(cfg, c));
  EXPECT_EQ(fileutil::ReadAll(cfg.CredentialsPath).value(),
            "{\n  \"auth_version\": 2,\n  \"access_token\": \"a\\u003cb\"\n}");
  struct stat st {};
  stat(cfg.CredentialsPath.c_str(), &st);
  // The mask strips the file type bits from st_mode, leaving the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  stat((dir / "sub").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  c.RefreshToken = "r";
  c.ExpiresAt = 1700000000;
  c.TokenType = "Bearer";
  c.Scope = "email";
  ASSERT_FALSE(Save(cfg, c));
  EXPECT_EQ(fileutil::ReadAll(cfg.CredentialsPath).value(),
            "{\n  \"auth_version\": 2,\n  \"access_token\": \"a\\u003cb\",\n  \"refresh_token\": \"r\",\n"
            "  \"expires_at\": 1700000000,\n  \"token_type\": \"Bearer\",\n  \"scope\": \"email\"\n}");
  // Goes back through Load to show that the reader accepts what the writer produced with every
  // field set.
  auto back = Load(cfg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ExpiresAt, 1700000000);
  EXPECT_EQ(back->RefreshToken, "r");
}

TEST_F(CredentialsTest, SaveFailureNamesTheStep) {
  cfg.CredentialsPath = dir / "file/credentials.json";
  // A regular file sits where the parent directory should be, so Save fails at its directory step,
  // before any temporary file is made.
  fileutil::WriteFileAtomic(dir / "file", "x", "t.");
  auto err = Save(cfg, Credentials{2, "t"});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "Failed to create credentials dir.");
  EXPECT_EQ(errs::ExitCode(err), 1);
}

TEST_F(CredentialsTest, DeleteAndLockFile) {
  // The parent directory is still missing here, so this takes the early return in Delete and never
  // reaches the lock.
  EXPECT_FALSE(Delete(cfg));  // missing is fine
  write(R"({"auth_version":2,"access_token":"t"})");
  bool ran = false;
  EXPECT_FALSE(WithLock(cfg, [&]() -> errs::Err {
    ran = true;
    return nullptr;
  }));
  EXPECT_TRUE(ran);
  auto sentinel = errs::Plain("from action");
  // The action's error must come back as the same value, with no wrapping added by WithLock.
  EXPECT_EQ(WithLock(cfg, [&] { return sentinel; }), sentinel);
  EXPECT_FALSE(Delete(cfg));
  EXPECT_FALSE(std::filesystem::exists(cfg.CredentialsPath));
  // The lock file outlives the delete. Were it unlinked while another process waited on it, a
  // newcomer could lock a fresh file and both would believe they hold the lock.
  EXPECT_TRUE(std::filesystem::exists(cfg.CredentialsPath + ".lock"));
}

// The copy of the tokens that a save killed before its rename left behind
// goes at the next save and at logout.
TEST_F(CredentialsTest, StaleTemporaryCopiesGoAtSaveAndDelete) {
  write(R"({"auth_version":2,"access_token":"t"})");
  // Starts with the prefix Save uses for its temporary files, which makes it a target of the
  // sweep; notes.txt does not and has to survive.
  const std::string stale = dir / "sub/credentials.Ab12Cd.tmp";
  // The save round comes first; the stale copy is planted anew in each round because the previous
  // one removed it.
  for (bool viaDelete : {false, true}) {
    testsupport::WriteFile(stale, R"({"auth_version":2,"access_token":"live","refresh_token":"live-r"})");
    testsupport::WriteFile(dir / "sub/notes.txt", "kept");
    if (viaDelete) {
      ASSERT_FALSE(Delete(cfg));
      EXPECT_FALSE(std::filesystem::exists(cfg.CredentialsPath));
    } else {
      ASSERT_FALSE(Save(cfg, Credentials{2, "new"}));
    }
    EXPECT_FALSE(std::filesystem::exists(stale)) << (viaDelete ? "delete" : "save");
    EXPECT_TRUE(std::filesystem::exists(dir / "sub/notes.txt"));
  }
}

// Only a regular file is read, and only up to the settings cap.
TEST_F(CredentialsTest, SpecialFilesAreRefusedAtOnce) {
  std::filesystem::create_directories(dir / "sub");
  // Opening a fifo with no writer normally blocks, /dev/zero never reaches an end, and the huge
  // file is one byte over the cap. Load has to refuse them without hanging or reading on.
  for (std::string kind : {"fifo", "device", "huge"}) {
    // Clears what the previous round made; in the first round there is nothing to remove, which is
    // no error.
    std::filesystem::remove(cfg.CredentialsPath);
    if (kind == "fifo") {
      ASSERT_EQ(mkfifo(cfg.CredentialsPath.c_str(), 0600), 0);
    } else if (kind == "device") {
      std::filesystem::create_symlink("/dev/zero", cfg.CredentialsPath);
    } else {
      testsupport::WriteFile(cfg.CredentialsPath, "");
      std::filesystem::resize_file(cfg.CredentialsPath, fileutil::kMaxSettingsFileBytes + 1);
    }
    auto r = Load(cfg);
    ASSERT_FALSE(r) << kind;
    EXPECT_EQ(r.error()->text(), "Failed to read credentials.") << kind;
    // Read failures are of the auth kind and exit with 2, whereas the generic failure of Save
    // above exits with 1.
    EXPECT_EQ(errs::ExitCode(r.error()), 2) << kind;
  }
}

TEST(NeedsRefresh, SixtySecondBoundary) {
  using namespace std::chrono;
  const auto now = system_clock::time_point(seconds(1'000'000));
  Credentials c{2, "t"};
  EXPECT_FALSE(needsRefresh(c, now));  // unknown expiry
  c.ExpiresAt = 1'000'060;
  EXPECT_TRUE(needsRefresh(c, now));
  c.ExpiresAt = 1'000'061;
  EXPECT_FALSE(needsRefresh(c, now));
  // 1500 ms later counts as 1000001 whole seconds, and adding 60 reaches the expiry of 1000061.
  EXPECT_TRUE(needsRefresh(c, now + milliseconds(1500)));
  // Long past, yet not zero: only zero stands for an unknown expiry.
  c.ExpiresAt = 5;
  EXPECT_TRUE(needsRefresh(c, now));
}

}  // namespace
}  // namespace velmora::auth
