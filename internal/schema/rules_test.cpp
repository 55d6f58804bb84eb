#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "internal/cel/cel.hpp"
#include "internal/gotext/gotext.hpp"
#include "internal/http/context.hpp"
#include "internal/schema/schema.hpp"
#include "internal/schema/testing.hpp"

namespace velmora::schema {
namespace {

constexpr const char* kNotEvaluable =
    "Unsupported validation rules for jt: a validation rule could not be evaluated within the supported limits.";

json::Value paramsOf(std::initializer_list<std::pair<const char*, json::Value>> kv) {
  json::Value v = json::Value::object();
  for (const auto& [k, val] : kv) v.set(k, val);
  return v;
}

// The error's kind and message (0 and "" when the rules held).
std::pair<int, std::string> check(const std::vector<ContractRule>& rules, const json::Value& p) {
  errs::Err err = validateAgainstRules("jt", rules, p);
  if (!err) return {0, ""};
  auto rec = errs::As<errs::Error>(err);
  EXPECT_TRUE(rec);
  EXPECT_EQ(rec->Hint, "Run: velmora model get jt");
  return {rec->kind, rec->Msg};
}

// Rule texts no other test uses, so the compile counter shows what ran.
std::string unique(const std::string& base) {
  static std::atomic<int> n{0};
  return base + " && " + std::to_string(++n) + " > 0";
}

TEST(Rules, OutcomesAndMessages) {
  json::Value p = paramsOf({{"duration", gotext::Float(10.0)}, {"resolution", json::Value("1080p")}});
  const struct {
    std::vector<ContractRule> rules;
    int kind;
    std::string msg;
  } cases[] = {
      {{}, 0, ""},
      {{{"params.duration == 10 ? params.resolution == '1080p' : true", "720p only"}}, 0, ""},
      {{{"params.duration == 5", ""}, {"params.resolution == '720p'", "Use 720p."}},
       errs::KindUserInput,
       "params.duration == 5\nUse 720p."},
      {{{"  params.duration in [5, 10]  ", "m"}}, 0, ""},
      {{{"\u00a0params.duration > 5\u3000", "m"}}, 0, ""},  // Unicode white space is trimmed
      {{{"params.duration + 1 == 11", "m"}}, errs::KindAPI, kNotEvaluable},  // a double plus an int
      {{{"params.duration", "m"}}, errs::KindAPI, kNotEvaluable},           // not a bool
      {{{"'text'", "m"}}, errs::KindAPI, kNotEvaluable},
      {{{"params.duration ==", "m"}}, errs::KindAPI, kNotEvaluable},             // syntax
      {{{"params.resolution.lowerAscii() == 'a'", "m"}}, errs::KindAPI, kNotEvaluable},  // unknown function
      {{{"other == 1", "m"}}, errs::KindAPI, kNotEvaluable},                        // undeclared
      {{{"params.missing_map['k'] == 1", "m"}}, errs::KindAPI, kNotEvaluable},     // null has no keys
      {{{"params.resolution > 5", "m"}}, errs::KindAPI, kNotEvaluable},
      {{{"   ", "m"}}, errs::KindAPI, kNotEvaluable},
      {{{"true", "m"}, {"false", "second"}, {"1 / 0 == 1", "third"}}, errs::KindAPI, kNotEvaluable},
  };
  for (const auto& c : cases) {
    auto [kind, msg] = check(c.rules, p);
    EXPECT_EQ(kind, c.kind) << (c.rules.empty() ? "" : c.rules[0].CEL);
    EXPECT_EQ(msg, c.msg) << (c.rules.empty() ? "" : c.rules[0].CEL);
  }
}

TEST(Rules, SeededNames) {
  json::Value p = paramsOf({{"present_null", json::Value()}, {"medias", json::Value::array()}});
  const struct {
    const char* cel;
    int kind;
  } cases[] = {
      // An absent size() argument is an empty list, so the rule fails with its message.
      {"size(params.images) >= 1", errs::KindUserInput},
      {"size( params.images ) == 0", 0},
      // Present with null: size(null) cannot be evaluated.
      {"size(params.present_null) >= 1", errs::KindAPI},
      // has() holds for every name the expression mentions.
      {"has(params.whatever)", 0},
      {"has(params.whatever) && params.whatever == null", 0},
      // all() and exists() over an absent name see an empty list.
      {"params.refs.all(r, r.role == 'start')", 0},
      {"params.refs.exists(r, true)", errs::KindUserInput},
      {"params.refs.exists_one(r, true)", errs::KindAPI},  // only null is seeded
      // The method form of size() is not seeded with a list.
      {"params.images.size() == 0", errs::KindAPI},
      // A name inside a string literal is seeded as well.
      {"'params.quoted' != '' && params.quoted == null", 0},
  };
  for (const auto& c : cases) {
    auto [kind, msg] = check({{c.cel, "failed"}}, p);
    EXPECT_EQ(kind, c.kind) << c.cel << ": " << msg;
  }
}

TEST(Rules, ParamsForCEL) {
  json::Value p = paramsOf({{"a", json::Value(int64_t{1})}, {"n", json::Value()}});
  json::Value out = paramsForCEL(
      "size(params.s) > 0 && params.l.all(x, x) && params.e.exists (x, x) && params.n.exists(x, x) && "
      "params.o.p == 1 && params.a > 0 && 'params.q' != ''",
      p);
  auto text = json::Marshal(out);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, R"({"a":1,"e":[],"l":[],"n":null,"o":null,"q":null,"s":[]})");
  // The caller's map is not changed.
  EXPECT_EQ(p.members().size(), 2u);
}

TEST(Rules, CountAndSizeLimitsBeforeAnyEvaluation) {
  std::vector<ContractRule> rules;
  for (int i = 0; i < 128; ++i) rules.push_back({unique("params.x == 1"), "m"});
  std::uint64_t before = detail::CELCompileCount();
  EXPECT_EQ(check(rules, paramsOf({{"x", json::Value(int64_t{1})}})).first, 0);
  EXPECT_EQ(detail::CELCompileCount(), before + 128);

  auto refused = [](const std::vector<ContractRule>& set, const char* reason) {
    std::uint64_t start = detail::CELCompileCount();
    auto [kind, msg] = check(set, paramsOf({}));
    EXPECT_EQ(kind, errs::KindAPI);
    EXPECT_EQ(msg, std::string("Unsupported validation rules for jt: ") + reason + ".");
    EXPECT_EQ(detail::CELCompileCount(), start);  // nothing compiled, so nothing evaluated
  };
  std::vector<ContractRule> tooMany;
  for (int i = 0; i < 129; ++i) tooMany.push_back({unique("true"), "m"});
  refused(tooMany, "too many validation rules");

  std::string pad = "true" + std::string(16384 - 4, ' ');
  EXPECT_EQ(check({{pad, ""}}, paramsOf({})).first, 0);  // 16,384 bytes are fine
  refused({{unique("true"), ""}, {pad + " ", ""}}, "validation rules exceed the size limit");
  refused({{unique("true"), std::string(4097, 'm')}}, "validation rules exceed the size limit");
  EXPECT_EQ(check({{"true", std::string(4096, 'm')}}, paramsOf({})).first, 0);
  std::vector<ContractRule> large;
  for (int i = 0; i < 20; ++i) large.push_back({unique("true") + std::string(14000, ' '), ""});
  refused(large, "validation rules exceed the size limit");
}

TEST(Rules, CostLimits) {
  std::vector<json::Value> numbers(18000, json::Value(int64_t{1}));
  json::Value xs = json::Value::array();
  for (auto& n : numbers) xs.push_back(n);
  json::Value p = paramsOf({{"xs", xs}});
  // About 90,000 units each: twelve of them pass a million together.
  ContractRule heavy{"params.xs.all(x, x >= 0)", "m"};
  http::Context background;
  auto one = evaluateCELRule(background, heavy.CEL, p);
  ASSERT_TRUE(one.has_value()) << one.error()->text();
  EXPECT_TRUE(one->held);
  EXPECT_GT(one->cost, 85000u);
  EXPECT_LT(one->cost, 100000u);
  EXPECT_EQ(check(std::vector<ContractRule>(11, heavy), p).first, 0);
  EXPECT_EQ(check(std::vector<ContractRule>(12, heavy), p).second,
            "Unsupported validation rules for jt: validation rules exceed the cost limit.");
  // One program over 100,000 cannot be evaluated.
  EXPECT_EQ(check({{"params.xs.all(x, x >= 0 && x < 5)", "m"}}, p).second, kNotEvaluable);
}

TEST(Rules, DeadlineContext) {
  http::Context ctx = http::Context::Background().WithCancel();
  ctx.Cancel();
  auto r = evaluateCELRule(ctx, "true", paramsOf({}));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(errs::Is(r.error(), http::ErrCanceled()));
  errs::Err err = detail::validateAgainstRulesWithin(ctx, "jt", {{"true", ""}}, paramsOf({}));
  auto rec = errs::As<errs::Error>(err);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->Msg, kNotEvaluable);
}

