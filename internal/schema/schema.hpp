#pragma once
// Generation parameters against the service's model description: the JSON
// schema of a model's parameters resolved into a flat, sorted list; parameter
// maps checked against that list; and the model's cross-field CEL rules
// evaluated over the parameters. Schemas and rules come from the service and
// are not trusted: every step is bounded, and rules that cannot be evaluated
// within the bounds are refused, never passed.
//
// Parameter maps are json::Value objects; their numbers follow the integer and
// floating-point convention of internal/gotext.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"

namespace velmora::http {
class Context;
}
namespace velmora::cel {
class Env;
class Program;
}  // namespace velmora::cel

namespace velmora::schema {

// ---------------------------------------------------------------------------
// Records.

// One cross-field rule of a model ("rules" of the model record).
struct ContractRule {
  std::string CEL;      // "cel": must yield true over params
  std::string Message;  // "message": shown when the rule fails; may be empty

  errs::Err decode(json::DecodeContext& c, const json::Value& v);
  void encode(json::Writer& w) const;
};

// One parameter of a resolved schema.
struct ResolvedParam {
  std::string Name;
  std::string Type;                    // one type name, or several joined by "|"
  std::optional<json::Value> Default;  // absent when none or null
  bool Required = false;
  std::vector<std::string> Enum;  // display texts, in schema order
  std::string Usage;              // filled for display by the model commands
  bool ExplicitType = false;      // not written: the type came from the schema

  void encode(json::Writer& w) const;
};

// ---------------------------------------------------------------------------
// Schema resolution and validation.

// The schema's JSON text to its parameters sorted by name; every failure is
// an api-kind error without a hint, the resolution problem kept as its cause.
errs::Result<std::vector<ResolvedParam>> resolveParams(std::string_view schemaText);

// Every problem of a parameter map in one user-input error with the
// "model get" hint; null when the map is valid.
errs::Err validateAgainstSchema(std::string_view jobType, const std::vector<ResolvedParam>& params,
                                const json::Value& values);

// Display text of a raw JSON value: "—" for none, a string's text, any other
// value exactly as written.
std::string jsonScalar(std::string_view raw);
// JSON type name of a raw value: "null", "boolean", "string", "integer"
// (whole and within int64), "number", or "object" for the rest.
std::string jsonScalarType(std::string_view raw);

// ---------------------------------------------------------------------------
// CEL rules.

// All rules must hold: null when they do; a user-input error with the
// messages of the failed rules; or, for rules that cannot be evaluated within
// the limits, the api-kind error of unsupportedCELRules.
errs::Err validateAgainstRules(std::string_view jobType, const std::vector<ContractRule>& rules,
                               const json::Value& params);

// "Unsupported validation rules for <jobType>: <reason>." with the "model get" hint.
errs::Err unsupportedCELRules(std::string_view jobType, std::string_view reason);

struct RuleOutcome {
  bool held = false;
  std::uint64_t cost = 0;
};
// One rule under the deadline context: whether it held and what it cost.
errs::Result<RuleOutcome> evaluateCELRule(const http::Context& ctx, std::string_view expr, const json::Value& params);

// The object bound to "params" for an expression: the parameters plus, for
// names the expression mentions that the map lacks, an empty list where the
// name is an argument of size() or the target of all()/exists(), else null.
json::Value paramsForCEL(std::string_view expr, const json::Value& params);

// A trimmed expression compiled for the rule environment, from the process's
// cache of the last 128 texts.
errs::Result<std::shared_ptr<const cel::Program>> compileCELRule(std::string_view expr);

// The rule environment (one dynamic variable "params"), built once.
errs::Result<std::shared_ptr<const cel::Env>> loadCELRulesEnv();

// "Run: <bin> model get <jobType>": the hint of every parameter error.
std::string modelGetHint(std::string_view jobType);

}  // namespace velmora::schema
