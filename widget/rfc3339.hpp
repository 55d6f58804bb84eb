#pragma once
// Internet date-times: "2026-03-01T09:30:00Z", "2026-03-01T12:30:00.25+03:00".
#include <optional>
#include <string>
#include <string_view>

#include "widget/instant.hpp"

namespace velmora::widget {

// Strict: four-digit year, "T", seconds, an optional fraction, then "Z" or a
// "+hh:mm"/"-hh:mm" offset. Lower-case "t"/"z", a space for "T", a missing
// zone, a leap second or an impossible date are refused.
std::optional<Instant> ParseRFC3339(std::string_view text);

// UTC with "Z"; a fraction only when the time has one (microseconds at most).
std::string FormatRFC3339(Instant t);

}  // namespace velmora::widget
