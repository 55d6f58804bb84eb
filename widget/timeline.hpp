#pragma once
// The widget host's side of a widget, as much of it as this widget uses:
// families and their sizes, timelines of entries with a reload policy, the
// provider a host asks for entries, and the declaration a widget registers.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "widget/instant.hpp"

namespace velmora::widget {

enum class WidgetFamily { systemSmall, systemMedium, systemLarge };

// "small", "medium", "large".
std::string_view familyName(WidgetFamily f);
std::optional<WidgetFamily> familyNamed(std::string_view name);

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// The size a host gives a widget of the family, in layout points, and the
// margins it keeps around the widget's content.
Size displaySize(WidgetFamily f);
inline constexpr double kContentMargin = 16;

struct TimelineProviderContext {
  WidgetFamily family = WidgetFamily::systemSmall;
  Size displaySize;
  bool isPreview = false;  // asked for the widget gallery
};

// Ask for a new timeline once this moment has passed.
struct TimelineReloadPolicy {
  Instant after;
  friend bool operator==(const TimelineReloadPolicy&, const TimelineReloadPolicy&) = default;
};

template <class Entry>
struct Timeline {
  std::vector<Entry> entries;  // ascending by date
  TimelineReloadPolicy policy;
};

// What a host asks of a widget. A host may call from any thread; completions
// may run before the call returns.
template <class Entry>
class TimelineProvider {
 public:
  virtual ~TimelineProvider() = default;
  // Shown while the widget has nothing else; must answer at once.
  virtual Entry placeholder(const TimelineProviderContext& context) const = 0;
  virtual void getSnapshot(const TimelineProviderContext& context, std::function<void(Entry)> completion) const = 0;
  virtual void getTimeline(const TimelineProviderContext& context,
                           std::function<void(Timeline<Entry>)> completion) const = 0;
};

// A widget declaration without user configuration. Content makes the view
// of an entry for a family; View is the host's view type.
template <class Entry, class View>
struct StaticConfiguration {
  std::string kind;
  std::shared_ptr<const TimelineProvider<Entry>> provider;
  std::function<View(const Entry&, WidgetFamily)> content;
  std::string configurationDisplayName;
  std::string description;
  std::vector<WidgetFamily> supportedFamilies;
  bool containerBackgroundRemovable = true;
};

}  // namespace velmora::widget
