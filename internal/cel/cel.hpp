#pragma once
// A Common Expression Language compiler and evaluator for rules over
// JSON-shaped data: null, bool, int, uint, double, string, bytes, list, map and
// type values; the standard operators, functions and macros (has, all, exists,
// exists_one, map, filter); no protobuf messages, timestamps, durations or
// extension libraries. Whatever it does not support is a compile error, never
// a silent pass.
//
// Untrusted expressions are bounded: the text length, the parse depth and the
// comprehension nesting at compile time; the cost of an evaluation and an
// interrupt check inside comprehensions at run time.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/errs/errs.hpp"

namespace velmora::cel {

enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Double, String, Bytes, List, Map, Type, Error };

// The type name of a kind: "null_type", "bool", "int", "uint", "double",
// "string", "bytes", "list", "map", "type" ("error" for errors).
std::string_view TypeName(Kind k);

class Value;
class MapData;

// An immutable value, cheap to copy (strings, lists and maps are shared).
// Errors are values inside an evaluation; results and inputs are never errors.
class Value {
 public:
  Value() = default;  // null
  static Value Null() { return Value(); }
  static Value Bool(bool b);
  static Value Int(std::int64_t i);
  static Value Uint(std::uint64_t u);
  static Value Double(double d);
  // Text must be valid UTF-8.
  static Value String(std::string s);
  static Value Bytes(std::string b);
  static Value List(std::vector<Value> items);
  // Keys must be bool, int, uint or string values, unique (1 and 1u are the
  // same key); the entries keep their order for iteration.
  static errs::Result<Value> Map(std::vector<std::pair<Value, Value>> entries);
  static Value Type(Kind k);
  static Value Error(std::string msg);

  Kind kind() const { return kind_; }
  bool isError() const { return kind_ == Kind::Error; }
  bool boolValue() const { return b_; }
  std::int64_t intValue() const { return i_; }
  std::uint64_t uintValue() const { return u_; }
  double doubleValue() const { return d_; }
  Kind typeValue() const { return type_; }
  // String, Bytes and Error texts.
  const std::string& str() const;
  const std::vector<Value>& list() const;
  const MapData& map() const;

 private:
  Kind kind_ = Kind::Null;
  Kind type_ = Kind::Null;
  union {
    bool b_;
    std::int64_t i_;
    std::uint64_t u_;
    double d_ = 0;
  };
  std::shared_ptr<const void> obj_;
};

class MapData {
 public:
  explicit MapData(std::vector<std::pair<Value, Value>> entries);
  const std::vector<std::pair<Value, Value>>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  // Numeric keys match across int, uint and whole doubles; null when absent
  // or when the key cannot be a map key.
  const Value* find(const Value& key) const;
  const Value* find(std::string_view key) const;

 private:
  std::vector<std::pair<Value, Value>> entries_;
  std::vector<std::uint32_t> sorted_;  // entry indexes ordered by key, for larger maps
};

// Runtime equality: numbers compare across int, uint and double, values of
// different kinds are unequal, NaN equals nothing, lists and maps compare
// element by element.
bool Equal(const Value& a, const Value& b);

struct Limits {
  std::size_t maxCodePoints = 16384;
  int maxParseDepth = 64;
  int maxComprehensionNesting = 8;
};

struct EnvOptions {
  std::vector<std::string> variables;  // declared names, all dynamically typed
  Limits limits;
};

struct CompileOptions {
  // Undeclared names and unknown functions are compile errors; without the
  // check they are errors when evaluated.
  bool check = true;
  std::uint64_t costLimit = 0;  // 0: none
  // Calls interrupted() after every so many comprehension iterations (0: never).
  int interruptCheckFrequency = 0;
};

struct Binding {
  std::string name;
  Value value;
};
using Activation = std::vector<Binding>;

struct EvalOptions {
  // Returns true to stop the evaluation.
  std::function<bool()> interrupted;
};

struct EvalResult {
  Value value;
  std::uint64_t cost = 0;
};

struct ProgramData;

// A compiled expression: immutable, may be evaluated by several threads at once.
class Program {
 public:
  explicit Program(std::shared_ptr<const ProgramData> data) : data_(std::move(data)) {}
  // The result value or the evaluation's error (cost and interrupt included).
  errs::Result<EvalResult> Eval(const Activation& activation, const EvalOptions& opts = {}) const;

 private:
  std::shared_ptr<const ProgramData> data_;
};

class Env {
 public:
  static errs::Result<std::shared_ptr<const Env>> New(EnvOptions opts);
  errs::Result<std::shared_ptr<const Program>> Compile(std::string_view text, const CompileOptions& opts = {}) const;
  const EnvOptions& options() const { return opts_; }

 private:
  explicit Env(EnvOptions opts) : opts_(std::move(opts)) {}
  EnvOptions opts_;
};

// Evaluation stops with these texts when the cost limit is passed or the
// interrupt check says so.
inline constexpr std::string_view kCostLimitExceeded = "operation cancelled: actual cost limit exceeded";
inline constexpr std::string_view kInterrupted = "operation interrupted";

}  // namespace velmora::cel
