/*
 * Locates, reads, checks and writes the exported record, and answers time questions about it.
 * Loading finds the home directory through the user database, reads a bounded regular file and
 * decodes its JSON, and a failure at any of these stages gives the caller the same empty result.
 * Encoding writes the keys that decoding reads. The queries use the record's fields and a moment
 * passed in, and do not read the clock.
 */
#include "widget/usage_widget_data.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "internal/fileutil/fileutil.hpp"
#include "internal/json/json.hpp"
#include "widget/json_numbers.hpp"
#include "widget/rfc3339.hpp"

namespace velmora::widget {
namespace {

using json::Value;

std::optional<std::int64_t> int64Of(const Value& v) { return wholeInt64(v); }

std::optional<double> doubleOf(const Value& v) { return numberOf(&v); }

std::optional<bool> boolOf(const Value& v) {
  if (!v.isBool()) return std::nullopt;
  return v.asBool();
}

std::optional<std::string> stringOf(const Value& v) {
  if (!v.isString()) return std::nullopt;
  return v.str();
}

std::optional<Instant> dateOf(const Value& v) {
  if (!v.isString()) return std::nullopt;
  return ParseRFC3339(v.str());
}

// All three components must be present and numeric, or there is no colour. Other keys are ignored,
// and values outside 0 to 1 pass unchanged.
std::optional<WidgetRGB> rgbOf(const Value& v) {
  if (!v.isObject()) return std::nullopt;
  WidgetRGB c;
  for (auto [key, out] : {std::pair{"red", &c.red}, {"green", &c.green}, {"blue", &c.blue}}) {
    const Value* part = json::FindExact(v, key);
    auto d = part ? doubleOf(*part) : std::nullopt;
    if (!d) return std::nullopt;
    *out = *d;
  }
  return c;
}

// Reads the keys of one object; a single bad key spoils the whole record.
class Fields {
 public:
  explicit Fields(const Value& obj) : obj_(obj) {}
  bool ok() const { return ok_; }

  template <class T, class Conv>
  void required(std::string_view key, T& out, Conv conv) {
    // A missing key, a null and a failed conversion all end in the same empty result. In that case
    // out keeps its earlier value and the record is marked bad.
    auto r = present(key) ? conv(*json::FindExact(obj_, key)) : std::nullopt;
    if (r) {
      out = std::move(*r);
    } else {
      ok_ = false;
    }
  }

  // Missing and null both mean absent; any other value must have the type.
  template <class T, class Conv>
  void optional(std::string_view key, std::optional<T>& out, Conv conv) {
    if (!present(key)) return;
    out = conv(*json::FindExact(obj_, key));
    // A wrong type leaves out empty, just as absence does, so ok_ is what tells the two apart.
    if (!out) ok_ = false;
  }

 private:
  bool present(std::string_view key) const {
    const Value* v = json::FindExact(obj_, key);
    return v && !v->isNull();
  }
  // A reference, not a copy: the parsed value must outlive the reader.
  const Value& obj_;
  // Never set back to true, so one check after the last key covers them all.
  bool ok_ = true;
};

void writeRGB(json::Writer& w, const WidgetRGB& c) {
  w.beginObject();
  w.key("red").float64(c.red);
  w.key("green").float64(c.green);
  w.key("blue").float64(c.blue);
  w.endObject();
}

}  // namespace

std::optional<std::filesystem::path> UsageWidgetData::sharedURLForHome(const char* home) {
  // An empty home would make the path relative to wherever the process runs.
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home) / relativePath;
}

std::optional<std::filesystem::path> UsageWidgetData::sharedURL() {
  // The reentrant lookup: load may run on several threads at once.
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no limit to report, hence the fallback size.
  std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  for (;;) {
    int rc = getpwuid_r(getuid(), &entry, buf.data(), buf.size(), &found);
    if (rc == EINTR) continue;
    // ERANGE means the buffer was too small. It doubles, say from 16384 to 32768, until it reaches
    // 1 MiB; after that ERANGE counts as a failure.
    if (rc == ERANGE && buf.size() < (1u << 20)) {
      buf.resize(buf.size() * 2);
      continue;
    }
    // A user without an entry gives rc 0 and a null found, so both must be tested.
    if (rc != 0 || found == nullptr) return std::nullopt;
    // pw_dir points into buf, so the path has to be built while buf is still alive.
    return sharedURLForHome(found->pw_dir);
  }
}

std::optional<UsageWidgetData> UsageWidgetData::load() {
  auto path = sharedURL();
  if (!path) return std::nullopt;
  return loadFrom(*path);
}

std::optional<UsageWidgetData> UsageWidgetData::loadFrom(const std::filesystem::path& path) {
  // A FIFO at the path cannot hold the widget, nor a large file fill it.
  auto bytes = fileutil::ReadRegularFile(path, maxFileSize);
  if (!bytes) return std::nullopt;
  return decode(*bytes);
}

