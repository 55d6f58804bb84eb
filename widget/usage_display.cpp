/*
 * Turns loosely typed JSON about limits, reset credits and threads into the Russian texts and
 * choices a widget shows. Small readers at the top treat a missing or wrongly typed member as
 * absent, so the public methods answer with a fallback text or null. availableResets decides
 * whether a count may be shown at all; resetCreditList and resetExpiry parse its text back, so
 * they follow the same freshness rules. plainWait and countdown likewise share minutesToReset and
 * differ in wording.
 */
#include "widget/usage_display.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <variant>

#include "widget/formatters.hpp"
#include "widget/json_numbers.hpp"
#include "widget/rfc3339.hpp"

namespace velmora::widget {
namespace {

using json::Value;

constexpr std::string_view kEllipsis = "…";
constexpr std::string_view kNoData = "нет данных";
constexpr std::string_view kEmDash = "—";
constexpr std::string_view kUnderAMinute = "<1 мин.";
// 10000-01-01T00:00:00Z: expiry times from here on are not believed.
constexpr double kExpiryLimit = 253402300800;
// Where an unknown expiry time sorts: 4001-01-01T00:00:00Z.
constexpr Instant kDistantFuture{64092211200};
// The range in which a double converts to a 64-bit integer.
constexpr double kInt64Limit = 0x1p63;

struct ProblemRow {
  std::string_view code, caption, details;
};
constexpr ProblemRow kProblems[] = {
      {"account_mismatch", "Другой аккаунт Codex",
       "Сбросы получены для другого аккаунта Codex и не относятся к открытому чату. Проверь выбранный аккаунт на странице Usage."},
      {"account_unverified", "Аккаунт не подтверждён",
       "Codex передал количество сбросов без подтверждения аккаунта. Показывать это число для открытого чата пока нельзя."},
      {"chat_account_unknown", "Аккаунт чата неизвестен",
       "Чат открыт, но в его локальной записи нет идентификатора аккаунта. Чтение токенов работает; количество сбросов нельзя связать с этим чатом. Повторное открытие чата не гарантирует исправления."},
      {"no_chat", "Открой чат в Codex",
       "Нужно открыть локальный чат, чтобы определить его аккаунт и показать сбросы."},
      {"account_unknown", "Аккаунт не определён",
       "Нужно определить аккаунт, прежде чем показывать его сбросы."},
      {"account_switch", "Проверяем аккаунт…",
       "Предыдущие данные скрыты. Проверяем сбросы аккаунта открытого чата."},
      {"sign_in_required", "Нужен вход в Codex",
       "Подключение к сбросам не авторизовано. Вход в окно Codex может отличаться от входа, который доступен подключению."},
      {"codex_upgrade_required", "Обнови Codex",
       "Эта версия Codex не поддерживает нужный запрос данных о сбросах."},
      {"codex_not_found", "Codex не найден",
       "Не удалось найти установленный Codex для чтения сбросов."},
      {"count_not_provided", "Codex не передал число",
       "Источник не передал количество доступных сбросов. Это не означает, что их нет."},
      {"timed_out", "Проверка не завершилась",
       "Ответ о сбросах не пришёл вовремя. Проверка повторится автоматически."},
      {"stale", "Данные устарели",
       "Последняя проверка сбросов устарела. Прежнее число скрыто до свежего ответа."},
      {"read_failed", "Не удалось проверить",
       "Не удалось получить свежие сведения о сбросах. Проверка повторится автоматически."},
};

// Accepts a null or non-object parent and answers null, so lookups can be chained without a check
// at each step.
const Value* member(const Value* obj, std::string_view key) {
  return obj && obj->isObject() ? json::FindExact(*obj, key) : nullptr;
}

const Value* resetCredits(const Value& in) {
  const Value* rc = member(&in, "reset_credits");
  return rc && rc->isObject() ? rc : nullptr;
}

const std::string* textOf(const Value* v) { return v && v->isString() ? &v->str() : nullptr; }

// An array whose elements are all objects, or null.
const Value* arrayOfObjects(const Value* v) {
  if (!v || !v->isArray()) return nullptr;
  for (const auto& item : v->items()) {
    if (!item.isObject()) return nullptr;
  }
  // An empty array passes as well, which is why resetExpiry tests for emptiness separately.
  return v;
}

std::optional<Instant> expiryOf(const Value& expiration) {
  auto t = numberOf(member(&expiration, "expires_at"));
  if (!t || !std::isfinite(*t) || *t <= 0 || *t >= kExpiryLimit) return std::nullopt;
  return Instant{*t};
}

// A signed decimal integer, nothing else: how a count travels through its text.
std::optional<std::int64_t> parseCount(std::string_view s) {
  // from_chars takes a leading minus but no plus, so the plus is dropped first.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  std::size_t digitsAt = !s.empty() && s[0] == '-' ? 1 : 0;
  if (s.size() <= digitsAt || s[digitsAt] < '0' || s[digitsAt] > '9') return std::nullopt;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // The whole text must be used up: "12" gives 12, while "12 мин", a number beyond 64 bits and the
  // placeholders "…" and "нет данных" give nothing.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

std::string deadlineText(Instant t) { return formatters::dateText(t, "d MMM yyyy, HH:mm", "ru_RU") + " МСК"; }

// At most two abbreviated units, the largest that fit the duration.
std::string compactResetRemaining(double seconds) {
  // Written as a negation so that NaN also ends here; the upper bound keeps the cast below
  // defined.
  if (!(seconds >= 60) || seconds >= kInt64Limit) return std::string(kUnderAMinute);
  const auto s = static_cast<std::int64_t>(std::floor(seconds));
  std::optional<std::string> text;
  if (seconds >= 86400) {
    // Smaller units are dropped, not rounded: 93900 seconds is 1 day, 2 hours and 5 minutes, and
    // is passed on as 1 and 2.
    text = formatters::abbreviatedDuration(s / 86400, s % 86400 / 3600, 0);
  } else if (seconds >= 3600) {
    text = formatters::abbreviatedDuration(0, s / 3600, s % 3600 / 60);
  } else {
    text = formatters::abbreviatedDuration(0, 0, s / 60);
  }
  return text.value_or(std::string(kUnderAMinute));
}

// The whole minutes until a reset (a JSON number of seconds since 1970),
// rounded up; or the text to show instead: unknown for no usable time
// (also beyond the 64-bit range of minutes), "нет данных" once it has
// passed, underAMinute when it is less than a minute away.
std::variant<std::int64_t, std::string> minutesToReset(const Value* resetsAt, Instant now, std::string_view unknown,
                                                       std::string_view underAMinute) {
  auto t = numberOf(resetsAt);
  // The negated comparison also refuses NaN, along with zero and negative times.
  if (!t || !(*t > 0)) return std::string(unknown);
  const double x = *t - now.seconds;
  if (x <= 0) return std::string(kNoData);
  if (x < 60) return std::string(underAMinute);
  // Rounding up means 61 seconds counts as 2 minutes. As x is at least 60 here, the result is
  // never 0.
  const double m = std::ceil(x / 60);
  if (!(m < kInt64Limit)) return std::string(unknown);
  return static_cast<std::int64_t>(m);
}

// Seconds truncated toward zero, negative ones as 0; absent when not finite
// or beyond the 64-bit range.
std::optional<std::int64_t> wholeSeconds(double seconds) {
  // The bound is checked before the cast, since converting a double outside the 64-bit range is
  // undefined.
  if (!std::isfinite(seconds) || std::fabs(seconds) >= kInt64Limit) return std::nullopt;
  return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::trunc(seconds)));
}

constexpr std::array<std::string_view, 3> kDays{"день", "дня", "дней"};
constexpr std::array<std::string_view, 3> kHours{"час", "часа", "часов"};
constexpr std::array<std::string_view, 3> kMinutes{"минуту", "минуты", "минут"};

// The value a window is chosen by; missing and non-numbers count as 0.
double windowValue(const Value& window, std::string_view key) {
  return numberOf(member(&window, key)).value_or(0);
}

}  // namespace

