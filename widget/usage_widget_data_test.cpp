/*
 * Pins down which state files are accepted, how a record is written and what its time queries
 * answer. The decoding tests start from one fixture text, and change it as JSON or as raw bytes
 * before handing it to the decoder. The file tests put real files, links and a FIFO in a temporary
 * directory to check what is read at all. The query tests build records by hand around one fixed
 * moment, so their tables can state times as offsets in seconds.
 */
#include "widget/usage_widget_data.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <pwd.h>

#include "tests/support/process.hpp"
#include "widget/test_util.hpp"

namespace velmora::widget {
namespace {

using json::Value;
using testing::at;

// The state file as the host application writes it: all 19 keys.
const std::string kFixture = [] {
  // Read once, before the tests run. If the file cannot be opened the string stays empty, and the
  // first decode test fails.
  std::ifstream in(WIDGET_TESTDATA "/state-full.json");
  return std::string(std::istreambuf_iterator<char>(in), {});
}();

// Builds a number from its text, so that a case can use a spelling such as 12.0 or a value such as
// 1e400, which no double can hold. The text must be a valid number.
Value numText(std::string_view text) { return *Value::numberText(text); }

TEST(UsageWidgetData, FixtureDecodesToTheRecordItDescribes) {
  auto d = UsageWidgetData::decode(kFixture);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d, testing::fullRecord());
}

// Each case changes its own copy of the parsed fixture, which is then written out and decoded
// again. Cases therefore cannot affect one another, and each goes through the decoder from bytes
// to record.
TEST(UsageWidgetData, DecodeTable) {
  struct Case {
    const char* name;
    std::function<void(Value&)> change;
    // Absent: the file must be refused; else a check of the record.
    std::function<void(const UsageWidgetData&)> check;
  };
  // A null pointer turns into an empty std::function, which is how a row says that the file must
  // be refused. The loads check below accepts whatever record comes out, for rows where decoding
  // at all is the point.
  auto refused = nullptr;
  auto loads = [](const UsageWidgetData&) {};
  const Case cases[] = {
      {"unchanged", [](Value&) {}, loads},
      {"unknown key ignored", [](Value& v) { v.set("windowMinutes", 300); }, loads},
      {"chatID null", [](Value& v) { v.set("chatID", nullptr); },
       [](const UsageWidgetData& d) { EXPECT_EQ(d.chatID, std::nullopt); }},
      {"chatID missing", [](Value& v) { v.erase("chatID"); },
       [](const UsageWidgetData& d) { EXPECT_EQ(d.chatID, std::nullopt); }},
      {"every optional key missing",
       [](Value& v) {
         for (auto k : {"chatID", "totalTokens", "inputTokens", "cachedTokens", "outputTokens", "remainingPercent",
                        "plannedReset", "earlyReset", "usageRecordedAt", "quotaRecordedAt"}) {
           v.erase(k);
         }
       },
       [](const UsageWidgetData& d) {
         // Starting from the full record also shows that the fields not listed here keep their
         // values.
         UsageWidgetData want = testing::fullRecord();
         want.chatID = std::nullopt;
         want.totalTokens = want.inputTokens = want.cachedTokens = want.outputTokens = std::nullopt;
         want.remainingPercent = std::nullopt;
         want.plannedReset = want.earlyReset = want.usageRecordedAt = want.quotaRecordedAt = std::nullopt;
         EXPECT_EQ(d, want);
       }},
      {"integer written 12.0", [](Value& v) { v.set("totalTokens", numText("12.0")); },
       [](const UsageWidgetData& d) { EXPECT_EQ(d.totalTokens, 12); }},
      {"integer written 1e2", [](Value& v) { v.set("totalTokens", numText("1e2")); },
       [](const UsageWidgetData& d) { EXPECT_EQ(d.totalTokens, 100); }},
      {"largest integer", [](Value& v) { v.set("totalTokens", numText("9223372036854775807")); },
       [](const UsageWidgetData& d) { EXPECT_EQ(d.totalTokens, std::numeric_limits<std::int64_t>::max()); }},
      {"schemaVersion 1.0", [](Value& v) { v.set("schemaVersion", numText("1.0")); }, loads},
      {"integer 12.5", [](Value& v) { v.set("totalTokens", numText("12.5")); }, refused},
      {"integer as text \"12\"", [](Value& v) { v.set("totalTokens", "12"); }, refused},
      {"integer 2^63", [](Value& v) { v.set("outputTokens", numText("9223372036854775808")); }, refused},
      {"integer 1e19", [](Value& v) { v.set("cachedTokens", numText("1e19")); }, refused},
      {"integer true", [](Value& v) { v.set("inputTokens", true); }, refused},
      {"percent as text", [](Value& v) { v.set("remainingPercent", "42"); }, refused},
      {"percent 1e400", [](Value& v) { v.set("remainingPercent", numText("1e400")); }, refused},
      {"percent -0.0", [](Value& v) { v.set("remainingPercent", numText("-0.0")); },
       [](const UsageWidgetData& d) { EXPECT_TRUE(std::signbit(*d.remainingPercent)); }},
      {"producerRunning 1", [](Value& v) { v.set("producerRunning", 1); }, refused},
      {"producerRunning null", [](Value& v) { v.set("producerRunning", nullptr); }, refused},
      {"capturedAt as seconds", [](Value& v) { v.set("capturedAt", 1772357460); }, refused},
      {"capturedAt without zone", [](Value& v) { v.set("capturedAt", "2026-03-01T09:31:00"); }, refused},
      {"capturedAt with a space", [](Value& v) { v.set("capturedAt", "2026-03-01 09:31:00Z"); }, refused},
      {"capturedAt with an offset", [](Value& v) { v.set("capturedAt", "2026-03-01T12:31:00+03:00"); }, loads},
      {"capturedAt with a fraction", [](Value& v) { v.set("capturedAt", "2026-03-01T09:30:59.5Z"); },
       [](const UsageWidgetData& d) { EXPECT_EQ(d.capturedAt, at("2026-03-01T09:31:00Z") - 0.5); }},
      {"capturedAt missing", [](Value& v) { v.erase("capturedAt"); }, refused},
      {"optional date as a number", [](Value& v) { v.set("quotaRecordedAt", 0); }, refused},
      {"optional date null", [](Value& v) { v.set("plannedReset", nullptr); },
       [](const UsageWidgetData& d) { EXPECT_EQ(d.plannedReset, std::nullopt); }},
      {"themeID null", [](Value& v) { v.set("themeID", nullptr); }, refused},
      {"themeID under another case", [](Value& v) { v.set("ThemeID", v.find("themeID")->str()); v.erase("themeID"); },
       refused},
      {"accent without blue", [](Value& v) { v.find("accent")->erase("blue"); }, refused},
      {"colour component as text", [](Value& v) { v.find("text")->set("red", "1"); }, refused},
      {"colour as an array", [](Value& v) { v.set("muted", Value::array()); }, refused},
      {"colour beyond 0 to 1 kept", [](Value& v) { v.find("surface")->set("green", numText("1.5")); },
       [](const UsageWidgetData& d) { EXPECT_EQ(d.surface.green, 1.5); }},
      {"schemaVersion 2", [](Value& v) { v.set("schemaVersion", 2); }, refused},
      {"schemaVersion 0", [](Value& v) { v.set("schemaVersion", 0); }, refused},
      {"schemaVersion missing", [](Value& v) { v.erase("schemaVersion"); }, refused},
  };
  const Value base = *json::Parse(kFixture);
  for (const auto& c : cases) {
    Value v = base;
    c.change(v);
    auto d = UsageWidgetData::decode(*json::Marshal(v));
    // Refusal and success are checked apart, since an empty check cannot be called and an absent
    // record cannot be passed to one.
    if (!c.check) {
      EXPECT_FALSE(d) << c.name;
    } else {
      ASSERT_TRUE(d) << c.name;
      c.check(*d);
    }
  }
}

TEST(UsageWidgetData, RefusesWhatIsNotOneObject) {
  // The last text is an object and does parse; it is refused because the required keys are
  // missing.
  for (std::string_view bytes : {"", " ", "null", "[]", "[{}]", "\"x\"", "{}"}) {
    EXPECT_FALSE(UsageWidgetData::decode(bytes)) << bytes;
  }
  // A complete record does not help when a second value follows it: the bytes must hold one value
  // and nothing more.
  EXPECT_FALSE(UsageWidgetData::decode(kFixture + " {}"));
  // Without its last three bytes the text is cut short, as after an interrupted write.
  EXPECT_FALSE(UsageWidgetData::decode(std::string_view(kFixture).substr(0, kFixture.size() - 3)));
}

TEST(UsageWidgetData, LaterDuplicateKeyWins) {
  std::string bytes(kFixture);
  // Position 1 is just behind the opening brace, so the fixture's own keys come later in the text.
  // The early themeID is null, which would spoil the record if it counted, because that key is
  // required. Decoding succeeds and gives the fixture's total, not 5.
  bytes.insert(1, R"("totalTokens": 5, "themeID": null,)");
  auto d = UsageWidgetData::decode(bytes);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->totalTokens, 12345678);
}

