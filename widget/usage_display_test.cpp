/*
 * Checks the Russian usage texts against tables of JSON inputs and exact expected strings. Small
 * builders assemble a snapshot around `reset_credits`, and the tests pass it to the static methods
 * of `UsageDisplay` together with the fixed time `kNow`, so ages, waits and Moscow clock times
 * come out the same on every run. A change of wording or spacing in these texts therefore fails
 * here. The tests share no changing state and can run in any order.
 */
#include "widget/usage_display.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "widget/test_util.hpp"

namespace velmora::widget {
namespace {

using json::Value;
using testing::at;

using testing::kNow;

Value num(double v) { return Value(v); }
// Sets the pairs in the order given, so a key that appears twice ends with its later value.
Value object(std::vector<std::pair<std::string, Value>> kv) {
  Value o = Value::object();
  for (auto& [k, v] : kv) o.set(k, std::move(v));
  return o;
}
Value array(std::vector<Value> items) {
  Value a = Value::array();
  for (auto& v : items) a.push_back(std::move(v));
  return a;
}
// Takes a value of any JSON type, which lets tests put a text where an object is expected.
Value snapshot(Value resetCredits) { return object({{"reset_credits", std::move(resetCredits)}}); }
// A fresh, successful check with these further keys.
Value okCredits(std::vector<std::pair<std::string, Value>> more) {
  // The check time is 30 s before `kNow`, inside the 90 s for which a count is still shown.
  Value rc = object({{"state", "ok"}, {"checked_at", "2026-03-01T09:59:30Z"}});
  // The further keys are set after the defaults and so can replace them; the numeric `checked_at`
  // case below relies on this.
  for (auto& [k, v] : more) rc.set(k, std::move(v));
  return snapshot(std::move(rc));
}
// The offset is added to the seconds of `kNow`: 7200 is two hours ahead, a negative offset has
// already expired, and `-kNow.seconds` yields exactly 0, which is not accepted as a date.
Value expiry(double secondsFromNow) { return object({{"expires_at", num(kNow.seconds + secondsFromNow)}}); }

// Two kinds of missing answer are kept apart. "…" stands for no `reset_credits` object or a check
// in progress, "нет данных" for a check whose state, time or count cannot be used.
TEST(AvailableResets, Table) {
  struct Case {
    const char* name;
    Value in;
    const char* want;
  };
  // The count defaults to a valid 3, so in these cases the check time alone decides the result.
  auto checked = [](const char* when, Value count = Value(3)) {
    return snapshot(object({{"state", "ok"}, {"checked_at", when}, {"available_count", std::move(count)}}));
  };
  // Both ends of the accepted age are pinned: 90 s old and 60 s ahead pass, 90.001 s old and 61 s
  // ahead do not. An offset is applied before comparing: 12:59:30.25+03:00 is 09:59:30.25Z, 29.75
  // s old. A count must be a whole number from 0 that fits 64 bits, so 2.0 gives "2", 2.5 is
  // refused rather than rounded, and 1e19 is too large.
  const Case cases[] = {
      {"no reset_credits", Value::object(), "…"},
      {"reset_credits a text", snapshot("ok"), "…"},
      {"top level not an object", Value::array(), "…"},
      {"loading hides the count",
       snapshot(object({{"state", "loading"}, {"checked_at", "2026-03-01T09:59:30Z"}, {"available_count", 3}})), "…"},
      {"checked 90 s ago", checked("2026-03-01T09:58:30Z"), "3"},
      {"checked 90.001 s ago", checked("2026-03-01T09:58:29.999Z"), "нет данных"},
      {"checked 60 s ahead", checked("2026-03-01T10:01:00Z"), "3"},
      {"checked 61 s ahead", checked("2026-03-01T10:01:01Z"), "нет данных"},
      {"fraction and offset", checked("2026-03-01T12:59:30.25+03:00"), "3"},
      {"no zone", checked("2026-03-01T09:59:30"), "нет данных"},
      {"space for T", checked("2026-03-01 09:59:30Z"), "нет данных"},
      {"check time a number", checked("x"), "нет данных"},
      {"count 0", okCredits({{"available_count", 0}}), "0"},
      {"count 2.0", okCredits({{"available_count", *Value::numberText("2.0")}}), "2"},
      {"count -1", okCredits({{"available_count", -1}}), "нет данных"},
      {"count 2.5", okCredits({{"available_count", 2.5}}), "нет данных"},
      {"count a text", okCredits({{"available_count", "3"}}), "нет данных"},
      {"count a boolean", okCredits({{"available_count", true}}), "нет данных"},
      {"count 1e19", okCredits({{"available_count", 1e19}}), "нет данных"},
      {"count missing", okCredits({}), "нет данных"},
      {"state missing", snapshot(object({{"available_count", 3}})), "нет данных"},
      {"state other", snapshot(object({{"state", "error"}, {"reason", "stale"}})), "нет данных"},
      {"state a number", snapshot(object({{"state", 1}})), "нет данных"},
  };
  for (const auto& c : cases) EXPECT_EQ(UsageDisplay::availableResets(c.in, kNow), c.want) << c.name;
  // `checked` takes the time as text, so a missing time and a numeric one are built separately.
  // Even the current time is refused when it is a number of seconds, unlike `expires_at`, which
  // has to be one.
  Value noTime = okCredits({{"available_count", 3}});
  noTime.find("reset_credits")->erase("checked_at");
  EXPECT_EQ(UsageDisplay::availableResets(noTime, kNow), "нет данных");
  Value numericTime = okCredits({{"available_count", 3}, {"checked_at", kNow.seconds}});
  EXPECT_EQ(UsageDisplay::availableResets(numericTime, kNow), "нет данных");
}

// The reason code alone selects the caption and details; the state matters only in that "ok"
// suppresses the problem.
TEST(ResetCreditProblem, EveryReasonHasItsTexts) {
  struct Row {
    const char* code;
    const char* caption;
    const char* details;
  };
  const Row rows[] = {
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
  // Fails when a row is added or dropped without changing this number, so the table cannot shrink
  // unnoticed.
  EXPECT_EQ(std::size(rows), 13u);
  for (const auto& r : rows) {
    auto p = UsageDisplay::resetCreditProblem(snapshot(object({{"state", "error"}, {"reason", r.code}})));
    // Must be an ASSERT: the next lines dereference `p`, which would be undefined for an empty
    // optional.
    ASSERT_TRUE(p) << r.code;
    EXPECT_EQ(p->caption, r.caption);
    EXPECT_EQ(p->details, r.details);
    // Without any state the lookup still happens; "ok" stops it.
    EXPECT_EQ(UsageDisplay::resetCreditProblem(snapshot(object({{"reason", r.code}}))), p);
    EXPECT_FALSE(UsageDisplay::resetCreditProblem(snapshot(object({{"state", "ok"}, {"reason", r.code}}))));
  }
  // None of these gives a problem: codes are matched with their case, so "Stale" is not "stale",
  // and a reason that is a number or absent, or credits that are no object, are passed over
  // without an error.
  for (Value in : {snapshot(object({{"state", "error"}, {"reason", "Stale"}})),
                   snapshot(object({{"state", "error"}, {"reason", 3}})), snapshot(object({{"state", "error"}})),
                   snapshot("stale"), Value::object()}) {
    // These inputs have no names, so a failure prints the JSON itself.
    EXPECT_FALSE(UsageDisplay::resetCreditProblem(in)) << *json::Marshal(in);
  }
}

// A known problem supplies caption and details; otherwise the summary is built from the count and
// the expirations. The caption speaks of the earliest date and of how many credits share it, while
// the details list the entries in date order.
TEST(ResetExpiry, Summaries) {
  struct Case {
    const char* name;
    Value in;
    ResetExpiryInfo want;
  };
  // One entry that is not an object, such as the 5, discards the whole expirations list, whereas
  // an object without a valid time stays as "Срок не указан". The numbered lines follow the
  // expirations, not the count: three credits with two entries give two lines. The closing remark
  // about incomplete dates is dropped for a boolean true in `expiration_details_complete`; the
  // text "yes" keeps it. With no valid time, the count picks the caption's singular or plural,
  // even though both cases hold one entry.
  const Case cases[] = {
      {"no reset_credits", Value::object(), {"", "Сроки пока недоступны.", false}},
      {"reset_credits a text", snapshot("x"), {"", "Сроки пока недоступны.", false}},
      {"stale",
       snapshot(object({{"state", "error"}, {"reason", "stale"}})),
       {"Данные устарели", "Последняя проверка сбросов устарела. Прежнее число скрыто до свежего ответа.", false}},
      {"unknown reason", snapshot(object({{"state", "error"}, {"reason", "later"}})),
       {"", "Сроки пока недоступны.", false}},
      {"none available", okCredits({{"available_count", 0}}), {"", "Нет доступных сбросов.", false}},
      {"no expirations", okCredits({{"available_count", 2}}),
       {"Сроки пока недоступны", "OpenAI пока не передал сроки доступных сбросов.", false}},
      {"empty expirations", okCredits({{"available_count", 2}, {"expirations", Value::array()}}),
       {"Сроки пока недоступны", "OpenAI пока не передал сроки доступных сбросов.", false}},
      {"expirations not all objects", okCredits({{"available_count", 2}, {"expirations", array({expiry(60), 5})}}),
       {"Сроки пока недоступны", "OpenAI пока не передал сроки доступных сбросов.", false}},
      {"one of three known, in two hours",
       okCredits({{"available_count", 3}, {"expirations", array({expiry(7200), Value::object()})}}),
       {"1 истекает через 2 ч",
        "1. Использовать до 1 мар. 2026, 15:00 МСК\n2. Срок не указан\nСроки получены не для всех доступных сбросов.",
        true}},
      {"the only one, in three days, complete",
       okCredits({{"available_count", 1},
                  {"expirations", array({expiry(3 * 86400)})},
                  {"expiration_details_complete", true}}),
       {"Истекает через 3 д.", "1. Использовать до 4 мар. 2026, 13:00 МСК", false}},
      {"two at the same moment",
       okCredits({{"available_count", 2},
                  {"expirations", array({expiry(90061), expiry(90061)})},
                  {"expiration_details_complete", true}}),
       {"2 истекают через 1 д. 1 ч",
        "1. Использовать до 2 мар. 2026, 14:01 МСК\n2. Использовать до 2 мар. 2026, 14:01 МСК", false}},
      {"one expired, one ahead",
       okCredits({{"available_count", 2},
                  {"expirations", array({expiry(600), expiry(-3600)})},
                  {"expiration_details_complete", "yes"}}),
       {"1 срок истёк · проверяем",
        "1. Срок истёк: 1 мар. 2026, 12:00 МСК\n2. Использовать до 1 мар. 2026, 13:10 МСК\n"
        "Сроки получены не для всех доступных сбросов.",
        true}},
      {"no valid time, one credit",
       okCredits({{"available_count", 1}, {"expirations", array({object({{"expires_at", "soon"}})})}}),
       {"Срок не указан", "1. Срок не указан\nСроки получены не для всех доступных сбросов.", false}},
      {"no valid time, two credits",
       okCredits({{"available_count", 2}, {"expirations", array({expiry(-kNow.seconds)})}}),
       {"Сроки не указаны", "1. Срок не указан\nСроки получены не для всех доступных сбросов.", false}},
  };
  // The fields are compared one by one so that a failure shows which of them differs.
  for (const auto& c : cases) {
    auto got = UsageDisplay::resetExpiry(c.in, kNow);
    EXPECT_EQ(got.caption, c.want.caption) << c.name;
    EXPECT_EQ(got.details, c.want.details) << c.name;
    EXPECT_EQ(got.urgent, c.want.urgent) << c.name;
  }
}

TEST(ResetCreditList, DatesOrderAndValidity) {
  // The accepted range is probed at both ends: 0 and -5 are refused, 253402300799 is the last
  // value taken, and one second more is not. A refused time becomes an empty entry instead of
  // being dropped, so the seven expirations still give seven dates.
  auto list = UsageDisplay::resetCreditList(
      okCredits({{"available_count", 6},
                 {"expirations", array({object({{"expires_at", 0}}), expiry(120), object({{"expires_at", -5}}),
                                        object({{"expires_at", 253402300800.0}}), object({{"expires_at", "x"}}),
                                        object({{"expires_at", 253402300799.0}}), expiry(60)})}}),
      kNow);
  // The count comes from `available_count` and is not adjusted to the seven dates.
  EXPECT_EQ(list.count, 6);
  const std::vector<std::optional<Instant>> want{kNow + 60,   kNow + 120,   std::nullopt,
                                                 std::nullopt, std::nullopt, std::nullopt,
                                                 // beyond the distant future: behind the unknown ones
                                                 Instant{253402300799}};
  EXPECT_EQ(list.dates, want);
  // The three are 60 s, 120 s and the far one at the very end. The number is therefore not the
  // length of a run of known dates: index 2 is already empty here.
  EXPECT_EQ(list.knownDates(), 3);

  // No count, no dates.
  auto loading = UsageDisplay::resetCreditList(
      snapshot(object({{"state", "loading"}, {"expirations", array({expiry(60)})}})), kNow);
  // While loading, the expiration that was sent is ignored too, so no row can be built from an
  // unconfirmed list.
  EXPECT_EQ(loading.count, std::nullopt);
  EXPECT_TRUE(loading.dates.empty());
  EXPECT_EQ(loading.row(0, kNow), std::nullopt);
}

TEST(ResetCreditList, Rows) {
  // Two credits but one date: the count bounds the valid indexes, and a credit without a date
  // still gets a row saying that its deadline is unknown.
  ResetCreditList list{2, {kNow + 30}};
  EXPECT_EQ(list.row(0, kNow), (ResetCreditRow{"Сброс 1", "ещё <1 мин.", "До 1 мар. 2026, 13:00 МСК", true}));
  EXPECT_EQ(list.row(1, kNow), (ResetCreditRow{"Сброс 2", "", "Срок пока неизвестен", false}));
  // Indexes start at 0 while titles start at 1, so with two credits -1 and 2 are both outside and
  // give no row.
  EXPECT_EQ(list.row(-1, kNow), std::nullopt);
  EXPECT_EQ(list.row(2, kNow), std::nullopt);
  // The deadline itself counts as expired: with 0 s left the row no longer says "<1 мин.".
  EXPECT_EQ(list.row(0, kNow + 30), (ResetCreditRow{"Сброс 1", "срок истёк", "Истёк 1 мар. 2026, 13:00 МСК", true}));

  // The remaining time: the largest two units that fit, rounded down.
  struct Case {
    double ahead;
    const char* remaining;
    bool urgent;
  };
  // For example 90061 s is 1 day, 1 hour, 1 minute and 1 second, of which the day and hour are
  // shown. A row is still urgent at exactly 86400 s and no longer at 90061 s.
  const Case cases[] = {
      {59.9, "ещё <1 мин.", true},     {60, "ещё 1 мин", true},         {3599, "ещё 59 мин", true},
      {3600, "ещё 1 ч", true},         {3660, "ещё 1 ч 1 мин", true},   {86399, "ещё 23 ч 59 мин", true},
      {86400, "ещё 1 д.", true},       {90061, "ещё 1 д. 1 ч", false},  {9 * 86400 + 7200, "ещё 9 д. 2 ч", false},
  };
  for (const auto& c : cases) {
    ResetCreditList one{1, {kNow + c.ahead}};
    auto row = one.row(0, kNow);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->remaining, c.remaining) << c.ahead;
    EXPECT_EQ(row->urgent, c.urgent) << c.ahead;
  }
}

// Both texts round up to whole minutes, unlike the credit rows, which round down.
TEST(WaitTexts, PlainWaitAndCountdown) {
  struct Case {
    std::optional<double> ahead;  // absent: no value at all
    const char* plain;
    const char* countdown;
  };
  // From one minute on, 61 s becomes 2 minutes, and 3599 s becomes 60 minutes, shown as 1 hour.
  // `plainWait` leaves out zero units and, from one day on, the minutes too, so a day and 59
  // minutes reads "Через 1 день"; `countdown` keeps zeros below its largest unit. The rows for 11,
  // 21 and 22 minutes cover the Russian forms: 11 takes the form for many, 21 that for one, 22
  // that for few.
  const Case cases[] = {
      {std::nullopt, "Codex ещё не сообщил дату", "Время сброса недоступно"},
      {-1, "нет данных", "нет данных"},
      {30, "Осталось меньше минуты", "До сброса: менее минуты"},
      {59.5, "Осталось меньше минуты", "До сброса: менее минуты"},
      {60, "Через 1 минуту", "До сброса: 1 мин."},
      {61, "Через 2 минуты", "До сброса: 2 мин."},
      {300, "Через 5 минут", "До сброса: 5 мин."},
      {660, "Через 11 минут", "До сброса: 11 мин."},
      {21 * 60, "Через 21 минуту", "До сброса: 21 мин."},
      {22 * 60, "Через 22 минуты", "До сброса: 22 мин."},
      {3599, "Через 1 час", "До сброса: 1 ч. 0 мин."},
      {3600, "Через 1 час", "До сброса: 1 ч. 0 мин."},
      {3660, "Через 1 час 1 минуту", "До сброса: 1 ч. 1 мин."},
      {2 * 3600 + 300, "Через 2 часа 5 минут", "До сброса: 2 ч. 5 мин."},
      {3 * 3600, "Через 3 часа", "До сброса: 3 ч. 0 мин."},
      {86400, "Через 1 день", "До сброса: 1 дн. 0 ч. 0 мин."},
      {90000, "Через 1 день 1 час", "До сброса: 1 дн. 1 ч. 0 мин."},
      {86400 + 59 * 60, "Через 1 день", "До сброса: 1 дн. 0 ч. 59 мин."},
      {2 * 86400 + 3 * 3600, "Через 2 дня 3 часа", "До сброса: 2 дн. 3 ч. 0 мин."},
      {2 * 86400 + 900, "Через 2 дня", "До сброса: 2 дн. 0 ч. 15 мин."},
      {5 * 86400, "Через 5 дней", "До сброса: 5 дн. 0 ч. 0 мин."},
      // More minutes than a 64-bit integer holds.
      {1e300, "Codex ещё не сообщил дату", "Время сброса недоступно"},
  };
  for (const auto& c : cases) {
    // Holds the value for as long as `p` points to it; an absent time is passed as a null pointer.
    std::optional<Value> v;
    if (c.ahead) v = num(kNow.seconds + *c.ahead);
    const Value* p = v ? &*v : nullptr;
    EXPECT_EQ(UsageDisplay::plainWait(p, kNow), c.plain) << (c.ahead ? *c.ahead : -1);
    EXPECT_EQ(UsageDisplay::countdown(p, kNow), c.countdown) << (c.ahead ? *c.ahead : -1);
  }
  // A JSON null behind a valid pointer reads like a null pointer. The text would be ten minutes
  // ahead if it were a number, but texts are not converted. 0 and -5 count as no date, whereas a
  // positive time already past gives "нет данных".
  for (Value v : {Value("1772359800"), Value(0), Value(-5), Value(true), Value()}) {
    EXPECT_EQ(UsageDisplay::plainWait(&v, kNow), "Codex ещё не сообщил дату");
    EXPECT_EQ(UsageDisplay::countdown(&v, kNow), "Время сброса недоступно");
  }
}

// Fractions are cut off, so 59.9 s shows 59 seconds, and hours are not turned into days: 97200 s
// is 27 hours.
TEST(WaitTexts, ClockAndElapsed) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    const char* clock;
    const char* elapsed;
  };
  // A small negative duration becomes zero, but -1e300 gives "—", so the range has to be checked
  // before negatives are raised to zero. In the clock, minutes get a leading zero only once hours
  // are shown: 309 s is 5:09, 3909 s is 1:05:09.
  const Case cases[] = {
      {-3, "0:00", "0 мин. 0 с."},        {0, "0:00", "0 мин. 0 с."},
      {59.9, "0:59", "0 мин. 59 с."},     {309, "5:09", "5 мин. 9 с."},
      {3599, "59:59", "59 мин. 59 с."},   {3600, "1:00:00", "1 ч. 0 мин. 0 с."},
      {3909, "1:05:09", "1 ч. 5 мин. 9 с."}, {97200, "27:00:00", "27 ч. 0 мин. 0 с."},
      {360000, "100:00:00", "100 ч. 0 мин. 0 с."},
      {std::nan(""), "—", "—"},           {inf, "—", "—"},
      {-inf, "—", "—"},                   {1e300, "—", "—"},
      {-1e300, "—", "—"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UsageDisplay::durationClock(c.seconds), c.clock) << c.seconds;
    EXPECT_EQ(UsageDisplay::elapsed(c.seconds), c.elapsed) << c.seconds;
  }
}

