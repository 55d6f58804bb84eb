/*
 * Turns numbers, times and durations into display text through ICU, and folds ICU's failures into
 * an empty result: no value from two of the functions, an empty string from dateText. Each
 * function threads one UErrorCode through its ICU calls, and ICU calls handed a failed status do
 * nothing, so a check after several calls covers them all.
 */
#include "widget/formatters.hpp"

#include <unicode/locid.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <vector>

namespace velmora::widget::formatters {
namespace {

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// ICU answers an unknown identifier with its "unknown" zone (GMT).
icu::TimeZone* zoneOrDefault(std::string_view id) {
  std::unique_ptr<icu::TimeZone> tz(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), id.size()))));
  // The result is a raw pointer that the caller must own; dateText gives it to adoptTimeZone.
  if (!tz || *tz == icu::TimeZone::getUnknown()) return icu::TimeZone::createDefault();
  return tz.release();
}

}  // namespace

// ICU reports U_USING_FALLBACK_WARNING for ru_RU (its data lives under ru):
// only U_FAILURE counts as failing.

std::optional<std::string> decimalOneDigit(double v, const char* locale) {
  UErrorCode status = U_ZERO_ERROR;
  // Half-up is asked for because ICU rounds half to even by default: 1.25 gives 1,3 here and would
  // give 1,2 otherwise.
  auto text = icu::number::NumberFormatter::withLocale(icu::Locale(locale))
                  .precision(icu::number::Precision::fixedFraction(1))
                  .roundingMode(UNUM_ROUND_HALFUP)
                  .formatDouble(v, status)
                  .toString(status);
  if (U_FAILURE(status) || text.isEmpty()) return std::nullopt;
  return utf8(text);
}

std::string dateText(Instant t, std::string_view pattern, const char* locale, std::string_view zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto p = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), pattern.size()));
  std::unique_ptr<icu::SimpleDateFormat> f = locale ? std::make_unique<icu::SimpleDateFormat>(p, icu::Locale(locale), status)
                                                    : std::make_unique<icu::SimpleDateFormat>(p, status);
  if (U_FAILURE(status)) return "";
  f->adoptTimeZone(zoneOrDefault(zone));
  icu::UnicodeString out;
  // UDate counts milliseconds, hence the factor.
  f->format(static_cast<UDate>(t.seconds * 1000.0), out);
  return utf8(out);
}

std::optional<std::string> abbreviatedDuration(std::int64_t days, std::int64_t hours, std::int64_t minutes) {
  UErrorCode status = U_ZERO_ERROR;
  icu::MeasureFormat f(icu::Locale("ru_RU"), UMEASFMT_WIDTH_NARROW, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::vector<icu::Measure> parts;
  auto add = [&](std::int64_t n, icu::MeasureUnit* unit) {
    // Owns the unit from the start, so that the early return for a zero count frees it; release
    // then hands it to the Measure, which adopts it.
    std::unique_ptr<icu::MeasureUnit> owned(unit);
    if (n == 0 || U_FAILURE(status)) return;
    parts.emplace_back(icu::Formattable(static_cast<int64_t>(n)), owned.release(), status);
  };
  // Largest unit first, as the text keeps this order: 1, 0, 5 gives days and minutes only.
  add(days, icu::MeasureUnit::createDay(status));
  add(hours, icu::MeasureUnit::createHour(status));
  add(minutes, icu::MeasureUnit::createMinute(status));
  if (U_FAILURE(status) || parts.empty()) return std::nullopt;
  icu::UnicodeString out;
  icu::FieldPosition pos;
  f.formatMeasures(parts.data(), static_cast<int32_t>(parts.size()), out, pos, status);
  if (U_FAILURE(status) || out.isEmpty()) return std::nullopt;
  return utf8(out);
}

}  // namespace velmora::widget::formatters