std::string UsageDisplay::millions(std::optional<std::int64_t> v) {
  return millions(v ? std::optional<double>(static_cast<double>(*v)) : std::nullopt);
}

std::string UsageDisplay::millions(std::optional<double> v) {
  // Negative values and NaN fail the comparison and show the dash; 0 is a real value and is
  // formatted.
  if (!v || !(*v >= 0)) return std::string(kEmDash);
  // Adding zero turns -0 into 0, which the formatter would sign.
  return formatters::decimalOneDigit(*v / 1e6 + 0.0).value_or(std::string(kEmDash));
}

std::string UsageDisplay::millions(const Value* v) { return millions(numberOf(v)); }

std::string UsageDisplay::availableResets(const Value& in, Instant now) {
  const Value* rc = resetCredits(in);
  if (!rc) return std::string(kEllipsis);
  const std::string* state = textOf(member(rc, "state"));
  // A missing record and a running check both show "…", meaning an answer may still come. The
  // failures below show "нет данных" instead.
  if (state && *state == "loading") return std::string(kEllipsis);
  if (!state || *state != "ok") return std::string(kNoData);
  const std::string* checkedText = textOf(member(rc, "checked_at"));
  auto checked = checkedText ? ParseRFC3339(*checkedText) : std::nullopt;
  if (!checked) return std::string(kNoData);
  const double age = now - *checked;
  // The check may be up to 90 seconds old or dated up to 60 seconds ahead of now. A count checked
  // at 10:00:00 is shown at 10:01:30 and hidden at 10:01:31.
  if (!(age >= -60 && age <= 90)) return std::string(kNoData);
  const Value* count = member(rc, "available_count");
  auto n = count ? wholeInt64(*count) : std::nullopt;
  // The count must be a whole non-negative number; 0 is valid and shown as "0".
  if (!n || *n < 0) return std::string(kNoData);
  return std::to_string(*n);
}