TEST(UsageWidgetData, EncodesTheKeysInOrderAndReadsBack) {
  auto d = testing::fullRecord();
  // A quarter of a second is exact in binary, so it prints as .25 and reads back equal.
  d.capturedAt = d.capturedAt + 0.25;
  d.chatID = std::nullopt;
  std::string text = testing::encoded(d);
  EXPECT_EQ(text.find("chatID"), std::string::npos);
  // Each key must be found behind the one before it. Starting from 0 works because the opening
  // brace takes that position, so even the first key lies beyond it.
  std::size_t last = 0;
  // The keys in encoding order without chatID, which this record lacks. The quotes around text
  // keep the search from stopping inside a longer word.
  for (auto k : {"schemaVersion", "capturedAt", "producerRunning", "totalTokens", "inputTokens", "cachedTokens",
                 "outputTokens", "remainingPercent", "plannedReset", "earlyReset", "themeID", "background", "surface",
                 "\"text\"", "muted", "accent", "usageRecordedAt", "quotaRecordedAt"}) {
    auto pos = text.find(k);
    ASSERT_NE(pos, std::string::npos) << k;
    EXPECT_GT(pos, last) << k;
    last = pos;
  }
  EXPECT_NE(text.find(R"("capturedAt":"2026-03-01T09:31:00.25Z")"), std::string::npos) << text;
  EXPECT_EQ(UsageWidgetData::decode(text), d);
}

