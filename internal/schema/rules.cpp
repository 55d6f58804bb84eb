// The model's CEL rules: limits, the rule environment, the program cache,
// the seeding of "params" and the evaluation under one deadline.
#include <re2/re2.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "internal/cel/cel.hpp"
#include "internal/gotext/gotext.hpp"
#include "internal/http/context.hpp"
#include "internal/schema/schema.hpp"
#include "internal/schema/testing.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::schema {

namespace {

constexpr std::size_t kMaxRules = 128;
constexpr std::size_t kMaxExpressionBytes = 16384;
constexpr std::size_t kMaxMessageBytes = 4096;
constexpr std::size_t kMaxRuleBytes = 262144;
constexpr std::uint64_t kProgramCostLimit = 100000;
constexpr std::uint64_t kTotalCostLimit = 1000000;
constexpr int kInterruptCheckFrequency = 100;
constexpr auto kRulesDeadline = std::chrono::seconds(2);
constexpr std::size_t kCacheCapacity = 128;

constexpr std::string_view kTooManyRules = "too many validation rules";
constexpr std::string_view kTooLarge = "validation rules exceed the size limit";
constexpr std::string_view kNotEvaluable = "a validation rule could not be evaluated within the supported limits";
constexpr std::string_view kTooCostly = "validation rules exceed the cost limit";

// A name the expression mentions after "params.", and what a missing one is
// given: an empty list for size() arguments and all()/exists() targets, else null.
struct Seed {
  std::string name;
  bool emptyList;
};

struct CompiledRule {
  std::shared_ptr<const cel::Program> program;
  std::vector<Seed> seeds;
};

// The three seeding patterns, built once.
struct SeedPatterns {
  RE2 sizeArg{R"(size\(\s*params\.([A-Za-z_][A-Za-z0-9_]*)\s*\))"};
  RE2 macroTarget{R"(params\.([A-Za-z_][A-Za-z0-9_]*)\.(all|exists)\s*\()"};
  RE2 anyName{R"(params\.([A-Za-z_][A-Za-z0-9_]*))"};
};

const SeedPatterns& seedPatterns() {
  static const SeedPatterns patterns;
  return patterns;
}

std::vector<Seed> seedsFor(std::string_view expr) {
  const SeedPatterns& re = seedPatterns();
  std::vector<Seed> out;
  auto scan = [&](const RE2& pattern, bool emptyList) {
    re2::StringPiece input(expr.data(), expr.size());
    std::string name;
    while (RE2::FindAndConsume(&input, pattern, &name)) out.push_back({name, emptyList});
  };
  scan(re.sizeArg, true);
  scan(re.macroTarget, true);
  scan(re.anyName, false);
  return out;
}

// The process-wide cache: texts in insertion order, the oldest dropped first.
struct CelProgramCache {
  std::mutex mu;
  std::unordered_map<std::string, std::shared_ptr<const CompiledRule>> programs;
  std::deque<std::string> order;
  std::function<void()> compileHook;  // tests only
};

CelProgramCache& celProgramCache() {
  static CelProgramCache cache;
  return cache;
}

std::atomic<std::uint64_t> compileCount{0};

errs::Result<std::shared_ptr<const CompiledRule>> compileRule(std::string_view expr) {
  if (expr.size() > kMaxExpressionBytes) return errs::Fail(errs::Plain("CEL expression exceeds the size limit"));
  CelProgramCache& cache = celProgramCache();
  std::string key(expr);
  std::function<void()> hook;
  {
    std::lock_guard lock(cache.mu);
    if (auto hit = cache.programs.find(key); hit != cache.programs.end()) return hit->second;
    hook = cache.compileHook;
  }
  auto env = loadCELRulesEnv();
  if (!env) return errs::Fail(env.error());
  cel::CompileOptions opts;
  opts.costLimit = kProgramCostLimit;
  opts.interruptCheckFrequency = kInterruptCheckFrequency;
  auto program = (*env)->Compile(expr, opts);
  if (!program) return errs::Fail(program.error());
  compileCount.fetch_add(1);
  auto compiled = std::make_shared<const CompiledRule>(CompiledRule{std::move(*program), seedsFor(expr)});
  if (hook) hook();
  std::lock_guard lock(cache.mu);
  // Another caller may have stored the same text meanwhile: keep one program.
  if (auto hit = cache.programs.find(key); hit != cache.programs.end()) return hit->second;
  if (cache.order.size() >= kCacheCapacity) {
    cache.programs.erase(cache.order.front());
    cache.order.pop_front();
  }
  cache.order.push_back(key);
  cache.programs.emplace(std::move(key), compiled);
  return compiled;
}

// ---------------------------------------------------------------------------
// Parameters as CEL values.

errs::Result<cel::Value> toCEL(const json::Value& v) {
  switch (v.type()) {
    case json::Type::Null: return cel::Value::Null();
    case json::Type::Bool: return cel::Value::Bool(v.asBool());
    case json::Type::String: return cel::Value::String(v.str());
    case json::Type::Number:
      if (auto i = gotext::AsInt(v)) return cel::Value::Int(*i);
      if (auto f = gotext::AsFloat(v)) return cel::Value::Double(*f);
      return errs::Fail(errs::Plain("invalid number " + v.numberText()));
    case json::Type::Array: {
      std::vector<cel::Value> items;
      items.reserve(v.items().size());
      for (const auto& item : v.items()) {
        auto c = toCEL(item);
        if (!c) return c;
        items.push_back(std::move(*c));
      }
      return cel::Value::List(std::move(items));
    }
    case json::Type::Object: {
      std::vector<std::pair<cel::Value, cel::Value>> entries;
      entries.reserve(v.members().size());
      for (const auto& m : v.members()) {
        auto c = toCEL(m.value);
        if (!c) return c;
        entries.emplace_back(cel::Value::String(m.key), std::move(*c));
      }
      return cel::Value::Map(std::move(entries));
    }
    case json::Type::Raw: {
      auto parsed = json::Parse(v.str());
      if (!parsed) return errs::Fail(parsed.error());
      return toCEL(*parsed);
    }
  }
  return errs::Fail(errs::Plain("unsupported value"));
}

// The parameter map as a CEL map (a non-object counts as empty).
errs::Result<cel::Value> paramsMap(const json::Value& params) {
  if (!params.isObject()) return cel::Value::Map({});
  return toCEL(params);
}

// The base map with the seeds the map lacks; the base itself when it lacks none.
errs::Result<cel::Value> seeded(const cel::Value& base, const std::vector<Seed>& seeds) {
  std::vector<std::pair<cel::Value, cel::Value>> extra;
  for (const Seed& s : seeds) {
    if (base.map().find(std::string_view(s.name))) continue;
    bool dup = false;
    for (const auto& e : extra) dup = dup || e.first.str() == s.name;
    if (dup) continue;
    extra.emplace_back(cel::Value::String(s.name), s.emptyList ? cel::Value::List({}) : cel::Value::Null());
  }
  if (extra.empty()) return base;
  std::vector<std::pair<cel::Value, cel::Value>> entries = base.map().entries();
  entries.insert(entries.end(), extra.begin(), extra.end());
  return cel::Value::Map(std::move(entries));
}

errs::Result<RuleOutcome> evaluate(const http::Context& ctx, std::string_view expr, const cel::Value& params) {
  if (auto e = ctx.Err()) return errs::Fail(e);
  if (expr.size() > kMaxExpressionBytes) return errs::Fail(errs::Plain("CEL expression exceeds the size limit"));
  std::string_view trimmed = text::TrimSpaceView(expr);
  if (trimmed.empty()) return errs::Fail(errs::Plain("empty CEL expression"));
  auto rule = compileRule(trimmed);
  if (!rule) return errs::Fail(rule.error());
  if (auto e = ctx.Err()) return errs::Fail(e);
  auto bound = seeded(params, (*rule)->seeds);
  if (!bound) return errs::Fail(bound.error());
  cel::EvalOptions opts;
  opts.interrupted = [&ctx] { return ctx.Done(); };
  auto result = (*rule)->program->Eval({{"params", std::move(*bound)}}, opts);
  if (!result) return errs::Fail(result.error());
  if (auto e = ctx.Err()) return errs::Fail(e);
  if (result->value.kind() != cel::Kind::Bool) {
    return errs::Fail(errs::Plain("CEL expression returned " + std::string(cel::TypeName(result->value.kind())) +
                                  ", expected bool"));
  }
  return RuleOutcome{result->value.boolValue(), result->cost};
}

// Ends the deadline context on every way out.
struct Release {
  const http::Context& ctx;
  ~Release() { ctx.Cancel(); }
};

}  // namespace

