#pragma once
// Russian display formatting over ICU. Every call makes its own formatter,
// so these are safe from any thread; none of them fails with an error.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "widget/instant.hpp"

namespace velmora::widget::formatters {

inline constexpr std::string_view kMoscow = "Europe/Moscow";

// One fraction digit, ties away from zero, the locale's decimal comma and
// grouping ("12 345,7" with a no-break space); none when ICU gives no text.
std::optional<std::string> decimalOneDigit(double v, const char* locale = "ru_RU");

// t in a fixed date pattern. A null locale means the process's default
// locale; a zone that ICU does not know leaves the default time zone.
std::string dateText(Instant t, std::string_view pattern, const char* locale, std::string_view zone = kMoscow);

// Abbreviated Russian units, zero units left out ("1 д. 1 ч", "2 ч 22 мин");
// none when every unit is zero.
std::optional<std::string> abbreviatedDuration(std::int64_t days, std::int64_t hours, std::int64_t minutes);

}  // namespace velmora::widget::formatters