TEST(UsageWidgetData, EqualityFollowsTheFields) {
  auto a = testing::fullRecord(), b = a;
  EXPECT_EQ(a, b);
  b.accent.blue = 0.5;
  EXPECT_NE(a, b);
  a.remainingPercent = b.remainingPercent = std::nan("");
  // With the accent equal again, the percentage is the one field that can still make the records
  // differ.
  b.accent = a.accent;
  EXPECT_NE(a, b);  // not-a-number equals nothing
  UsageWidgetData built;
  // The default is the one version decode accepts, so a record built in code need not set it.
  EXPECT_EQ(built.schemaVersion, 1);
  EXPECT_EQ(built.earlyReset, std::nullopt);
}

TEST(RFC3339, ReadsOnlyInternetDateTimes) {
  struct Case {
    const char* text;
    std::optional<double> seconds;
  };
  // An offset is taken off the written time: 12:30 at +03:00 and 04:00 at -05:30 are both 09:30
  // UTC, hence the same 1772357400 seconds. 2024 has a 29 February and 2026 has none. Refused as
  // well are a second numbered 60, lower-case letters, an offset without its colon and a trailing
  // space.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2026-03-01T09:30:00Z", 1772357400},
      {"2026-03-01T12:30:00+03:00", 1772357400},
      {"2026-03-01T04:00:00-05:30", 1772357400},
      {"2026-03-01T09:30:00.125Z", 1772357400.125},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"1969-12-31T23:59:59Z", -1},
      {"9999-12-31T23:59:59Z", 253402300799},
      {"2026-03-01T09:30:00", std::nullopt},
      {"2026-03-01 09:30:00Z", std::nullopt},
      {"2026-03-01t09:30:00z", std::nullopt},
      {"2026-03-01T09:30Z", std::nullopt},
      {"2026-03-01T09:30:00.Z", std::nullopt},
      {"2026-03-01T09:30:00+0300", std::nullopt},
      {"2026-03-01T09:30:00+24:00", std::nullopt},
      {"2026-02-29T09:30:00Z", std::nullopt},
      {"2026-13-01T09:30:00Z", std::nullopt},
      {"2026-03-01T24:00:00Z", std::nullopt},
      {"2026-03-01T23:59:60Z", std::nullopt},
      {"2026-03-01T09:30:00Z ", std::nullopt},
      {"+2026-03-01T09:30:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339(c.text);
    // Comparing optionals lets one line catch a wrong value, a wrong refusal and a wrong
    // acceptance.
    EXPECT_EQ(t ? std::optional(t->seconds) : std::nullopt, c.seconds) << c.text;
  }
  EXPECT_EQ(FormatRFC3339({1772357400}), "2026-03-01T09:30:00Z");
  // Half a second before the epoch falls within the last second of 1969, so the fraction counts
  // forward from 59 and not back from zero.
  EXPECT_EQ(FormatRFC3339({-0.5}), "1969-12-31T23:59:59.5Z");
  EXPECT_EQ(FormatRFC3339({std::nan("")}), "(invalid time)");
}

