/*
 * Pins the exact text that the display helpers produce, from the ICU calls up to the labels built
 * on them. The tables cover rounding ties, missing and non-finite values, JSON kinds and the
 * Russian plural classes, while the time cases check the shift to Moscow. An environment
 * registered at start-up sets ICU's defaults before the first test, so a test that falls back to
 * them has a known answer.
 */
#include "widget/formatters.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <limits>

#include "widget/test_util.hpp"
#include "widget/usage_display.hpp"
#include "widget/usage_widget_view.hpp"

namespace velmora::widget {
namespace {

using testing::at;

// Every test of this program runs under a default locale and zone of its own
// choosing, far from Moscow, so that no result depends on the machine.
class PinnedLocaleAndZone : public ::testing::Environment {
 public:
  void SetUp() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("America/Los_Angeles"));
  }
};
// Runs during static initialisation, before the tests start; GoogleTest takes ownership of the
// object and deletes it.
const auto* const kPinned = ::testing::AddGlobalTestEnvironment(new PinnedLocaleAndZone);

TEST(Millions, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::optional<double> value;
    const char* want;
  };
  const Case cases[] = {
      {0, "0,0"},
      {1234567, "1,2"},
      {1250000, "1,3"},
      {1249999, "1,2"},
      {1150000, "1,2"},  // the decimal 1.15 rounds up, whatever its binary neighbour
      {49999, "0,0"},
      {50000, "0,1"},
      {999999, "1,0"},
      {12345678900, "12\u00A0345,7"},
      {-1, "—"},
      {-0.0, "0,0"},
      {std::nullopt, "—"},
      {std::nan(""), "—"},
      {-inf, "—"},
  };
  for (const auto& c : cases) {
    // -999 only labels the missing value in a failure message.
    EXPECT_EQ(UsageDisplay::millions(c.value), c.want) << (c.value ? *c.value : -999);
  }
  // The largest value, 9223372036854775807, divided by a million ends in 854.775807, which rounds
  // to 854,8.
  EXPECT_EQ(UsageDisplay::millions(std::optional<std::int64_t>(std::numeric_limits<std::int64_t>::max())),
            "9\u00A0223\u00A0372\u00A0036\u00A0854,8");
  EXPECT_EQ(UsageDisplay::millions(std::optional<std::int64_t>()), "—");
  // Whatever ICU makes of these, they come back as some text.
  EXPECT_FALSE(UsageDisplay::millions(std::optional(inf)).empty());
  // Four bytes, as the no-break space takes two in UTF-8; 1e294 has 295 digits, so its first group
  // is a single 1.
  EXPECT_EQ(UsageDisplay::millions(std::optional(1e300)).substr(0, 4), "1\u00A00");

  const json::Value number = *json::Value::numberText("2500000");
  const json::Value text("2500000"), flag(true), null;
  EXPECT_EQ(UsageDisplay::millions(&number), "2,5");
  // The cast gives the null the same type as the other pointers, without which the list's type
  // cannot be deduced.
  for (const json::Value* v : {&text, &flag, &null, static_cast<const json::Value*>(nullptr)}) {
    EXPECT_EQ(UsageDisplay::millions(v), "—");
  }
}

TEST(DateTexts, MoscowTimeInFixedPatterns) {
  EXPECT_EQ(UsageWidgetView::resetLabel(at("2026-03-02T07:05:00Z")), "пн, 2 мар., 10:05");
  // Moscow is three hours ahead of UTC, so Sunday 21:00 becomes Monday midnight.
  EXPECT_EQ(UsageWidgetView::resetLabel(at("2026-01-04T21:00:00Z")), "пн, 5 янв., 00:00");
  EXPECT_EQ(UsageWidgetView::updatedClock(at("2026-03-01T09:30:00Z")), "12:30");
  EXPECT_EQ(UsageWidgetView::updatedClock(at("2026-03-01T21:07:59Z")), "00:07");
  const ResetCreditList one{1, {at("2026-03-02T07:05:00Z")}};
  EXPECT_EQ(one.row(0, at("2026-03-01T10:00:00Z"))->deadline, "До 2 мар. 2026, 10:05 МСК");
  // A zone ICU does not know leaves the default one (here the pinned one).
  EXPECT_EQ(formatters::dateText(at("2026-03-01T09:30:00Z"), "HH:mm", "ru_RU", "Europe/Nowhere"), "01:30");
}

TEST(DurationTexts, AbbreviatedUnitsWithoutZeros) {
  EXPECT_EQ(formatters::abbreviatedDuration(1, 1, 0), "1 д. 1 ч");
  EXPECT_EQ(formatters::abbreviatedDuration(1, 0, 0), "1 д.");
  EXPECT_EQ(formatters::abbreviatedDuration(0, 2, 22), "2 ч 22 мин");
  EXPECT_EQ(formatters::abbreviatedDuration(0, 0, 5), "5 мин");
  EXPECT_EQ(formatters::abbreviatedDuration(0, 0, 0), std::nullopt);
}

TEST(Plural, RussianForms) {
  const std::array<std::string_view, 3> forms{"one", "few", "many"};
  struct Case {
    std::int64_t n;
    const char* form;
  };
  // 11 to 14 take the many form although 21 and 22 go by their last digit, and negatives take it
  // too: 22 is few, -22 is many.
  const Case cases[] = {{1, "one"},   {2, "few"},   {4, "few"},    {5, "many"},   {11, "many"}, {12, "many"},
                        {14, "many"}, {15, "many"}, {21, "one"},   {22, "few"},   {25, "many"}, {101, "one"},
                        {111, "many"}, {112, "many"}, {0, "many"}, {-1, "many"}, {-22, "many"}};
  for (const auto& c : cases) {
    EXPECT_EQ(UsageDisplay::plural(c.n, forms), std::to_string(c.n) + " " + c.form);
  }
  EXPECT_EQ(UsageDisplay::plural(3, {"срок истёк", "срока истекли", "сроков истекли"}), "3 срока истекли");
}

}  // namespace
}  // namespace velmora::widget