std::optional<UsageDisplay::Problem> UsageDisplay::resetCreditProblem(const Value& in) {
  const Value* rc = resetCredits(in);
  if (!rc) return std::nullopt;
  const std::string* state = textOf(member(rc, "state"));
  // State "ok" never yields a problem, even when availableResets withholds the count because the
  // check is too old.
  if (state && *state == "ok") return std::nullopt;
  const std::string* reason = textOf(member(rc, "reason"));
  if (!reason) return std::nullopt;
  for (const auto& p : kProblems) {
    if (p.code == *reason) return Problem{std::string(p.caption), std::string(p.details)};
  }
  // A reason code not in the table gives no problem, so the caller falls back to its general text.
  return std::nullopt;
}

std::string UsageDisplay::plural(std::int64_t n, const std::array<std::string_view, 3>& forms) {
  const std::int64_t mod100 = n % 100, mod10 = n % 10;
  std::string_view form = forms[2];
  // 11 to 14 must be tested before the last digit: 11 and 112 take the third form, although 21
  // takes the first and 22 the second.
  if (mod100 >= 11 && mod100 <= 14) {
    form = forms[2];
  } else if (mod10 == 1) {
    form = forms[0];
  } else if (mod10 >= 2 && mod10 <= 4) {
    form = forms[1];
  }
  return std::to_string(n) + " " + std::string(form);
}

ResetCreditList UsageDisplay::resetCreditList(const Value& in, Instant now) {
  ResetCreditList list;
  // The count comes back out of the display text, so a stale, loading or failed record leaves it
  // empty and no dates are read.
  list.count = parseCount(availableResets(in, now));
  if (!list.count) return list;
  if (const Value* expirations = arrayOfObjects(member(resetCredits(in), "expirations"))) {
    // An unusable expiry stays in the list as an empty entry, so the number of dates matches the
    // number of expirations sent.
    for (const auto& e : expirations->items()) list.dates.push_back(expiryOf(e));
  }
  // Empty entries compare as kDistantFuture and so follow the ordinary dates; the stable sort
  // keeps equal entries in the order received.
  std::stable_sort(list.dates.begin(), list.dates.end(), [](const auto& a, const auto& b) {
    return a.value_or(kDistantFuture) < b.value_or(kDistantFuture);
  });
  return list;
}

std::int64_t ResetCreditList::knownDates() const {
  // Counts the entries that hold a time, which can be fewer than dates.size() and need not match
  // count.
  return std::count_if(dates.begin(), dates.end(), [](const auto& d) { return d.has_value(); });
}

std::optional<ResetCreditRow> ResetCreditList::row(std::int64_t at, Instant now) const {
  // Rows are bounded by the count, not by the dates: with a count of 3 and two dates, index 2 is
  // still a row.
  if (!count || at < 0 || at >= *count) return std::nullopt;
  ResetCreditRow row{"Сброс " + std::to_string(at + 1), "", "Срок пока неизвестен", false};
  // Covers both a credit without any entry and an entry without a time; the row keeps its
  // "unknown" text and is not urgent. The cast is sound because a negative index was refused
  // above.
  if (static_cast<std::uint64_t>(at) >= dates.size() || !dates[static_cast<std::size_t>(at)]) return row;
  const Instant t = *dates[static_cast<std::size_t>(at)];
  const double s = t - now;
  if (s > 0) {
    row.remaining = "ещё " + compactResetRemaining(s);
    row.deadline = "До " + deadlineText(t);
  } else {
    row.remaining = "срок истёк";
    row.deadline = "Истёк " + deadlineText(t);
  }
  // An expired credit has s at or below 0 and is therefore urgent too, as is one with exactly 24
  // hours left.
  row.urgent = s <= 86400;
  return row;
}