class StateFile : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialized in order of
  // declaration.
  std::filesystem::path path = dir / "widget-state.json";
};

TEST_F(StateFile, SizeLimitIsInclusive) {
  std::string bytes(kFixture);
  // JSON allows spaces after the value, so the padding changes nothing but the size. 65535 bytes
  // load, and one more space is too many.
  bytes.resize(UsageWidgetData::maxFileSize, ' ');
  testsupport::WriteFile(path, bytes);
  EXPECT_TRUE(UsageWidgetData::loadFrom(path));
  testsupport::WriteFile(path, bytes + " ");
  EXPECT_FALSE(UsageWidgetData::loadFrom(path));
}

TEST_F(StateFile, OnlyRegularFilesAreRead) {
  testsupport::WriteFile(path, std::string(kFixture));
  // A link is judged by what it leads to, so one that points at a regular file loads.
  std::filesystem::create_symlink(path, dir / "link.json");
  EXPECT_TRUE(UsageWidgetData::loadFrom(dir / "link.json"));

  EXPECT_FALSE(UsageWidgetData::loadFrom(dir / "missing.json"));
  testsupport::WriteFile(dir / "empty.json", "");
  // No bytes make no record, even though the file exists and is a regular one.
  EXPECT_FALSE(UsageWidgetData::loadFrom(dir / "empty.json"));
  EXPECT_FALSE(UsageWidgetData::loadFrom(dir / ""));  // the directory itself
  // A FIFO without a writer would block a plain read forever.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(UsageWidgetData::loadFrom(dir / "fifo"));
  // An endless device and a huge (sparse) file are not read to the end.
  EXPECT_FALSE(UsageWidgetData::loadFrom("/dev/zero"));
  {
    // The inner block closes the stream, so the fixture is on disk before the file is resized.
    std::ofstream huge(dir / "huge.json");
    huge << kFixture;
  }
  // 1 << 34 bytes are 16 GiB. The shift is done in uintmax_t because it would overflow a 32-bit
  // int.
  std::filesystem::resize_file(dir / "huge.json", std::uintmax_t{1} << 34);
  EXPECT_FALSE(UsageWidgetData::loadFrom(dir / "huge.json"));
}