errs::Err unsupportedCELRules(std::string_view jobType, std::string_view reason) {
  auto err = errs::New(errs::KindAPI,
                       "Unsupported validation rules for " + std::string(jobType) + ": " + std::string(reason) + ".");
  err->Hint = modelGetHint(jobType);
  return err;
}

errs::Result<std::shared_ptr<const cel::Env>> loadCELRulesEnv() {
  static std::once_flag once;
  static errs::Result<std::shared_ptr<const cel::Env>> env = errs::Fail(errs::Plain("CEL environment not built"));
  std::call_once(once, [] {
    cel::EnvOptions opts;
    opts.variables = {"params"};
    opts.limits.maxCodePoints = 16384;
    opts.limits.maxParseDepth = 64;
    opts.limits.maxComprehensionNesting = 8;
    env = cel::Env::New(std::move(opts));
  });
  return env;
}

errs::Result<std::shared_ptr<const cel::Program>> compileCELRule(std::string_view expr) {
  auto rule = compileRule(expr);
  if (!rule) return errs::Fail(rule.error());
  return (*rule)->program;
}

json::Value paramsForCEL(std::string_view expr, const json::Value& params) {
  json::Value out = params.isObject() ? params : json::Value::object();
  for (const Seed& s : seedsFor(expr)) {
    if (!out.contains(s.name)) out.set(s.name, s.emptyList ? json::Value::array() : json::Value());
  }
  return out;
}