std::optional<UsageWidgetData> UsageWidgetData::decode(std::string_view bytes) {
  auto parsed = json::Parse(bytes);
  if (!parsed || !parsed->isObject()) return std::nullopt;
  UsageWidgetData d;
  Fields f(*parsed);
  f.required("schemaVersion", d.schemaVersion, int64Of);
  f.required("capturedAt", d.capturedAt, dateOf);
  f.required("producerRunning", d.producerRunning, boolOf);
  f.optional("chatID", d.chatID, stringOf);
  f.optional("totalTokens", d.totalTokens, int64Of);
  f.optional("inputTokens", d.inputTokens, int64Of);
  f.optional("cachedTokens", d.cachedTokens, int64Of);
  f.optional("outputTokens", d.outputTokens, int64Of);
  f.optional("remainingPercent", d.remainingPercent, doubleOf);
  f.optional("plannedReset", d.plannedReset, dateOf);
  f.optional("earlyReset", d.earlyReset, dateOf);
  f.required("themeID", d.themeID, stringOf);
  f.required("background", d.background, rgbOf);
  f.required("surface", d.surface, rgbOf);
  f.required("text", d.text, rgbOf);
  f.required("muted", d.muted, rgbOf);
  f.required("accent", d.accent, rgbOf);
  f.optional("usageRecordedAt", d.usageRecordedAt, dateOf);
  f.optional("quotaRecordedAt", d.quotaRecordedAt, dateOf);
  // A record with another version is refused even when every field was read without error.
  if (!f.ok() || d.schemaVersion != 1) return std::nullopt;
  return d;
}

// Absent optionals are left out, not written as null; decode reads both the same way.
void UsageWidgetData::encode(json::Writer& w) const {
  auto date = [&](std::string_view key, const std::optional<Instant>& t) {
    if (t) w.key(key).string(FormatRFC3339(*t));
  };
  auto integer = [&](std::string_view key, const std::optional<std::int64_t>& i) {
    if (i) w.key(key).int64(*i);
  };
  w.beginObject();
  w.key("schemaVersion").int64(schemaVersion);
  w.key("capturedAt").string(FormatRFC3339(capturedAt));
  w.key("producerRunning").boolean(producerRunning);
  if (chatID) w.key("chatID").string(*chatID);
  integer("totalTokens", totalTokens);
  integer("inputTokens", inputTokens);
  integer("cachedTokens", cachedTokens);
  integer("outputTokens", outputTokens);
  if (remainingPercent) w.key("remainingPercent").float64(*remainingPercent);
  date("plannedReset", plannedReset);
  date("earlyReset", earlyReset);
  w.key("themeID").string(themeID);
  for (auto [key, c] : {std::pair{"background", &background}, {"surface", &surface}, {"text", &text},
                        {"muted", &muted}, {"accent", &accent}}) {
    w.key(key);
    writeRGB(w, *c);
  }
  date("usageRecordedAt", usageRecordedAt);
  date("quotaRecordedAt", quotaRecordedAt);
  w.endObject();
}

Instant UsageWidgetData::usageDate() const { return usageRecordedAt.value_or(capturedAt); }

// Takes no account of the present, so the result may already be past; reset is the query that
// filters.
std::optional<Instant> UsageWidgetData::nextReset() const {
  if (plannedReset && earlyReset) return std::min(*plannedReset, *earlyReset);
  return plannedReset ? plannedReset : earlyReset;
}

std::optional<Instant> UsageWidgetData::reset(Instant at) const {
  std::optional<Instant> best;
  for (const auto& r : {plannedReset, earlyReset}) {
    // Strictly later: a reset exactly at the given moment counts as past.
    if (r && *r > at && (!best || *r < *best)) best = r;
  }
  return best;
}

std::optional<double> UsageWidgetData::quota(Instant at) const {
  // clamp would let a NaN through and turn infinity into 100, so both are dropped first.
  if (!remainingPercent || !std::isfinite(*remainingPercent)) return std::nullopt;
  if (!plannedReset || !(*plannedReset > at)) return std::nullopt;
  // Adding zero turns -0 into 0, which would otherwise show as "-0%".
  return std::clamp(*remainingPercent, 0.0, 100.0) + 0.0;
}

// A capture later than at has a negative age and still counts as current while the producer runs.
bool UsageWidgetData::isCurrent(Instant at) const { return producerRunning && at - capturedAt < 300; }

std::vector<Instant> UsageWidgetData::timelineDates(Instant now) const {
  std::vector<Instant> dates{now};
  for (const auto& c : {plannedReset, earlyReset, std::optional<Instant>(capturedAt + 300)}) {
    // The window test looks at the change itself and the extra second comes afterwards: a reset
    // 1799.5 seconds ahead passes and gives an entry at 1800.5.
    if (c && *c > now && *c < now + 1800) dates.push_back(*c + 1);
  }
  std::sort(dates.begin(), dates.end());
  // unique only drops neighbours, so it needs the sort before it. Two resets at the same moment
  // then leave one entry.
  dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
  return dates;
}

std::optional<Instant> WidgetReloadPlan::next(Instant at, Instant lastReload, bool changed, bool urgent) {
  if (urgent) return at;
  if (!changed) return std::nullopt;
  Instant spaced = lastReload + 60;
  // The later of the two moments: a reload 10 seconds ago gives at + 50, one 120 seconds ago gives
  // at.
  return spaced >= at ? spaced : at;
}

}  // namespace velmora::widget