TEST(SharedURL, IsBelowTheHomeOfTheUserDatabase) {
  EXPECT_EQ(UsageWidgetData::sharedURLForHome("/home/ana"),
            std::filesystem::path("/home/ana/.local/share/tokenwell-panel/widget-state.json"));
  // A trailing slash on the home directory makes no difference to the path.
  EXPECT_EQ(UsageWidgetData::sharedURLForHome("/home/ana/"),
            std::filesystem::path("/home/ana/.local/share/tokenwell-panel/widget-state.json"));
  EXPECT_EQ(UsageWidgetData::sharedURLForHome(nullptr), std::nullopt);
  EXPECT_EQ(UsageWidgetData::sharedURLForHome(""), std::nullopt);

  // getpwuid returns storage that a later call to it may overwrite. sharedURL uses the reentrant
  // variant with its own buffer, so pw_dir still holds when the two paths are compared.
  const passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(UsageWidgetData::sharedURL(), UsageWidgetData::sharedURLForHome(pw->pw_dir));
}

// Queries: moments around a fixed `at`.
const Instant kAt = at("2026-03-01T10:00:00Z");

TEST(UsageWidgetDataQueries, QuotaNeedsAPlannedResetAheadAndIsClamped) {
  struct Case {
    std::optional<double> percent;
    std::optional<double> plannedIn;  // seconds after kAt
    std::optional<double> want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Finite percentages are brought into 0 to 100, so 120 gives 100 and -5 gives 0, while NaN and
  // both infinities give no quota at all. A planned reset 0 seconds away is no longer ahead, so 50
  // percent gives nothing there.
  const Case cases[] = {
      {120, 60, 100},          {-5, 60, 0},           {42.5, 60, 42.5},        {0, 60, 0},
      {100, 60, 100},          {-0.0, 60, 0},         {std::nullopt, 60, std::nullopt},
      {std::nan(""), 60, std::nullopt},                {inf, 60, std::nullopt}, {-inf, 60, std::nullopt},
      {50, 0, std::nullopt},   {50, -60, std::nullopt}, {50, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    UsageWidgetData d;
    d.remainingPercent = c.percent;
    if (c.plannedIn) d.plannedReset = kAt + *c.plannedIn;
    d.earlyReset = kAt + 600;  // never counts for the quota
    auto q = d.quota(kAt);
    // The -999 only marks an absent value in the failure message.
    EXPECT_EQ(q, c.want) << (c.percent ? *c.percent : -999) << " planned in " << c.plannedIn.value_or(-999);
    if (q) {
      // -0.0 and 0.0 compare equal, so the check above cannot tell them apart and the sign needs a
      // test of its own.
      EXPECT_FALSE(std::signbit(*q));
    }
  }
}

TEST(UsageWidgetDataQueries, ResetsUsageDateAndCurrency) {
  UsageWidgetData d;
  EXPECT_EQ(d.reset(kAt), std::nullopt);
  EXPECT_EQ(d.nextReset(), std::nullopt);
  d.plannedReset = kAt - 3600;
  d.earlyReset = kAt + 600;
  EXPECT_EQ(d.reset(kAt), kAt + 600);
  // nextReset is given no moment, so it returns the planned reset although that passed an hour
  // before kAt, while reset skips it.
  EXPECT_EQ(d.nextReset(), kAt - 3600);
  d.earlyReset = kAt;  // a reset exactly at `at` is behind
  EXPECT_EQ(d.reset(kAt), std::nullopt);
  d.plannedReset = kAt + 60;
  d.earlyReset = kAt + 30;
  EXPECT_EQ(d.reset(kAt), kAt + 30);
  d.earlyReset = std::nullopt;
  EXPECT_EQ(d.reset(kAt), kAt + 60);
  EXPECT_EQ(d.nextReset(), kAt + 60);

  d.capturedAt = kAt - 100;
  EXPECT_EQ(d.usageDate(), kAt - 100);
  d.usageRecordedAt = kAt - 200;
  // The recorded time wins over the capture time when there is one, even when it is the older of
  // the two.
  EXPECT_EQ(d.usageDate(), kAt - 200);

  struct Case {
    bool running;
    double age;
    bool current;
  };
  // The limit is open: an age of 299.9 seconds is current and 300 is not. A negative age means a
  // capture after kAt, which changes nothing for a running producer and does not help a stopped
  // one.
  for (auto c : {Case{true, 299.9, true}, Case{true, 300, false}, Case{true, -3600, true}, Case{false, 0, false},
                 Case{false, -10, false}}) {
    d.producerRunning = c.running;
    d.capturedAt = kAt - c.age;
    EXPECT_EQ(d.isCurrent(kAt), c.current) << c.running << " " << c.age;
  }
}

TEST(UsageWidgetDataQueries, TimelineDates) {
  struct Case {
    const char* name;
    std::optional<double> planned, early;
    double capturedAgo;
    std::vector<double> want;  // seconds after now
  };
  // The 0 in each list is now itself. A capture 100 seconds old reaches its limit in 300 - 100 =
  // 200 seconds, giving 201, while one 400 seconds old is past it and adds nothing. In the sorted
  // case the changes at 120, 240 and 900 each move on by one second. Changes at exactly 0 or 1800
  // fall outside the window.
  const Case cases[] = {
      {"nothing within half an hour", 3600, std::nullopt, 400, {0}},
      {"equal resets", 600, 600, 400, {0, 601}},
      {"capture ages out", std::nullopt, std::nullopt, 100, {0, 201}},
      {"all three, sorted", 900, 120, 60, {0, 121, 241, 901}},
      {"window ends are open", 1800, 0, 400, {0}},
      {"just inside", 1799.5, -1, 400, {0, 1800.5}},
  };
  for (const auto& c : cases) {
    UsageWidgetData d;
    if (c.planned) d.plannedReset = kAt + *c.planned;
    if (c.early) d.earlyReset = kAt + *c.early;
    d.capturedAt = kAt - c.capturedAgo;
    std::vector<double> got;
    // The offsets are whole or half seconds, which a double holds exactly at this size, so they
    // can be compared without a tolerance.
    for (Instant t : d.timelineDates(kAt)) got.push_back(t - kAt);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(WidgetReloadPlan, Next) {
  // Urgent comes first: neither the missing change nor the reload 10 seconds earlier holds it
  // back.
  EXPECT_EQ(WidgetReloadPlan::next(kAt, kAt - 10, false, true), kAt);
  EXPECT_EQ(WidgetReloadPlan::next(kAt, kAt - 10, true, true), kAt);
  EXPECT_EQ(WidgetReloadPlan::next(kAt, kAt - 10, false, false), std::nullopt);
  // The last reload was at -10, so the earliest next one is at -10 + 60 = 50.
  EXPECT_EQ(WidgetReloadPlan::next(kAt, kAt - 10, true, false), kAt + 50);
  // Exactly 60 seconds have passed, so the earliest allowed moment is kAt itself.
  EXPECT_EQ(WidgetReloadPlan::next(kAt, kAt - 60, true, false), kAt);
  // Here that moment is already a minute gone, and the answer is kAt, not a time in the past.
  EXPECT_EQ(WidgetReloadPlan::next(kAt, kAt - 120, true, false), kAt);
}

}  // namespace
}  // namespace velmora::widget
