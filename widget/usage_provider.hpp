#pragma once
// The widget's answers to its host: entries built from the state file, the
// timeline with its reload policy, and the refresh intent behind the button.
#include <functional>
#include <optional>
#include <string_view>

#include "widget/app_intent.hpp"
#include "widget/bundle.hpp"
#include "widget/system_log.hpp"
#include "widget/timeline.hpp"
#include "widget/usage_widget_data.hpp"

namespace velmora::widget {

struct UsageEntry {
  Instant date;
  std::optional<UsageWidgetData> data;  // absent when the file gave no record
};

// What the provider and the intent take from their process: the reader of the
// state file, the clock, the log and the bundle. process() is the real one;
// tests and the stand-in host replace parts of it.
struct WidgetServices {
  std::function<std::optional<UsageWidgetData>()> load;
  std::function<Instant()> now;
  Logger log;
  Bundle bundle;

  static WidgetServices process();
  // The widget's log: subsystem "local.ovex.tokenwell-panel", category "widget".
  static Logger widgetLogger(std::shared_ptr<LogSink> sink);
};

class UsageProvider : public TimelineProvider<UsageEntry> {
 public:
  explicit UsageProvider(WidgetServices services) : s_(std::move(services)) {}

  // The context is ignored by all three.
  UsageEntry placeholder(const TimelineProviderContext& context) const override;
  void getSnapshot(const TimelineProviderContext& context, std::function<void(UsageEntry)> completion) const override;
  void getTimeline(const TimelineProviderContext& context,
                   std::function<void(Timeline<UsageEntry>)> completion) const override;

 private:
  WidgetServices s_;
};

// Runs in the widget's process when the refresh button is pressed. It only
// looks at the file and says so in the log: the host reloads the timeline
// after it finishes, and that reload reads the file afresh.
class RefreshUsageIntent : public AppIntent {
 public:
  static constexpr std::string_view title = "Обновить Tessavo AI";
  static constexpr bool openAppWhenRun = false;
  static constexpr bool isDiscoverable = false;

  explicit RefreshUsageIntent(WidgetServices services) : s_(std::move(services)) {}
  IntentResult perform() override;

 private:
  WidgetServices s_;
};

}  // namespace velmora::widget