ResetExpiryInfo UsageDisplay::resetExpiry(const Value& in, Instant now) {
  const Value* rc = resetCredits(in);
  const auto available = parseCount(availableResets(in, now));
  if (!available || !rc) {
    // With no usable count, a recognised reason explains why; otherwise the caption stays empty
    // and the details carry a general sentence.
    if (auto p = resetCreditProblem(in)) return {p->caption, p->details, false};
    return {"", "Сроки пока недоступны.", false};
  }
  if (*available <= 0) return {"", "Нет доступных сбросов.", false};
  const Value* expirations = arrayOfObjects(member(rc, "expirations"));
  if (!expirations || expirations->empty()) {
    return {"Сроки пока недоступны", "OpenAI пока не передал сроки доступных сбросов.", false};
  }

  std::vector<Instant> known;
  for (const auto& e : expirations->items()) {
    // Unusable times are left out here, unlike in resetCreditList, and get their own lines further
    // down.
    if (auto t = expiryOf(e)) known.push_back(*t);
  }
  std::sort(known.begin(), known.end());
  std::vector<std::string> lines;
  std::int64_t expired = 0;
  std::vector<Instant> future;
  for (std::size_t i = 0; i < known.size(); ++i) {
    // A time equal to now counts as expired, which agrees with ResetCreditList::row.
    const bool past = known[i] <= now;
    if (past) {
      ++expired;
    } else {
      future.push_back(known[i]);
    }
    lines.push_back(std::to_string(i + 1) + ". " + (past ? "Срок истёк: " : "Использовать до ") +
                    deadlineText(known[i]));
  }
  for (std::size_t j = known.size() + 1; j <= expirations->size(); ++j) {
    lines.push_back(std::to_string(j) + ". Срок не указан");
  }
  const Value* complete = member(rc, "expiration_details_complete");
  // A missing or non-boolean flag counts as incomplete, so the note is left out only on an
  // explicit true.
  if (!(complete && complete->isBool() && complete->asBool())) {
    lines.push_back("Сроки получены не для всех доступных сбросов.");
  }
  ResetExpiryInfo info;
  for (std::size_t i = 0; i < lines.size(); ++i) info.details += (i ? "\n" : "") + lines[i];

  // One expired credit takes over the caption even when others still lie ahead; the details list
  // them all.
  if (expired > 0) {
    info.caption = plural(expired, {"срок истёк", "срока истекли", "сроков истекли"}) + " · проверяем";
    info.urgent = true;
  } else if (!future.empty()) {
    // future was filled from the sorted known times, so its first element is the nearest one.
    const Instant first = future.front();
    // Counts exactly equal times. With 3 credits available and two sharing the nearest time, the
    // caption starts "2 истекают через"; with a single credit available the number is left out.
    const auto sameTime = std::count(future.begin(), future.end(), first);
    info.caption = *available == 1 ? "Истекает"
                                   : std::to_string(sameTime) + (sameTime == 1 ? " истекает" : " истекают");
    info.caption += " через " + compactResetRemaining(first - now);
    info.urgent = first - now <= 86400;
  } else {
    info.caption = *available == 1 ? "Срок не указан" : "Сроки не указаны";
  }
  return info;
}

std::string UsageDisplay::plainWait(const Value* resetsAt, Instant now) {
  const auto wait = minutesToReset(resetsAt, now, "Codex ещё не сообщил дату", "Осталось меньше минуты");
  if (auto text = std::get_if<std::string>(&wait)) return *text;
  const std::int64_t m = std::get<std::int64_t>(wait);
  // r is what remains after whole days, and below a day it equals m, so h serves both branches.
  // 1500 minutes gives "Через 1 день 1 час"; 1450 leaves r at 10, so the hours are omitted.
  // Minutes are not shown beside days.
  const std::int64_t d = m / 1440, r = m % 1440, h = r / 60, mm = m % 60;
  if (m >= 1440) return "Через " + plural(d, kDays) + (r >= 60 ? " " + plural(h, kHours) : "");
  if (m >= 60) return "Через " + plural(h, kHours) + (mm >= 1 ? " " + plural(mm, kMinutes) : "");
  return "Через " + plural(m, kMinutes);
}

