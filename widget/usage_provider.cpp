/*
 * Turns the optional usage record into timeline entries and log lines through the injected
 * services. The placeholder uses the clock alone, while a snapshot or a timeline loads the record
 * once per request and calls its completion before returning. The refresh intent has its own set
 * of services and only logs whether a load gave a record.
 */
#include "widget/usage_provider.hpp"

#include <string>

namespace velmora::widget {
namespace {

std::string_view boolWord(bool b) { return b ? "true" : "false"; }

}  // namespace

WidgetServices WidgetServices::process() {
  return {&UsageWidgetData::load, &Instant::now, widgetLogger(std::make_shared<StandardErrorLogSink>()),
          Bundle::main()};
}

Logger WidgetServices::widgetLogger(std::shared_ptr<LogSink> sink) {
  return Logger("local.ovex.tokenwell-panel", "widget", std::move(sink));
}

UsageEntry UsageProvider::placeholder(const TimelineProviderContext&) const { return {s_.now(), std::nullopt}; }

void UsageProvider::getSnapshot(const TimelineProviderContext&, std::function<void(UsageEntry)> completion) const {
  // The gallery preview shows the real file too, never sample data.
  completion({s_.now(), s_.load()});
}

void UsageProvider::getTimeline(const TimelineProviderContext&,
                                std::function<void(Timeline<UsageEntry>)> completion) const {
  // Clock and record are each taken once, so the entry dates and the reload time rest on the same
  // moment.
  const Instant now = s_.now();
  const auto data = s_.load();
  const std::string* version = s_.bundle.infoValue("CFBundleShortVersionString");
  s_.log.log("Tessavo AI " + (version ? *version : std::string("?")) +
             "; timeline snapshot available: " + std::string(boolWord(data.has_value())));
  Timeline<UsageEntry> timeline;
  for (Instant date : data ? data->timelineDates(now) : std::vector<Instant>{now}) {
    timeline.entries.push_back({date, data});
  }
  // Counted from now, not from the last entry, which can lie about half an hour ahead.
  timeline.policy = {now + 300};
  completion(std::move(timeline));
}

IntentResult RefreshUsageIntent::perform() {
  const bool available = s_.load().has_value();
  s_.log.log("User refresh; exported data available: " + std::string(boolWord(available)));
  return {};
}

}  // namespace velmora::widget
