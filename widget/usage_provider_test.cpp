/*
 * Checks the provider and the refresh intent against a scripted record, a fixed clock and an
 * in-memory log. The services read the fixture's own members, so a test can change the record
 * between calls and the next load returns the new one, while a counter shows how many reads took
 * place. Timeline tests go through a helper that turns the callback into a return value.
 */
#include "widget/usage_provider.hpp"

#include <gtest/gtest.h>

#include "widget/test_util.hpp"

namespace velmora::widget {
namespace {

using testing::at;

using testing::kNow;

// Services over a scripted file: counts reads, keeps the log.
class ProviderTest : public ::testing::Test {
 protected:
  // The load lambda captures this, so the services must not outlive the fixture.
  WidgetServices services(std::map<std::string, std::string, std::less<>> info = {}) {
    return {[this] {
              ++loads;
              return file;
            },
            [] { return kNow; }, WidgetServices::widgetLogger(sink), Bundle(std::move(info))};
  }
  Timeline<UsageEntry> timeline(const UsageProvider& p) {
    std::optional<Timeline<UsageEntry>> got;
    p.getTimeline({}, [&](Timeline<UsageEntry> t) { got = std::move(t); });
    EXPECT_TRUE(got) << "completion not called before return";
    // An empty timeline stands in when no callback came, so the caller still gets a value to
    // check.
    return got.value_or(Timeline<UsageEntry>{});
  }
  std::optional<UsageWidgetData> file;
  int loads = 0;
  std::shared_ptr<MemoryLogSink> sink = std::make_shared<MemoryLogSink>();
};

TEST_F(ProviderTest, WithoutAFileTheTimelineIsOneEmptyEntry) {
  UsageProvider p(services());
  auto t = timeline(p);
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].date, kNow);
  EXPECT_FALSE(t.entries[0].data);
  EXPECT_EQ(t.policy.after, kNow + 300);
  // One read per timeline: the log line and the entries share its result.
  EXPECT_EQ(loads, 1);
  // No version in the bundle: "?".
  EXPECT_EQ(sink->messages(), std::vector<std::string>{"Tessavo AI ?; timeline snapshot available: false"});
  auto r = sink->records().at(0);
  EXPECT_EQ(r.subsystem, "local.ovex.tokenwell-panel");
  EXPECT_EQ(r.category, "widget");
}

TEST_F(ProviderTest, EntriesFollowTheMomentsTheViewChanges) {
  UsageWidgetData d = testing::fullRecord();
  // The reset gives an entry at 600 + 1 = 601. The capture turns 300 seconds old at -60 + 300 =
  // 240, which gives 241, and now itself is the 0.
  d.plannedReset = kNow + 600;
  d.earlyReset = std::nullopt;
  d.capturedAt = kNow - 60;
  file = d;
  UsageProvider p(services({{"CFBundleShortVersionString", "2.4.0"}}));
  auto t = timeline(p);
  std::vector<double> offsets;
  for (const auto& e : t.entries) {
    offsets.push_back(e.date - kNow);
    EXPECT_EQ(e.data, d);
  }
  EXPECT_EQ(offsets, (std::vector<double>{0, 241, 601}));
  EXPECT_EQ(t.policy.after, kNow + 300);
  EXPECT_EQ(sink->messages(), std::vector<std::string>{"Tessavo AI 2.4.0; timeline snapshot available: true"});

  // Resets beyond half an hour and a stale capture: one entry with the record.
  d.plannedReset = kNow + 3600;
  // This capture reached the 300-second limit five minutes ago, so it adds no entry.
  d.capturedAt = kNow - 600;
  file = d;
  t = timeline(p);
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].date, kNow);
  EXPECT_EQ(t.entries[0].data, d);
}

TEST_F(ProviderTest, PlaceholderNeverReadsAndSnapshotAlwaysDoes) {
  file = testing::fullRecord();
  UsageProvider p(services());
  auto e = p.placeholder({WidgetFamily::systemMedium, displaySize(WidgetFamily::systemMedium), true});
  EXPECT_EQ(e.date, kNow);
  EXPECT_FALSE(e.data);
  EXPECT_EQ(loads, 0);

  for (bool preview : {true, false}) {
    std::optional<UsageEntry> got;
    p.getSnapshot({WidgetFamily::systemSmall, {}, preview}, [&](UsageEntry entry) { got = entry; });
    ASSERT_TRUE(got);
    EXPECT_EQ(got->date, kNow);
    EXPECT_EQ(got->data, file) << "preview " << preview;
  }
  // One load for each of the two snapshots.
  EXPECT_EQ(loads, 2);
  EXPECT_TRUE(sink->messages().empty());
}

TEST_F(ProviderTest, RefreshIntentOnlyLooksAndLogs) {
  static_assert(!RefreshUsageIntent::openAppWhenRun && !RefreshUsageIntent::isDiscoverable);
  EXPECT_EQ(RefreshUsageIntent::title, "Обновить Tessavo AI");
  RefreshUsageIntent intent(services());
  intent.perform();
  file = testing::fullRecord();
  // The second run reports the record set in between, because perform loads on each call and keeps
  // no result.
  intent.perform();
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(sink->messages(), (std::vector<std::string>{"User refresh; exported data available: false",
                                                        "User refresh; exported data available: true"}));
}

}  // namespace
}  // namespace velmora::widget