// Exhausted windows, at 100 percent or more, come first, and among them the latest reset wins.
// Without any, the longest window is chosen.
TEST(WindowAndThread, FocusWindow) {
  // An absent argument leaves its key out, which is different from setting it to 0 or null.
  auto window = [](std::optional<double> minutes, std::optional<double> used, std::optional<double> resets) {
    Value w = Value::object();
    if (minutes) w.set("window_minutes", num(*minutes));
    if (used) w.set("used_percent", num(*used));
    if (resets) w.set("resets_at", num(*resets));
    return w;
  };
  EXPECT_EQ(UsageDisplay::focusWindow({}), nullptr);

  // The steps below change this one vector in place. It must not grow between a call and its
  // comparison, since the result is a pointer to an element.
  std::vector<Value> ws{window(300, 40, 100), window(10080, 10, 200)};
  EXPECT_EQ(UsageDisplay::focusWindow(ws), &ws[1]);
  // The 300-minute window now wins although the other is longer, because it is the only exhausted
  // one.
  ws[0].set("used_percent", 100);
  EXPECT_EQ(UsageDisplay::focusWindow(ws), &ws[0]);
  ws[1].set("used_percent", 120);
  EXPECT_EQ(UsageDisplay::focusWindow(ws), &ws[1]);  // the later reset
  ws[1].set("resets_at", 100);
  EXPECT_EQ(UsageDisplay::focusWindow(ws), &ws[0]);  // a tie keeps the first
  ws[0].set("used_percent", "100");                  // not a number: not exhausted
  EXPECT_EQ(UsageDisplay::focusWindow(ws), &ws[1]);

  // With no lengths to compare, the tie again goes to the first window.
  std::vector<Value> bare{Value::object(), Value::object()};
  EXPECT_EQ(UsageDisplay::focusWindow(bare), &bare[0]);
  std::vector<Value> odd{window(std::nullopt, 0, 0), window(-5, 0, 0), window(60, 0, 0)};
  // The text counts as 0 rather than 99999, so the 60-minute window wins.
  odd[0].set("window_minutes", "99999");
  EXPECT_EQ(UsageDisplay::focusWindow(odd), &odd[2]);
  odd[2].set("window_minutes", -1);
  EXPECT_EQ(UsageDisplay::focusWindow(odd), &odd[0]);  // missing counts as 0, above -1 and -5
}

// The open thread is the one whose `id` equals `auto_thread`; with two entries named "t2", the
// first is returned, recognised by its `n` of 2.
TEST(WindowAndThread, OpenThread) {
  Value in = object({{"auto_thread", "t2"},
                     {"threads", array({object({{"id", "t1"}}), object({{"id", "t2"}, {"n", 2}}),
                                        object({{"id", "t2"}, {"n", 3}})})}});
  const Value* t = UsageDisplay::openThread(in);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(*t->find("n"), Value(2));

  Value none = in;
  none.set("auto_thread", "t9");
  EXPECT_EQ(UsageDisplay::openThread(none), nullptr);
  Value numeric = in;
  // The number 2 matches no id, as ids and `auto_thread` are compared as texts.
  numeric.set("auto_thread", 2);
  EXPECT_EQ(UsageDisplay::openThread(numeric), nullptr);
  Value mixed = in;
  // One entry that is not an object invalidates the whole list, even though a matching thread
  // comes before it.
  mixed.find("threads")->push_back("t2");
  EXPECT_EQ(UsageDisplay::openThread(mixed), nullptr);
  EXPECT_EQ(UsageDisplay::openThread(Value::array()), nullptr);
}

}  // namespace
}  // namespace velmora::widget
