// Date-times, the policy and cache records, and the cache file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>
#include <type_traits>

#include "internal/fileutil/fileutil.hpp"
#include "internal/json/json.hpp"
#include "internal/update/internal.hpp"

namespace velmora::update {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = floorDiv(y, 400);
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = floorDiv(z, 146097);
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2), m, d};
}

bool leapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned daysIn(std::int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

void appendDigits(std::string& out, std::int64_t v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) out.append(static_cast<size_t>(width) - s.size(), '0');
  out += s;
}

// Exactly n digits at s[pos]; nullopt otherwise.
std::optional<int> digits(std::string_view s, size_t pos, size_t n) {
  if (pos + n > s.size()) return std::nullopt;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

errs::Err decodeTime(json::DecodeContext& c, const json::Value& v, Time& out) {
  if (v.isNull()) return nullptr;
  if (!v.isString()) return c.fail("Time.UnmarshalJSON: input is not a JSON string");
  auto t = parseTime(v.str());
  if (!t) return c.fail("cannot parse \"" + v.str() + "\" as RFC 3339 date-time");
  out = *t;
  return nullptr;
}

template <class T>
errs::Err field(json::DecodeContext& c, const json::Value& obj, std::string_view key, T& out) {
  const json::Value* v = json::Find(obj, key);
  if (!v) return nullptr;
  auto scope = c.field(key);
  if constexpr (std::is_same_v<T, Time>) {
    return decodeTime(c, *v, out);
  } else {
    return json::Decode(c, *v, out);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Time.

Time Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  Time t;
  t.unix = ts.tv_sec;
  t.nsec = static_cast<std::int32_t>(ts.tv_nsec);
  std::tm local{};
  const time_t secs = ts.tv_sec;
  t.offset = localtime_r(&secs, &local) ? static_cast<std::int32_t>(local.tm_gmtoff) : 0;
  return t;
}

bool afterPlus(const Time& now, const Time& base, std::int64_t seconds) {
  std::int64_t limit = 0;
  if (__builtin_add_overflow(base.unix, seconds, &limit)) return seconds < 0;
  return now.unix > limit || (now.unix == limit && now.nsec > base.nsec);
}

std::optional<std::string> formatTime(const Time& t) {
  const std::int64_t local = t.unix + t.offset;
  const std::int64_t days = floorDiv(local, kSecondsPerDay);
  const std::int64_t rem = local - days * kSecondsPerDay;
  const Civil c = civilFromDays(days);
  if (c.year < 0 || c.year > 9999) return std::nullopt;
  std::string out;
  appendDigits(out, c.year, 4);
  out += '-';
  appendDigits(out, c.month, 2);
  out += '-';
  appendDigits(out, c.day, 2);
  out += 'T';
  appendDigits(out, rem / 3600, 2);
  out += ':';
  appendDigits(out, rem / 60 % 60, 2);
  out += ':';
  appendDigits(out, rem % 60, 2);
  if (t.nsec != 0) {
    std::string frac;
    appendDigits(frac, t.nsec, 9);
    while (frac.back() == '0') frac.pop_back();
    out += '.' + frac;
  }
  if (t.offset == 0) {
    out += 'Z';
  } else {
    const int off = t.offset < 0 ? -t.offset : t.offset;
    out += t.offset < 0 ? '-' : '+';
    appendDigits(out, off / 3600, 2);
    out += ':';
    appendDigits(out, off / 60 % 60, 2);
  }
  return out;
}

std::optional<Time> parseTime(std::string_view s) {
  // 2006-01-02T15:04:05[.frac](Z|+07:00)
  auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || static_cast<unsigned>(*day) > daysIn(*year, *month)) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  size_t pos = 19;
  std::int32_t nsec = 0;
  if (pos < s.size() && s[pos] == '.') {
    size_t end = pos + 1;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    if (end == pos + 1) return std::nullopt;
    std::int32_t scale = 100000000;
    for (size_t i = pos + 1; i < end && scale > 0; ++i, scale /= 10) nsec += (s[i] - '0') * scale;
    pos = end;
  }
  std::int32_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    auto oh = digits(s, pos + 1, 2), om = digits(s, pos + 4, 2);
    if (!oh || !om || s[pos + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    offset = (*oh * 3600 + *om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  Time t;
  t.unix = daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * kSecondsPerDay +
           *hour * 3600 + *minute * 60 + *second - offset;
  t.nsec = nsec;
  t.offset = offset;
  return t;
}

// ---------------------------------------------------------------------------
// Records.

errs::Err Policy::decode(json::DecodeContext& c, const json::Value& v) {
  if (v.isNull()) return nullptr;
  if (!v.isObject()) return c.mismatch(v, "update.policy");
  if (auto e = field(c, v, "update_available", UpdateAvailable)) return e;
  if (auto e = field(c, v, "latest_version", LatestVersion)) return e;
  if (auto e = field(c, v, "minimum_supported_version", MinimumSupportedVersion)) return e;
  if (auto e = field(c, v, "severity", Severity)) return e;
  if (auto e = field(c, v, "ttl_seconds", TTLSeconds)) return e;
  return field(c, v, "prompt_interval_seconds", PromptIntervalSeconds);
}

void normalizePolicy(Policy& p) {
  if (p.Severity != "optional" && p.Severity != "recommended" && p.Severity != "required") p.Severity = "optional";
  if (p.TTLSeconds < 0) p.TTLSeconds = 0;
  if (p.PromptIntervalSeconds < 0) p.PromptIntervalSeconds = 0;
}

void CacheFile::encode(json::Writer& w) const {
  auto checked = formatTime(LastCheckedAt);
  auto prompted = formatTime(LastPromptedAt);
  if (!checked || !prompted) {
    w.fail(errs::Plain("Time.MarshalJSON: year outside of range [0,9999]"));
    return;
  }
  w.beginObject();
  w.key("last_checked_at").string(*checked);
  w.key("last_prompted_at").string(*prompted);
  w.key("update_available").boolean(UpdateAvailable);
  w.key("latest_version").string(LatestVersion);
  w.key("minimum_supported_version").string(MinimumSupportedVersion);
  w.key("severity").string(Severity);
  w.key("ttl_seconds").int64(TTLSeconds);
  w.key("prompt_interval_seconds").int64(PromptIntervalSeconds);
  w.endObject();
}

errs::Err CacheFile::decode(json::DecodeContext& c, const json::Value& v) {
  if (v.isNull()) return nullptr;
  if (!v.isObject()) return c.mismatch(v, "update.cacheFile");
  if (auto e = field(c, v, "last_checked_at", LastCheckedAt)) return e;
  if (auto e = field(c, v, "last_prompted_at", LastPromptedAt)) return e;
  if (auto e = field(c, v, "update_available", UpdateAvailable)) return e;
  if (auto e = field(c, v, "latest_version", LatestVersion)) return e;
  if (auto e = field(c, v, "minimum_supported_version", MinimumSupportedVersion)) return e;
  if (auto e = field(c, v, "severity", Severity)) return e;
  if (auto e = field(c, v, "ttl_seconds", TTLSeconds)) return e;
  return field(c, v, "prompt_interval_seconds", PromptIntervalSeconds);
}

bool CacheFile::expired(const Time& now) const {
  if (LastCheckedAt.IsZero() || TTLSeconds <= 0) return true;
  return afterPlus(now, LastCheckedAt, TTLSeconds);
}

Policy CacheFile::policy() const {
  return Policy{UpdateAvailable, LatestVersion, MinimumSupportedVersion, Severity, TTLSeconds, PromptIntervalSeconds};
}

// ---------------------------------------------------------------------------
// The file.

errs::Result<std::string> cachePath(const env::Env& env) {
  std::string dir = env.Get("XDG_CONFIG_HOME");
  if (dir.empty()) {
    const std::string home = env.Get("HOME");
    if (home.empty()) return errs::Fail(errs::Plain("neither $XDG_CONFIG_HOME nor $HOME are defined"));
    dir = home + "/.config";
  } else if (dir[0] != '/') {
    return errs::Fail(errs::Plain("path in $XDG_CONFIG_HOME is relative"));
  }
  return fileutil::Join(dir, "velmora", "update.json");
}

std::optional<CacheFile> loadCache(const env::Env& env) {
  auto path = cachePath(env);
  if (!path) return std::nullopt;
  auto data = fileutil::ReadRegularFile(*path, fileutil::kMaxSettingsFileBytes);
  if (!data) return std::nullopt;
  auto rec = json::Unmarshal<CacheFile>(*data);
  if (!rec) return std::nullopt;
  return *rec;
}

errs::Err saveCache(const env::Env& env, const CacheFile& c) {
  auto path = cachePath(env);
  if (!path) return path.error();
  if (auto e = fileutil::MkdirAll(fileutil::Dir(*path), 0700)) return e;
  auto data = json::Marshal(c, json::File());
  if (!data) return data.error();
  *data += '\n';
  // Rewritten in place: a reader that meets a half-written file treats it as
  // absent. Opened without blocking and emptied only once it is known to be a
  // regular file: a FIFO or device at the path is refused, not waited on.
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0600);
  if (fd < 0) return fileutil::SysErr("open", *path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return errs::Plain("write " + *path + ": not a regular file");
  }
  errs::Err err;
  if (::ftruncate(fd, 0) != 0) err = fileutil::SysErr("truncate", *path, errno);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string_view rest = err ? std::string_view() : std::string_view(*data);
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = fileutil::SysErr("write", *path, errno);
      break;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0 && !err) err = fileutil::SysErr("close", *path, errno);
  return err;
}

}  // namespace velmora::update
