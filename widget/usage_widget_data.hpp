#pragma once
// The figures the host application exports for the widget, the reader of
// that file, and the time questions the views and the timeline ask of them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "widget/instant.hpp"

namespace velmora::json {
class Writer;
}

namespace velmora::widget {

// An opaque sRGB colour on the 0-to-1 scale, unclamped.
struct WidgetRGB {
  double red = 0;
  double green = 0;
  double blue = 0;

  friend bool operator==(const WidgetRGB&, const WidgetRGB&) = default;
};

struct UsageWidgetData {
  static constexpr std::string_view kind = "TokenwellDesktop";
  // Where the file lies below the home directory.
  static constexpr std::string_view relativePath = ".local/share/tokenwell-panel/widget-state.json";
  // Larger files are not read.
  static constexpr std::size_t maxFileSize = 65535;

  std::int64_t schemaVersion = 1;
  Instant capturedAt;
  bool producerRunning = false;
  std::optional<std::string> chatID;
  std::optional<std::int64_t> totalTokens;
  std::optional<std::int64_t> inputTokens;
  std::optional<std::int64_t> cachedTokens;
  std::optional<std::int64_t> outputTokens;
  std::optional<double> remainingPercent;
  std::optional<Instant> plannedReset;
  std::optional<Instant> earlyReset;
  std::string themeID;
  WidgetRGB background;
  WidgetRGB surface;
  WidgetRGB text;
  WidgetRGB muted;
  WidgetRGB accent;
  std::optional<Instant> usageRecordedAt;
  std::optional<Instant> quotaRecordedAt;

  friend bool operator==(const UsageWidgetData&, const UsageWidgetData&) = default;

  // The state file below the home directory of the process's real user, as
  // the user database has it (the process's own HOME may be a sandbox).
  static std::optional<std::filesystem::path> sharedURL();
  // The same rule for a given home directory; none when there is none.
  static std::optional<std::filesystem::path> sharedURLForHome(const char* home);
  // The record in the state file; absent whenever it cannot be read or is not
  // exactly a valid record. Reads afresh on every call.
  static std::optional<UsageWidgetData> load();
  // The same for the file at path: regular files of at most maxFileSize bytes.
  static std::optional<UsageWidgetData> loadFrom(const std::filesystem::path& path);
  // The file's bytes as a record, with the file's strict type rules.
  static std::optional<UsageWidgetData> decode(std::string_view bytes);

  // The 19 keys in their order, absent ones left out.
  void encode(json::Writer& w) const;

  Instant usageDate() const;
  // The earlier of the two resets.
  std::optional<Instant> nextReset() const;
  // The earliest reset still ahead of at.
  std::optional<Instant> reset(Instant at) const;
  // The remaining share of the limit, 0 to 100, while the planned reset lies ahead.
  std::optional<double> quota(Instant at) const;
  // Whether the producer was running less than five minutes before at.
  bool isCurrent(Instant at) const;
  // now, then a second after each change of what the views show within the
  // next half hour; ascending, no duplicates.
  std::vector<Instant> timelineDates(Instant now) const;
};

struct WidgetReloadPlan {
  // When to reload next: at once when urgent, else after a change but no
  // sooner than 60 seconds after the last reload; absent for no reload.
  static std::optional<Instant> next(Instant at, Instant lastReload, bool changed, bool urgent);
};

}  // namespace velmora::widget