errs::Result<RuleOutcome> evaluateCELRule(const http::Context& ctx, std::string_view expr, const json::Value& params) {
  auto base = paramsMap(params);
  if (!base) return errs::Fail(base.error());
  return evaluate(ctx, expr, *base);
}

errs::Err validateAgainstRules(std::string_view jobType, const std::vector<ContractRule>& rules,
                               const json::Value& params) {
  return detail::validateAgainstRulesWithin(http::Context::Background(), jobType, rules, params);
}

namespace detail {

std::uint64_t CELCompileCount() { return compileCount.load(); }

void SetCELCompileHook(std::function<void()> hook) {
  CelProgramCache& cache = celProgramCache();
  std::lock_guard lock(cache.mu);
  cache.compileHook = std::move(hook);
}

errs::Err validateAgainstRulesWithin(const http::Context& parent, std::string_view jobType,
                                     const std::vector<ContractRule>& rules, const json::Value& params) {
  if (rules.empty()) return nullptr;
  if (rules.size() > kMaxRules) return unsupportedCELRules(jobType, kTooManyRules);
  std::size_t total = 0;
  for (const auto& r : rules) {
    total += r.CEL.size() + r.Message.size();
    if (r.CEL.size() > kMaxExpressionBytes || r.Message.size() > kMaxMessageBytes || total > kMaxRuleBytes) {
      return unsupportedCELRules(jobType, kTooLarge);
    }
  }
  http::Context ctx = parent.WithTimeout(kRulesDeadline);
  Release release{ctx};
  auto base = paramsMap(params);
  if (!base) return unsupportedCELRules(jobType, kNotEvaluable);
  std::uint64_t cost = 0;
  std::vector<std::string> failed;
  for (const auto& r : rules) {
    auto outcome = evaluate(ctx, r.CEL, *base);
    if (!outcome) return unsupportedCELRules(jobType, kNotEvaluable);
    cost += outcome->cost;
    if (cost > kTotalCostLimit) return unsupportedCELRules(jobType, kTooCostly);
    if (!outcome->held) failed.push_back(r.Message.empty() ? r.CEL : r.Message);
  }
  if (failed.empty()) return nullptr;
  std::string msg;
  for (std::size_t i = 0; i < failed.size(); ++i) {
    if (i > 0) msg += "\n";
    msg += failed[i];
  }
  auto err = errs::New(errs::KindUserInput, std::move(msg));
  err->Hint = modelGetHint(jobType);
  return err;
}

}  // namespace detail

}  // namespace velmora::schema