std::string UsageDisplay::countdown(const Value* resetsAt, Instant now) {
  const auto wait = minutesToReset(resetsAt, now, "Время сброса недоступно", "До сброса: менее минуты");
  if (auto text = std::get_if<std::string>(&wait)) return *text;
  const std::int64_t m = std::get<std::int64_t>(wait);
  // A day is a whole number of hours, so m % 60 is right for long waits too: 1505 minutes gives 1
  // day, 1 hour and 5 minutes.
  const std::int64_t d = m / 1440, h = m % 1440 / 60, mm = m % 60;
  std::string out = "До сброса: ";
  // Unlike plainWait, zero units are kept once a larger one is present: 1440 minutes reads "1 дн.
  // 0 ч. 0 мин."
  if (m >= 1440) {
    out += std::to_string(d) + " дн. " + std::to_string(h) + " ч. ";
  } else if (m >= 60) {
    out += std::to_string(h) + " ч. ";
  }
  return out + std::to_string(mm) + " мин.";
}

std::string UsageDisplay::durationClock(double seconds) {
  auto s = wholeSeconds(seconds);
  if (!s) return std::string(kEmDash);
  char buf[64];
  // The hour appears from 3600 seconds on, and the parts after the first are padded: 3725 gives
  // "1:02:05" and 65 gives "1:05".
  if (*s >= 3600) {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(*s / 3600),
                  static_cast<long long>(*s % 3600 / 60), static_cast<long long>(*s % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%lld:%02lld", static_cast<long long>(*s / 60),
                  static_cast<long long>(*s % 60));
  }
  return buf;
}

std::string UsageDisplay::elapsed(double seconds) {
  auto s = wholeSeconds(seconds);
  if (!s) return std::string(kEmDash);
  std::string out;
  if (*s >= 3600) out = std::to_string(*s / 3600) + " ч. ";
  // With hours split off, the minutes are those within the hour: 3725 seconds gives "1 ч. 2 мин. 5
  // с.".
  const std::int64_t minutes = *s >= 3600 ? *s % 3600 / 60 : *s / 60;
  return out + std::to_string(minutes) + " мин. " + std::to_string(*s % 60) + " с.";
}

const Value* UsageDisplay::focusWindow(const std::vector<Value>& windows) {
  if (windows.empty()) return nullptr;
  // The first element is taken whatever its value, so a non-empty range always yields a window
  // even if the key is missing throughout. The strict comparison keeps the earlier one on a tie.
  auto pick = [](auto begin, auto end, std::string_view key) -> const Value* {
    const Value* best = nullptr;
    double bestValue = 0;
    for (auto it = begin; it != end; ++it) {
      const double v = windowValue(**it, key);
      if (!best || v > bestValue) {
        best = *it;
        bestValue = v;
      }
    }
    return best;
  };
  std::vector<const Value*> all, exhausted;
  for (const auto& w : windows) {
    // These are pointers into the caller's vector, and one of them is returned, so the result is
    // valid only while that vector lives unchanged.
    all.push_back(&w);
    auto used = numberOf(member(&w, "used_percent"));
    // A window without a numeric percentage is never taken as exhausted.
    if (used && *used >= 100) exhausted.push_back(&w);
  }
  // Exhausted windows go first, and among them the one that resets last, since until then some
  // limit is still used up. Otherwise the longest window wins: 300 minutes at 100 percent is
  // chosen over 10080 at 40, but at 90 percent the longer one is.
  if (!exhausted.empty()) return pick(exhausted.begin(), exhausted.end(), "resets_at");
  return pick(all.begin(), all.end(), "window_minutes");
}

const Value* UsageDisplay::openThread(const Value& in) {
  const std::string* autoThread = textOf(member(&in, "auto_thread"));
  const Value* threads = arrayOfObjects(member(&in, "threads"));
  // One element that is not an object makes the whole thread list unusable, so no thread is found
  // even if another would match.
  if (!autoThread || !threads) return nullptr;
  for (const auto& t : threads->items()) {
    const std::string* id = textOf(member(&t, "id"));
    // The first match is returned as a pointer into the input, which must outlive its use.
    if (id && *id == *autoThread) return &t;
  }
  return nullptr;
}

}  // namespace velmora::widget
