#pragma once
// The widget's view of one timeline entry in the small or medium family: a
// header with the data time and the refresh button, the total tokens, the
// remaining share of the limit with a bar, the next reset in Moscow time and,
// in the medium family, the input, cached and output tokens.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "widget/usage_provider.hpp"
#include "widget/view_tree.hpp"

namespace velmora::widget {

// The colour of a triple, components as they are.
ui::Color color(const WidgetRGB& c);

class UsageWidgetView {
 public:
  using IntentFactory = std::function<std::unique_ptr<AppIntent>()>;

  // family is what the host puts in the view's environment; makeRefresh makes
  // the intent the refresh button runs (by default one over this process).
  UsageWidgetView(UsageEntry entry, WidgetFamily family, IntentFactory makeRefresh = {});

  ui::Node body() const;
  ui::Node tokenTotal() const;
  ui::Node quota() const;
  ui::Node reset() const;
  ui::Node metric(std::string title, std::optional<std::int64_t> value) const;

  // "HH:mm" in Moscow time, in the process's own locale.
  static std::string updatedClock(Instant date);
  // "пн, 2 мар., 10:05": Russian, Moscow time.
  static std::string resetLabel(Instant date);

 private:
  ui::Node header() const;
  ui::Color text() const;
  ui::Color muted() const;
  ui::Color accent() const;
  ui::Color background() const;

  UsageEntry entry_;
  WidgetFamily family_;
  IntentFactory makeRefresh_;
};

}  // namespace velmora::widget
