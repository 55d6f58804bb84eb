#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <limits>
#include <map>

#include "internal/update/internal.hpp"
#include "tests/support/process.hpp"

namespace velmora::update {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

Time timeAt(std::int64_t unix, std::int32_t nsec = 0, std::int32_t offset = 0) {
  Time t;
  t.unix = unix;
  t.nsec = nsec;
  t.offset = offset;
  return t;
}

TEST(CacheTime, WrittenFormsAndTheirReadingBack) {
  struct {
    Time t;
    const char* text;
  } cases[] = {
      {Time{}, "0001-01-01T00:00:00Z"},
      {timeAt(0), "1970-01-01T00:00:00Z"},
      {timeAt(1709164800), "2024-02-29T00:00:00Z"},
      {timeAt(1767323045, 500000000), "2026-01-02T03:04:05.5Z"},
      {timeAt(1767323045, 123456789), "2026-01-02T03:04:05.123456789Z"},
      {timeAt(1767323045, 1000), "2026-01-02T03:04:05.000001Z"},
      {timeAt(1767323045, 0, 3 * 3600), "2026-01-02T06:04:05+03:00"},
      {timeAt(1767323045, 0, -(5 * 3600 + 1800)), "2026-01-01T21:34:05-05:30"},
      {timeAt(-1, 0, 0), "1969-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatTime(c.t).value_or("<none>"), c.text);
    auto back = parseTime(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, c.t) << c.text;
  }
  EXPECT_TRUE(Time{}.IsZero());
  EXPECT_TRUE(parseTime("0001-01-01T01:00:00+01:00")->IsZero());  // the same instant
  EXPECT_FALSE(timeAt(0).IsZero());
  EXPECT_FALSE(formatTime(timeAt(253402300800)));  // year 10000
}

TEST(CacheTime, MalformedTextsAreRefused) {
  for (const char* s : {"", "2026-01-02", "2026-01-02T03:04:05", "2026-01-02 03:04:05Z", "2026-01-02t03:04:05Z",
                        "2026-01-02T03:04:05z", "2026-02-29T00:00:00Z", "2024-02-30T00:00:00Z", "2026-13-01T00:00:00Z",
                        "2026-00-01T00:00:00Z", "2026-01-00T00:00:00Z", "2026-01-02T24:00:00Z", "2026-01-02T03:60:00Z",
                        "2026-01-02T03:04:60Z", "2026-01-02T03:04:05.Z", "2026-01-02T03:04:05+24:00",
                        "2026-01-02T03:04:05+0300", "2026-01-02T03:04:05Zjunk", "+2026-01-02T03:04:05Z"}) {
    EXPECT_FALSE(parseTime(s)) << s;
  }
}

TEST(CacheTime, AfterPlusSaturates) {
  const Time base = timeAt(1000, 500);
  EXPECT_FALSE(afterPlus(timeAt(1010, 500), base, 10));  // exactly at the end: not after
  EXPECT_TRUE(afterPlus(timeAt(1010, 501), base, 10));
  EXPECT_TRUE(afterPlus(timeAt(1011), base, 10));
  EXPECT_FALSE(afterPlus(timeAt(std::numeric_limits<std::int64_t>::max()), base, std::numeric_limits<std::int64_t>::max()));
}

TEST(CacheRules, ExpiredAndShouldPrompt) {
  const Time now = timeAt(1'000'000);
  CacheFile c;
  c.LastCheckedAt = timeAt(1'000'000 - 100);
  struct {
    Time checked;
    std::int64_t ttl;
    bool expired;
  } exp[] = {{Time{}, 86400, true}, {c.LastCheckedAt, 0, true},    {c.LastCheckedAt, -5, true},
             {c.LastCheckedAt, 99, true}, {c.LastCheckedAt, 100, false}, {c.LastCheckedAt, 86400, false},
             {c.LastCheckedAt, std::numeric_limits<std::int64_t>::max(), false}};
  for (const auto& e : exp) {
    c.LastCheckedAt = e.checked;
    c.TTLSeconds = e.ttl;
    EXPECT_EQ(c.expired(now), e.expired) << e.ttl;
  }

  const Time prompted = timeAt(1'000'000 - 3599);
  struct {
    const char* severity;
    Time lastPrompted;
    std::int64_t interval;
    bool prompt;
  } pr[] = {
      {"optional", prompted, 3600, false},  {"recommended", prompted, 3600, false},
      {"required", prompted, 3600, true},   {"optional", Time{}, 3600, true},
      {"optional", prompted, 0, true},      {"optional", prompted, 3599, false},
      {"optional", prompted, 3598, true},
  };
  for (const auto& p : pr) {
    Policy pol;
    pol.Severity = p.severity;
    pol.PromptIntervalSeconds = p.interval;
    CacheFile rec;
    rec.LastPromptedAt = p.lastPrompted;
    EXPECT_EQ(shouldPrompt(pol, rec, now), p.prompt) << p.severity << " " << p.interval;
  }
}

TEST(CacheFile, PathFollowsTheUserConfigurationDirectory) {
  EXPECT_EQ(*cachePath(env::Env{{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}}), "/x/cfg/velmora/update.json");
  EXPECT_EQ(*cachePath(env::Env{{"HOME", "/home/u"}}), "/home/u/.config/velmora/update.json");
  EXPECT_FALSE(cachePath(env::Env{{"XDG_CONFIG_HOME", "rel/cfg"}, {"HOME", "/home/u"}}));
  EXPECT_FALSE(cachePath(env::Env{}));
}

TEST(CacheFile, WrittenInPlaceOwnerOnlyAndReadBack) {
  TempDir dir;
  env::Env env{{"XDG_CONFIG_HOME", dir / "cfg"}};
  CacheFile c;
  c.LastCheckedAt = timeAt(1767323045, 120000000);
  c.UpdateAvailable = true;
  c.LatestVersion = "1.3.0<&>";
  c.MinimumSupportedVersion = "1.0.0";
  c.Severity = "optional";
  c.TTLSeconds = 86400;
  c.PromptIntervalSeconds = 3600;
  ASSERT_EQ(saveCache(env, c), nullptr);

  const std::string path = dir / "cfg/velmora/update.json";
  EXPECT_EQ(ReadFile(path),
            "{\n"
            "  \"last_checked_at\": \"2026-01-02T03:04:05.12Z\",\n"
            "  \"last_prompted_at\": \"0001-01-01T00:00:00Z\",\n"
            "  \"update_available\": true,\n"
            "  \"latest_version\": \"1.3.0\\u003c\\u0026\\u003e\",\n"
            "  \"minimum_supported_version\": \"1.0.0\",\n"
            "  \"severity\": \"optional\",\n"
            "  \"ttl_seconds\": 86400,\n"
            "  \"prompt_interval_seconds\": 3600\n"
            "}\n");
  struct stat st {}, dst {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  ASSERT_EQ(stat((dir / "cfg/velmora").c_str(), &dst), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(dst.st_mode & 0777, 0700u);

  auto back = loadCache(env);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);

  // A second save rewrites the same file rather than replacing it.
  c.LastPromptedAt = timeAt(1767323100, 0, 3600);
  c.LatestVersion = "1.3.1";
  ASSERT_EQ(saveCache(env, c), nullptr);
  struct stat st2 {};
  ASSERT_EQ(stat(path.c_str(), &st2), 0);
  EXPECT_EQ(st2.st_ino, st.st_ino);
  EXPECT_NE(ReadFile(path).find("\"last_prompted_at\": \"2026-01-02T04:05:00+01:00\","), std::string::npos);
  EXPECT_EQ(*loadCache(env), c);
}

TEST(CacheFile, DamagedOrForeignContent) {
  TempDir dir;
  env::Env env{{"XDG_CONFIG_HOME", dir.path()}};
  const std::string path = dir / "velmora/update.json";
  EXPECT_FALSE(loadCache(env));  // absent

  struct {
    const char* text;
    bool present;
  } cases[] = {
      {"{\"latest_version\": \"1.3.0\", \"ttl_seconds\": 5", false},  // torn write
      {"{} {}", false},
      {"", false},
      {"{\"ttl_seconds\": \"5\"}", false},
      {"{\"ttl_seconds\": 1.5}", false},
      {"{\"last_checked_at\": \"yesterday\"}", false},
      {"{\"last_checked_at\": 5}", false},
      {"[]", false},
      {"{\"something_else\": [1, 2], \"LATEST_VERSION\": \"2.0.0\"}", true},
      {"null", true},
  };
  for (const auto& c : cases) {
    WriteFile(path, c.text);
    auto got = loadCache(env);
    EXPECT_EQ(got.has_value(), c.present) << c.text;
  }
  WriteFile(path, "{\"something_else\": [1, 2], \"LATEST_VERSION\": \"2.0.0\", \"last_checked_at\": null}");
  auto rec = loadCache(env);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->LatestVersion, "2.0.0");
  EXPECT_TRUE(rec->LastCheckedAt.IsZero());
  EXPECT_TRUE(rec->LastPromptedAt.IsZero());
  EXPECT_TRUE(rec->expired(Now()));
}

// A FIFO at the cache's path is neither waited on nor written.
TEST(CacheFile, SpecialFileAtThePath) {
  TempDir dir;
  env::Env env{{"XDG_CONFIG_HOME", dir.path()}};
  const std::string path = dir / "velmora/update.json";
  std::filesystem::create_directories(dir / "velmora");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(loadCache(env));
  EXPECT_NE(saveCache(env, CacheFile{}), nullptr);  // no reader: refused by the open itself
  std::filesystem::remove(path);
  std::filesystem::create_symlink("/dev/zero", path);
  EXPECT_FALSE(loadCache(env));
  auto err = saveCache(env, CacheFile{});
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), "write " + path + ": not a regular file");
}

TEST(CacheFile, SaveFailsQuietlyWhereNoDirectoryCanBeMade) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  // A regular file where the configuration directory should be.
  EXPECT_NE(saveCache(env::Env{{"XDG_CONFIG_HOME", dir / "file"}}, CacheFile{}), nullptr);
  EXPECT_NE(saveCache(env::Env{}, CacheFile{}), nullptr);
}

}  // namespace
}  // namespace velmora::update
