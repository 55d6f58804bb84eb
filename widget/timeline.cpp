/*
 * Maps widget families to their names and sizes and finds a family by its name.
 */
#include "widget/timeline.hpp"

namespace velmora::widget {

std::string_view familyName(WidgetFamily f) {
  switch (f) {
    case WidgetFamily::systemSmall:
      return "small";
    case WidgetFamily::systemMedium:
      return "medium";
    case WidgetFamily::systemLarge:
      return "large";
  }
  return "small";
}

std::optional<WidgetFamily> familyNamed(std::string_view name) {
  // Searching through familyName keeps both directions in step, but a new family has to be added
  // to this list too, or its name is not found.
  for (auto f : {WidgetFamily::systemSmall, WidgetFamily::systemMedium, WidgetFamily::systemLarge}) {
    if (familyName(f) == name) return f;
  }
  return std::nullopt;
}

Size displaySize(WidgetFamily f) {
  switch (f) {
    case WidgetFamily::systemSmall:
      return {170, 170};
    case WidgetFamily::systemMedium:
      return {364, 170};
    case WidgetFamily::systemLarge:
      return {364, 382};
  }
  return {170, 170};
}

}  // namespace velmora::widget