TEST(Rules, EvaluateCELRuleReportsWhy) {
  http::Context background;
  const struct {
    std::string expr;
    const char* err;
  } cases[] = {
      {"params.n", "CEL expression returned int, expected bool"},
      {"[1]", "CEL expression returned list, expected bool"},
      {" \t\n", "empty CEL expression"},
      {std::string(16385, ' '), "CEL expression exceeds the size limit"},
  };
  for (const auto& c : cases) {
    auto r = evaluateCELRule(background, c.expr, paramsOf({{"n", json::Value(int64_t{2})}}));
    ASSERT_FALSE(r.has_value()) << c.expr;
    EXPECT_EQ(r.error()->text(), c.err);
  }
  auto held = evaluateCELRule(background, "params.n == 2.0", paramsOf({{"n", json::Value(int64_t{2})}}));
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(held->held);
  EXPECT_EQ(held->cost, 3u);
}

TEST(Rules, ProgramCache) {
  std::string text = unique("params.a == 1");
  auto first = compileCELRule(text);
  ASSERT_TRUE(first.has_value());
  std::uint64_t count = detail::CELCompileCount();
  auto again = compileCELRule(text);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(detail::CELCompileCount(), count);
  // Evaluating uses the cached program too.
  EXPECT_EQ(check({{text, "m"}}, paramsOf({{"a", json::Value(int64_t{1})}})).first, 0);
  EXPECT_EQ(detail::CELCompileCount(), count);

  for (int i = 0; i < 127; ++i) ASSERT_TRUE(compileCELRule(unique("true")).has_value());
  // 127 newer texts: still cached. One more evicts the oldest.
  EXPECT_EQ(*compileCELRule(text), *first);
  EXPECT_EQ(detail::CELCompileCount(), count + 127);
  ASSERT_TRUE(compileCELRule(unique("true")).has_value());
  auto recompiled = compileCELRule(text);
  ASSERT_TRUE(recompiled.has_value());
  EXPECT_NE(*recompiled, *first);
  EXPECT_EQ(detail::CELCompileCount(), count + 129);
  // A failed compilation is not cached.
  EXPECT_FALSE(compileCELRule("1 +").has_value());
  EXPECT_FALSE(compileCELRule("1 +").has_value());
  EXPECT_EQ(detail::CELCompileCount(), count + 129);
}

TEST(Rules, ConcurrentCompilationsStoreOneProgram) {
  std::string text = unique("params.b == 2");
  // Both threads finish compiling before either stores its program.
  std::barrier meet(2);
  detail::SetCELCompileHook([&] { meet.arrive_and_wait(); });
  std::uint64_t before = detail::CELCompileCount();
  std::shared_ptr<const cel::Program> a, b;
  std::thread t1([&] { a = *compileCELRule(text); });
  std::thread t2([&] { b = *compileCELRule(text); });
  t1.join();
  t2.join();
  detail::SetCELCompileHook(nullptr);
  EXPECT_EQ(detail::CELCompileCount(), before + 2);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(*compileCELRule(text), a);
}

TEST(Rules, EnvironmentIsBuiltOnce) {
  auto a = loadCELRulesEnv();
  auto b = loadCELRulesEnv();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ((*a)->options().variables, std::vector<std::string>{"params"});
}

}  // namespace
}  // namespace velmora::schema
