#pragma once
// Russian display texts: token counts in millions for the views, and the
// texts for reset credits, waits until a reset, durations, the rate window to
// show and the open thread, computed from a snapshot of the host application
// (one JSON object with snake_case keys) and the current time.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/json/json.hpp"
#include "widget/instant.hpp"

namespace velmora::widget {

struct ResetExpiryInfo {
  std::string caption;
  std::string details;  // lines joined with "\n"
  bool urgent = false;
  friend bool operator==(const ResetExpiryInfo&, const ResetExpiryInfo&) = default;
};

struct ResetCreditRow {
  std::string title;
  std::string remaining;
  std::string deadline;
  bool urgent = false;
  friend bool operator==(const ResetCreditRow&, const ResetCreditRow&) = default;
};

struct ResetCreditList {
  std::optional<std::int64_t> count;       // absent when not known
  std::vector<std::optional<Instant>> dates;  // known ones first, ascending

  std::int64_t knownDates() const;
  std::optional<ResetCreditRow> row(std::int64_t at, Instant now) const;
};

struct UsageDisplay {
  struct Problem {
    std::string caption;
    std::string details;
    friend bool operator==(const Problem&, const Problem&) = default;
  };

  // A count of tokens in millions with one fraction digit, "—" for no value,
  // a value that is not a number, or a negative one.
  static std::string millions(std::optional<std::int64_t> v);
  static std::string millions(std::optional<double> v);
  static std::string millions(const json::Value* v);

  // "…" while unknown or loading, "нет данных", or the count.
  static std::string availableResets(const json::Value& in, Instant now = Instant::now());
  static std::optional<Problem> resetCreditProblem(const json::Value& in);
  static ResetExpiryInfo resetExpiry(const json::Value& in, Instant now = Instant::now());
  static ResetCreditList resetCreditList(const json::Value& in, Instant now);
  // "n form" with the Russian form for one, few or many.
  static std::string plural(std::int64_t n, const std::array<std::string_view, 3>& forms);

  // A reset time is a JSON number of seconds since 1970; null means none.
  static std::string plainWait(const json::Value* resetsAt, Instant now);
  static std::string countdown(const json::Value* resetsAt, Instant now);
  static std::string durationClock(double seconds);
  static std::string elapsed(double seconds);
  // Points into the arguments; null when there is no answer.
  static const json::Value* focusWindow(const std::vector<json::Value>& windows);
  static const json::Value* openThread(const json::Value& in);
};

}  // namespace velmora::widget
