// The tree-walking evaluator, the standard functions and the cost model.
//
// Costs follow the reference runtime's model: constants are free, every
// variable or field access costs 1, calls cost 1 except the ones that walk
// their operands (equality, ordering of texts, "in" over a list, the text
// functions, text and byte concatenation and conversion), list literals 10,
// map literals 30, and comprehensions cost their loop steps as the macro
// expansion would. Concatenating lists is charged by size as well, so that
// memory grows only with cost.
#include "internal/cel/eval.hpp"

#include <re2/re2.h>

#include <cmath>
#include <limits>
#include <string>

#include "internal/cel/values.hpp"
#include "internal/gotext/gotext.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::cel {

// Returns null for a pattern RE2 does not accept. The checker uses it for constant patterns and
// matches for the rest.
std::shared_ptr<const re2::RE2> CompileRegex(std::string_view pattern) {
  RE2::Options opts;
  // A bad pattern is an ordinary error for the expression, so RE2 must not also write it to its
  // log.
  opts.set_log_errors(false);
  auto re = std::make_shared<const re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()), opts);
  if (!re->ok()) return nullptr;
  return re;
}

namespace {

// Cost per unit of size walked. A text of 11 code points costs 1.1, rounded up to 2.
constexpr double kTraversalFactor = 0.1;
constexpr double kRegexFactor = 0.25;

// Rounds up, so any walk over something costs at least 1, while a size of zero costs nothing.
std::uint64_t ceilCost(double x) { return static_cast<std::uint64_t>(std::ceil(x)); }

// The size a cost is computed from: code points of a text, bytes, elements or
// entries; 1 for everything else.
std::uint64_t actualSize(const Value& v) {
  switch (v.kind()) {
    case Kind::String: return text::RuneCount(v.str());
    case Kind::Bytes: return v.str().size();
    case Kind::List: return v.list().size();
    case Kind::Map: return v.map().size();
    default: return 1;
  }
}

// Gives the message for operand types a function does not take; the second form below names both
// operands.
Value noOverload(std::string_view fn, const Value& a) {
  return Value::Error("no such overload: " + std::string(fn) + "(" + std::string(TypeName(a.kind())) + ")");
}
Value noOverload(std::string_view fn, const Value& a, const Value& b) {
  return Value::Error("no such overload: " + std::string(fn) + "(" + std::string(TypeName(a.kind())) + ", " +
                      std::string(TypeName(b.kind())) + ")");
}

// These names appear in error messages only. A function added to Fn needs a line here, or its
// errors will say unknown.
std::string_view opName(Fn fn) {
  switch (fn) {
    case Fn::Not: return "!_";
    case Fn::Neg: return "-_";
    case Fn::Add: return "_+_";
    case Fn::Sub: return "_-_";
    case Fn::Mul: return "_*_";
    case Fn::Div: return "_/_";
    case Fn::Mod: return "_%_";
    case Fn::Eq: return "_==_";
    case Fn::Ne: return "_!=_";
    case Fn::Lt: return "_<_";
    case Fn::Le: return "_<=_";
    case Fn::Gt: return "_>_";
    case Fn::Ge: return "_>=_";
    case Fn::In: return "@in";
    case Fn::Size: return "size";
    case Fn::Contains: return "contains";
    case Fn::StartsWith: return "startsWith";
    case Fn::EndsWith: return "endsWith";
    case Fn::Matches: return "matches";
    case Fn::ToInt: return "int";
    case Fn::ToUint: return "uint";
    case Fn::ToDouble: return "double";
    case Fn::ToString: return "string";
    case Fn::ToBytes: return "bytes";
    case Fn::ToBool: return "bool";
    case Fn::Dyn: return "dyn";
    case Fn::TypeOf: return "type";
    case Fn::Unknown: break;
  }
  return "unknown";
}

bool validUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    text::Rune r = text::DecodeRune(s, i);
    // The width tells a decoding failure from a real U+FFFD in the text, which decodes to the same
    // code point but takes three bytes.
    if (r.cp == text::kRuneError && r.width == 1) return false;
    i += r.width;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Arithmetic with overflow errors.

Value add(const Value& a, const Value& b) {
  // There is no conversion between number kinds, so 1 + 1u ends here as an error.
  if (a.kind() != b.kind()) return noOverload("_+_", a, b);
  switch (a.kind()) {
    case Kind::Int: {
      std::int64_t r;
      // Signed overflow is undefined in C++, so the sum is tested while it is computed. The
      // unsigned case below would wrap silently instead.
      if (__builtin_add_overflow(a.intValue(), b.intValue(), &r)) return Value::Error("integer overflow");
      return Value::Int(r);
    }
    case Kind::Uint: {
      std::uint64_t r;
      if (__builtin_add_overflow(a.uintValue(), b.uintValue(), &r)) return Value::Error("unsigned integer overflow");
      return Value::Uint(r);
    }
    case Kind::Double: return Value::Double(a.doubleValue() + b.doubleValue());
    case Kind::String: return Value::String(a.str() + b.str());
    case Kind::Bytes: return Value::Bytes(a.str() + b.str());
    case Kind::List: {
      std::vector<Value> out;
      // Both operands stay unchanged and the result is a full copy. This is why apply charges list
      // concatenation by the combined length.
      out.reserve(a.list().size() + b.list().size());
      out.insert(out.end(), a.list().begin(), a.list().end());
      out.insert(out.end(), b.list().begin(), b.list().end());
      return Value::List(std::move(out));
    }
    default: return noOverload("_+_", a, b);
  }
}

// Addition goes to add, which also joins texts, bytes and lists. A pair of kind and operator
// without a case here, such as % on doubles, leaves its switch and ends as a missing overload.
Value arith(Fn fn, const Value& a, const Value& b) {
  if (fn == Fn::Add) return add(a, b);
  std::string_view name = opName(fn);
  if (a.kind() != b.kind()) return noOverload(name, a, b);
  switch (a.kind()) {
    case Kind::Int: {
      std::int64_t x = a.intValue(), y = b.intValue(), r = 0;
      switch (fn) {
        case Fn::Sub:
          if (__builtin_sub_overflow(x, y, &r)) return Value::Error("integer overflow");
          return Value::Int(r);
        case Fn::Mul:
          if (__builtin_mul_overflow(x, y, &r)) return Value::Error("integer overflow");
          return Value::Int(r);
        case Fn::Div:
          if (y == 0) return Value::Error("division by zero");
          // The minimum divided by -1 is 2^63, one more than an int64 can hold, and the division
          // would be undefined.
          if (x == std::numeric_limits<std::int64_t>::min() && y == -1) return Value::Error("integer overflow");
          // C++ cuts the quotient toward zero, so -7 / 2 is -3, and the remainder below takes the
          // sign of the dividend, so -7 % 2 is -1.
          return Value::Int(x / y);
        case Fn::Mod:
          if (y == 0) return Value::Error("modulus by zero");
          if (y == -1) return Value::Int(0);  // also for the minimum, where % itself would overflow
          return Value::Int(x % y);
        default: break;
      }
      break;
    }
    case Kind::Uint: {
      std::uint64_t x = a.uintValue(), y = b.uintValue(), r = 0;
      switch (fn) {
        case Fn::Sub:
          if (__builtin_sub_overflow(x, y, &r)) return Value::Error("unsigned integer overflow");
          return Value::Uint(r);
        case Fn::Mul:
          if (__builtin_mul_overflow(x, y, &r)) return Value::Error("unsigned integer overflow");
          return Value::Uint(r);
        case Fn::Div:
          if (y == 0) return Value::Error("division by zero");
          return Value::Uint(x / y);
        case Fn::Mod:
          if (y == 0) return Value::Error("modulus by zero");
          return Value::Uint(x % y);
        default: break;
      }
      break;
    }
    case Kind::Double: {
      double x = a.doubleValue(), y = b.doubleValue();
      switch (fn) {
        case Fn::Sub: return Value::Double(x - y);
        case Fn::Mul: return Value::Double(x * y);
        // Doubles follow IEEE rules: dividing by zero gives an infinity or NaN, not an error.
        case Fn::Div: return Value::Double(x / y);
        default: break;
      }
      break;
    }
    default: break;
  }
  return noOverload(name, a, b);
}

// ---------------------------------------------------------------------------
// Comparison.

Value order(Fn fn, const Value& a, const Value& b) {
  // Stays at this marker when the operands have no order, as with null, lists or two different
  // non-number kinds, and is then turned into a missing overload.
  int c = kUnordered;
  // Numbers of different kinds may be ordered, so -1 < 0u holds without turning -1 into a huge
  // unsigned value.
  if (IsNumber(a.kind()) && IsNumber(b.kind())) {
    c = CompareNumbers(a, b);
    // NaN has no order: an error rather than a verdict that breaks
    // a <= b == !(a > b).
    if (c == kUnordered) return Value::Error("NaN values cannot be ordered");
  } else if (a.kind() == b.kind()) {
    switch (a.kind()) {
      case Kind::Bool: c = a.boolValue() == b.boolValue() ? 0 : (a.boolValue() ? 1 : -1); break;
      case Kind::String:
      case Kind::Bytes: {
        // std::string compares its characters as unsigned bytes. For UTF-8 this gives the same
        // order as comparing code points.
        int r = a.str().compare(b.str());
        c = r < 0 ? -1 : (r > 0 ? 1 : 0);
        break;
      }
      default: break;
    }
  }
  if (c == kUnordered) return noOverload(opName(fn), a, b);
  switch (fn) {
    case Fn::Lt: return Value::Bool(c < 0);
    case Fn::Le: return Value::Bool(c <= 0);
    case Fn::Gt: return Value::Bool(c > 0);
    default: return Value::Bool(c >= 0);
  }
}

// The kinds that may be used to look up a map entry. Doubles are included because 1.0 has to find
// the key 1.
bool isMapKeyKind(Kind k) {
  return k == Kind::Bool || k == Kind::Int || k == Kind::Uint || k == Kind::Double || k == Kind::String;
}

// ---------------------------------------------------------------------------
// Conversions.

Value toInt(const Value& v) {
  switch (v.kind()) {
    case Kind::Int: return v;
    case Kind::Uint:
      // Compared as unsigned, since casting a value above the int64 maximum first would make it
      // negative and hide the overflow.
      if (v.uintValue() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Value::Error("integer overflow");
      }
      return Value::Int(static_cast<std::int64_t>(v.uintValue()));
    case Kind::Double: {
      // The range test is written as a negation so that NaN, for which both comparisons are false,
      // is refused as well. Casting a double outside the range would be undefined.
      double d = v.doubleValue();
      // Both ends excluded: the largest int64 does not survive a round trip through double.
      if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0)) return Value::Error("integer overflow");
      // The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
      return Value::Int(static_cast<std::int64_t>(d));
    }
    case Kind::String: {
      gotext::ParsedInt p = gotext::ParseInt(v.str());
      if (p.err != gotext::NumError::None) return Value::Error("cannot convert '" + v.str() + "' to int");
      return Value::Int(p.value);
    }
    default: return noOverload("int", v);
  }
}

Value toUint(const Value& v) {
  switch (v.kind()) {
    case Kind::Uint: return v;
    case Kind::Int:
      if (v.intValue() < 0) return Value::Error("unsigned integer overflow");
      return Value::Uint(static_cast<std::uint64_t>(v.intValue()));
    case Kind::Double: {
      double d = v.doubleValue();
      // The upper bound is 2^64, which a double holds exactly and a uint64 cannot hold. A value
      // such as -0.5 is refused even though cutting it would give zero, and so is NaN.
      if (!(d >= 0 && d < 18446744073709551616.0)) return Value::Error("unsigned integer overflow");
      return Value::Uint(static_cast<std::uint64_t>(d));
    }
    case Kind::String: {
      gotext::ParsedUint p = gotext::ParseUint(v.str());
      if (p.err != gotext::NumError::None) return Value::Error("cannot convert '" + v.str() + "' to uint");
      return Value::Uint(p.value);
    }
    default: return noOverload("uint", v);
  }
}

// Large integers may be rounded, since a double has 53 bits of precision: 9007199254740993 becomes
// 9007199254740992.
Value toDouble(const Value& v) {
  switch (v.kind()) {
    case Kind::Double: return v;
    case Kind::Int: return Value::Double(static_cast<double>(v.intValue()));
    case Kind::Uint: return Value::Double(static_cast<double>(v.uintValue()));
    case Kind::String: {
      gotext::ParsedFloat p = gotext::ParseFloat(v.str());
      if (p.err != gotext::NumError::None) return Value::Error("cannot convert '" + v.str() + "' to double");
      return Value::Double(p.value);
    }
    default: return noOverload("double", v);
  }
}

Value toString(const Value& v) {
  switch (v.kind()) {
    case Kind::String: return v;
    case Kind::Bool: return Value::String(v.boolValue() ? "true" : "false");
    case Kind::Int: return Value::String(std::to_string(v.intValue()));
    case Kind::Uint: return Value::String(std::to_string(v.uintValue()));
    case Kind::Double: return Value::String(gotext::FormatFloat(v.doubleValue()));
    case Kind::Bytes:
      // A string value is text whose code points are counted and matched, so bytes that are not
      // valid UTF-8 must not become one.
      if (!validUTF8(v.str())) return Value::Error("invalid UTF-8 in bytes, cannot convert to string");
      return Value::String(v.str());
    default: return noOverload("string", v);
  }
}

// Accepts these exact spellings, including the case; yes or tRUE is an error.
Value toBool(const Value& v) {
  if (v.kind() == Kind::Bool) return v;
  if (v.kind() != Kind::String) return noOverload("bool", v);
  const std::string& s = v.str();
  if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") return Value::Bool(true);
  if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") return Value::Bool(false);
  return Value::Error("cannot convert '" + s + "' to bool");
}

// ---------------------------------------------------------------------------
// The evaluator.

class Evaluator {
 public:
  // Copies the bound values into slots once, so that reading a variable later is an index instead
  // of a search by name. The program, activation and options are held by reference and must
  // outlive the evaluator.
  Evaluator(const ProgramData& prog, const Activation& act, const EvalOptions& opts)
      : prog_(prog), act_(act), opts_(opts), iter_(static_cast<std::size_t>(prog.maxIterDepth)) {
    vars_.resize(prog.variables.size());
    bound_.assign(prog.variables.size(), false);
    for (std::size_t i = 0; i < prog.variables.size(); ++i) {
      for (const Binding& b : act) {
        if (b.name == prog.variables[i]) {
          vars_[i] = b.value;
          bound_[i] = true;
          // The first binding of a name wins; later duplicates are ignored.
          break;
        }
      }
    }
  }

  // Ordinary failures travel as Error values, which an operator may absorb. A cost overrun or an
  // interrupt also sets aborted_, and that must not be absorbed. Code that calls eval therefore
  // looks at aborted_ before it judges the value it got.
  Value eval(NodeId id) {
    const Node& n = prog_.nodes[id];
    switch (n.kind) {
      case NodeKind::Const: return n.value;
      case NodeKind::Var:
        // Charged before the lookup, so reading a variable without a value costs 1 as well.
        if (!charge(1)) return abort_;
        if (!bound_[static_cast<std::size_t>(n.slot)]) return Value::Error("no such attribute: " + n.name);
        return vars_[static_cast<std::size_t>(n.slot)];
      case NodeKind::IterVar:
        if (!charge(1)) return abort_;
        return iter_[static_cast<std::size_t>(n.slot)];
      case NodeKind::Unresolved:
      case NodeKind::Ident:
        if (!charge(1)) return abort_;
        // A name left unresolved by an unchecked compile is searched in the activation by name, so
        // it can still be read if the caller bound it.
        for (const Binding& b : act_) {
          if (b.name == n.name) return b.value;
        }
        return Value::Error("undeclared reference to '" + n.name + "'");
      case NodeKind::Select:
      case NodeKind::TestOnly: return select(n);
      case NodeKind::Index: return index(n);
      case NodeKind::Call: return call(n);
      case NodeKind::List: return list(n);
      case NodeKind::Map: return map(n);
      case NodeKind::And:
      case NodeKind::Or: return logical(n);
      case NodeKind::Ternary: return ternary(n);
      case NodeKind::Comprehension: return comprehension(n);
    }
    return Value::Error("unsupported expression");
  }

  std::uint64_t cost() const { return cost_; }

 private:
  // Adds to the cost; false once the evaluation has to stop.
  bool charge(std::uint64_t c) {
    // After a stop, further charges fail too and the cost no longer grows.
    if (aborted_) return false;
    cost_ += c;
    // A limit of 0 means none. Reaching the limit exactly is allowed: with a limit of 20, a cost
    // of 20 passes and 21 stops.
    if (prog_.costLimit != 0 && cost_ > prog_.costLimit) {
      aborted_ = true;
      abort_ = Value::Error(std::string(kCostLimitExceeded));
      return false;
    }
    return true;
  }

  // Counts one comprehension iteration and asks whether to stop at the set frequency.
  bool iterate() {
    if (aborted_) return false;
    // The order of these conditions matters. Iterations are counted only when there is a positive
    // frequency and a callback, and the callback is asked last, just on multiples of the
    // frequency. With 100 it is called at iterations 100, 200 and so on. The count runs across all
    // loops of one evaluation, nested ones included.
    if (prog_.interruptCheckFrequency > 0 && opts_.interrupted &&
        ++iterations_ % static_cast<std::uint64_t>(prog_.interruptCheckFrequency) == 0 && opts_.interrupted()) {
      aborted_ = true;
      abort_ = Value::Error(std::string(kInterrupted));
      return false;
    }
    return true;
  }

  Value select(const Node& n) {
    Value target = eval(n.args[0]);
    if (aborted_ || target.isError()) return target;
    // has charges nothing of its own, so has(x.k) costs 1 for reading x, where x.k costs 2. A
    // missing key gives false, but a target that is not a map is still an error.
    if (n.kind == NodeKind::TestOnly) {
      if (target.kind() != Kind::Map) return Value::Error("invalid type for field selection");
      return Value::Bool(target.map().find(std::string_view(n.name)) != nullptr);
    }
    if (!charge(1)) return abort_;
    if (target.kind() != Kind::Map) {
      return Value::Error("type '" + std::string(TypeName(target.kind())) + "' does not support field selection");
    }
    const Value* v = target.map().find(std::string_view(n.name));
    if (!v) return Value::Error("no such key: " + n.name);
    // Returned as a copy because the pointer leads into target, which goes away when the method
    // returns.
    return *v;
  }

  Value index(const Node& n) {
    Value target = eval(n.args[0]);
    if (aborted_) return abort_;
    Value key = eval(n.args[1]);
    if (aborted_) return abort_;
    // Errors are looked at after both operands have run, so the cost of the key counts even when
    // the target failed. The target's error is reported first.
    if (target.isError()) return target;
    if (key.isError()) return key;
    if (!charge(1)) return abort_;
    if (target.kind() == Kind::List) {
      const auto& items = target.list();
      std::int64_t i = 0;
      switch (key.kind()) {
        case Kind::Int: i = key.intValue(); break;
        case Kind::Uint:
          // Tested while still unsigned, because a very large value would turn negative in the
          // cast.
          if (key.uintValue() >= items.size()) return Value::Error("index out of range");
          i = static_cast<std::int64_t>(key.uintValue());
          break;
        case Kind::Double:
          // Accepts a double such as 1.0 as a position and refuses 1.5 instead of rounding it.
          if (!gotext::IsWholeInt64(key.doubleValue())) return Value::Error("unsupported index value");
          i = static_cast<std::int64_t>(key.doubleValue());
          break;
        default: return Value::Error("unsupported index type: " + std::string(TypeName(key.kind())));
      }
      // The sign is tested before the cast, which would turn -1 into a huge position.
      if (i < 0 || static_cast<std::uint64_t>(i) >= items.size()) return Value::Error("index out of range");
      return items[static_cast<std::size_t>(i)];
    }
    if (target.kind() == Kind::Map) {
      if (!isMapKeyKind(key.kind())) return Value::Error("unsupported key type: " + std::string(TypeName(key.kind())));
      const Value* v = target.map().find(key);
      if (!v) return Value::Error("no such key");
      return *v;
    }
    return noOverload("_[_]", target, key);
  }

  Value list(const Node& n) {
    std::vector<Value> items;
    items.reserve(n.args.size());
    for (NodeId a : n.args) {
      Value v = eval(a);
      // The first failing element ends the literal, so later elements are not evaluated and the 10
      // for the list is not charged.
      if (aborted_ || v.isError()) return v;
      items.push_back(std::move(v));
    }
    if (!charge(10)) return abort_;
    return Value::List(std::move(items));
  }

  Value map(const Node& n) {
    std::vector<std::pair<Value, Value>> entries;
    entries.reserve(n.args.size() / 2);
    // Keys and values alternate in args, so entry k sits at 2k and 2k + 1.
    for (std::size_t i = 0; i + 1 < n.args.size(); i += 2) {
      Value k = eval(n.args[i]);
      if (aborted_ || k.isError()) return k;
      Value v = eval(n.args[i + 1]);
      if (aborted_ || v.isError()) return v;
      entries.emplace_back(std::move(k), std::move(v));
    }
    if (!charge(30)) return abort_;
    // Can fail when the keys clash, as with 1 and 1u, or when a key is not allowed, as with 1.5.
    // The reason becomes an ordinary error that an operator may absorb.
    auto m = Value::Map(std::move(entries));
    if (!m) return Value::Error(m.error()->text());
    return std::move(*m);
  }

  // Errors and non-bool operands are absorbed when the other operand decides
  // the result; otherwise the first of them is the result.
  Value logical(const Node& n) {
    bool isAnd = n.kind == NodeKind::And;
    Value first;
    bool haveErr = false;
    for (NodeId a : n.args) {
      Value v = eval(a);
      // Must come before the kind test. Otherwise an overrun would be noted as a plain error and a
      // later true could absorb it.
      if (aborted_) return abort_;
      if (v.kind() == Kind::Bool) {
        // Returns at the first deciding operand, so the ones after it are neither evaluated nor
        // charged.
        if (v.boolValue() != isAnd) return v;  // false for &&, true for ||
        continue;
      }
      if (!haveErr) {
        first = v.isError() ? v : noOverload(isAnd ? "_&&_" : "_||_", v);
        haveErr = true;
      }
    }
    if (haveErr) return first;
    // No operand decided and none failed, so they were all true for && or all false for ||.
    return Value::Bool(isAnd);
  }

  Value ternary(const Node& n) {
    Value c = eval(n.args[0]);
    if (aborted_ || c.isError()) return c;
    if (c.kind() != Kind::Bool) return noOverload("_?_:_", c);
    // Just the chosen branch is evaluated, so true ? 1 : 1 / 0 gives 1. The operator itself adds
    // no cost.
    return eval(n.args[c.boolValue() ? 1 : 2]);
  }

  Value call(const Node& n) {
    // Operands are all evaluated; the first error wins.
    Value a, b;
    std::size_t argc = n.args.size();
    if (argc > 0) {
      a = eval(n.args[0]);
      if (aborted_) return abort_;
    }
    if (argc > 1) {
      b = eval(n.args[1]);
      if (aborted_) return abort_;
    }
    if (a.isError()) return a;
    if (b.isError()) return b;
    // No function takes more than two operands, counting the receiver, so this call must fail. The
    // remaining operands still run first, and an error in one of them is reported instead of the
    // missing overload.
    if (argc > 2 || n.fn == Fn::Unknown) {
      for (std::size_t i = 2; i < argc; ++i) {
        Value v = eval(n.args[i]);
        if (aborted_ || v.isError()) return v;
      }
      if (!charge(1)) return abort_;
      return Value::Error("no such overload: " + (n.name.empty() ? std::string(opName(n.fn)) : n.name));
    }
    Value r = apply(n, a, b);
    return aborted_ ? abort_ : r;
  }

  // The operands are known to be free of errors here. Cases charge before they do the real work,
  // so an operation that would go over the limit is not carried out.
  Value apply(const Node& n, const Value& a, const Value& b) {
    switch (n.fn) {
      case Fn::Not:
        if (!charge(1)) return abort_;
        if (a.kind() != Kind::Bool) return noOverload("!_", a);
        return Value::Bool(!a.boolValue());
      case Fn::Neg:
        if (!charge(1)) return abort_;
        if (a.kind() == Kind::Int) {
          // Negating the minimum would give 2^63, which does not fit.
          if (a.intValue() == std::numeric_limits<std::int64_t>::min()) return Value::Error("integer overflow");
          return Value::Int(-a.intValue());
        }
        if (a.kind() == Kind::Double) return Value::Double(-a.doubleValue());
        return noOverload("-_", a);
      case Fn::Add:
        // Joining texts or bytes is charged by their combined size: 'a' + 'b' costs 0.2, rounded
        // up to 1.
        if (a.kind() == b.kind() && (a.kind() == Kind::String || a.kind() == Kind::Bytes)) {
          if (!charge(ceilCost(static_cast<double>(actualSize(a) + actualSize(b)) * kTraversalFactor))) return abort_;
        } else if (a.kind() == Kind::List && b.kind() == Kind::List) {
          std::uint64_t c = ceilCost(static_cast<double>(a.list().size() + b.list().size()) * kTraversalFactor);
          // Two empty lists would come to 0, so the charge is raised to 1. For 25 elements in all
          // it is 3.
          if (!charge(c < 1 ? 1 : c)) return abort_;
        } else if (!charge(1)) {
          return abort_;
        }
        return add(a, b);
      case Fn::Sub:
      case Fn::Mul:
      case Fn::Div:
      case Fn::Mod:
        if (!charge(1)) return abort_;
        return arith(n.fn, a, b);
      case Fn::Eq:
      case Fn::Ne: {
        // The smaller size sets the cost. Scalars have size 1 and so cost 1, and a list counts its
        // own elements but not what they contain.
        std::uint64_t sa = actualSize(a), sb = actualSize(b);
        if (!charge(ceilCost(static_cast<double>(sa < sb ? sa : sb) * kTraversalFactor))) return abort_;
        bool eq = Equal(a, b);
        // != is the plain negation of equality, so NaN != NaN is true. Operands of unrelated kinds
        // are unequal rather than an error.
        return Value::Bool(n.fn == Fn::Eq ? eq : !eq);
      }
      case Fn::Lt:
      case Fn::Le:
      case Fn::Gt:
      case Fn::Ge:
        if (a.kind() == b.kind() && (a.kind() == Kind::String || a.kind() == Kind::Bytes)) {
          std::uint64_t sa = actualSize(a), sb = actualSize(b);
          if (!charge(ceilCost(static_cast<double>(sa < sb ? sa : sb) * kTraversalFactor))) return abort_;
        } else if (!charge(1)) {
          return abort_;
        }
        return order(n.fn, a, b);
      case Fn::In:
        if (b.kind() == Kind::List) {
          // Pays for the whole list up front, even if the first element matches. 2 in [1, 2, 3]
          // costs 3 here plus 10 for the literal.
          if (!charge(b.list().size())) return abort_;
          for (const Value& item : b.list()) {
            if (Equal(a, item)) return Value::Bool(true);
          }
          return Value::Bool(false);
        }
        if (!charge(1)) return abort_;
        if (b.kind() == Kind::Map) {
          // Refused before the lookup, so a list used as a key is an error and not simply absent.
          if (!isMapKeyKind(a.kind())) return Value::Error("unsupported key type: " + std::string(TypeName(a.kind())));
          return Value::Bool(b.map().find(a) != nullptr);
        }
        return noOverload("@in", a, b);
      case Fn::Size:
        // A flat charge, although counting the code points of a string walks all of it.
        if (!charge(1)) return abort_;
        switch (a.kind()) {
          case Kind::String:
          case Kind::Bytes:
          case Kind::List:
          case Kind::Map: return Value::Int(static_cast<std::int64_t>(actualSize(a)));
          default: return noOverload("size", a);
        }
      case Fn::Contains:
      case Fn::StartsWith:
      case Fn::EndsWith: return textTest(n.fn, a, b);
      case Fn::Matches: return matches(n, a, b);
      case Fn::ToInt: return charge(1) ? toInt(a) : abort_;
      case Fn::ToUint: return charge(1) ? toUint(a) : abort_;
      case Fn::ToDouble: return charge(1) ? toDouble(a) : abort_;
      case Fn::ToString:
        // Bytes are charged by length because their UTF-8 has to be checked and copied; other
        // kinds cost 1.
        if (!charge(a.kind() == Kind::Bytes ? ceilCost(static_cast<double>(a.str().size()) * kTraversalFactor) : 1)) {
          return abort_;
        }
        return toString(a);
      case Fn::ToBytes:
        if (a.kind() == Kind::Bytes) return charge(1) ? a : abort_;
        if (a.kind() != Kind::String) return charge(1) ? noOverload("bytes", a) : abort_;
        // The charge uses code points, as actualSize does for strings, even though the result
        // holds bytes.
        if (!charge(ceilCost(static_cast<double>(actualSize(a)) * kTraversalFactor))) return abort_;
        return Value::Bytes(a.str());
      case Fn::ToBool: return charge(1) ? toBool(a) : abort_;
      case Fn::Dyn: return charge(1) ? a : abort_;
      case Fn::TypeOf: return charge(1) ? Value::Type(a.kind()) : abort_;
      case Fn::Unknown: break;
    }
    return Value::Error("no such overload");
  }

  // Contains multiplies the two sizes, since a search may compare the needle at many positions: 25
  // and 11 code points cost 3 * 2 = 6. The prefix and suffix tests are charged by the searched
  // text alone. Types are tested after the charge, so a call with wrong operands costs something
  // too.
  Value textTest(Fn fn, const Value& s, const Value& x) {
    std::uint64_t c = 0;
    if (fn == Fn::Contains) {
      c = ceilCost(static_cast<double>(actualSize(s)) * kTraversalFactor) *
          ceilCost(static_cast<double>(actualSize(x)) * kTraversalFactor);
    } else {
      c = ceilCost(static_cast<double>(actualSize(s)) * kTraversalFactor);
    }
    if (!charge(c)) return abort_;
    if (s.kind() != Kind::String || x.kind() != Kind::String) return noOverload(opName(fn), s, x);
    std::string_view hay = s.str(), needle = x.str();
    switch (fn) {
      case Fn::Contains: return Value::Bool(hay.find(needle) != std::string_view::npos);
      case Fn::StartsWith: return Value::Bool(hay.starts_with(needle));
      default: return Value::Bool(hay.ends_with(needle));
    }
  }

  Value matches(const Node& n, const Value& s, const Value& pattern) {
    // The added 1 makes an empty text cost something. For '123' and '[0-9]' this is 0.4 rounded up
    // to 1, times 1.25 rounded up to 2, so 2 in all.
    std::uint64_t c = ceilCost((1.0 + static_cast<double>(actualSize(s))) * kTraversalFactor) *
                      ceilCost(static_cast<double>(actualSize(pattern)) * kRegexFactor);
    if (!charge(c)) return abort_;
    if (s.kind() != Kind::String || pattern.kind() != Kind::String) return noOverload("matches", s, pattern);
    // Set when the pattern was a valid constant. Otherwise the pattern is compiled on each
    // evaluation, and a bad constant gets its error message here.
    std::shared_ptr<const re2::RE2> re = n.regex;
    if (!re) re = CompileRegex(pattern.str());
    if (!re) return Value::Error("invalid regular expression: " + pattern.str());
    // PartialMatch looks for the pattern anywhere in the text. The piece carries its length, so a
    // zero byte does not cut the text short.
    return Value::Bool(RE2::PartialMatch(re2::StringPiece(s.str().data(), s.str().size()), *re));
  }

  // The macros, natively, with the costs of their expansion: the loop
  // condition, the accumulator reads and the list literals of map and filter.
  Value comprehension(const Node& n) {
    Value range = eval(n.args[0]);
    if (aborted_ || range.isError()) return range;
    std::vector<Value> keys;
    // Points into range or keys. Both are locals of this method, so the elements stay alive until
    // the loop is done.
    const std::vector<Value>* items = nullptr;
    if (range.kind() == Kind::List) {
      items = &range.list();
    } else if (range.kind() == Kind::Map) {
      keys.reserve(range.map().size());
      for (const auto& e : range.map().entries()) keys.push_back(e.first);
      items = &keys;
    } else {
      return Value::Error("expression of type '" + std::string(TypeName(range.kind())) +
                          "' cannot be the range of a comprehension");
    }
    // The constructor sized iter_ for the deepest nesting and nothing resizes it later, so this
    // reference holds while nested macros write to their own slots. The range has already been
    // evaluated, so a macro inside it may have used this same slot.
    Value& var = iter_[static_cast<std::size_t>(n.slot)];
    switch (n.comp) {
      case CompKind::All:
      case CompKind::Exists: {
        bool all = n.comp == CompKind::All;
        Value acc = Value::Bool(all);
        for (const Value& item : *items) {
          // Charged before the test for an early end, so the step that notices the decision is
          // paid for too. [1, 2].all(v, false) costs 10 for the list, 2 + 1 for the first element,
          // 2 for noticing and 1 for the result, 16 in all.
          if (!charge(all ? 2 : 3)) return abort_;
          if (acc.kind() == Kind::Bool && acc.boolValue() != all) break;
          var = item;
          if (!charge(1)) return abort_;
          Value p = eval(n.args[1]);
          if (aborted_) return abort_;
          if (p.kind() == Kind::Bool) {
            // A deciding value replaces whatever was there, even an error; a value that does not
            // decide leaves an earlier error in place. For all over an error, true, false the
            // accumulator goes error, error, false. The branch below keeps the first of several
            // errors.
            if (p.boolValue() != all || !acc.isError()) acc = p;
          } else if (!acc.isError()) {
            acc = p.isError() ? p : noOverload(all ? "_&&_" : "_||_", p);
          }
          if (!iterate()) return abort_;
        }
        if (!charge(1)) return abort_;
        return acc;
      }
      // Unlike all and exists, an error ends this macro at once, and the loop goes on after a
      // second match, since a later element may still fail.
      case CompKind::ExistsOne: {
        std::int64_t count = 0;
        for (const Value& item : *items) {
          var = item;
          Value p = eval(n.args[1]);
          if (aborted_ || p.isError()) return p;
          if (p.kind() != Kind::Bool) return noOverload("_?_:_", p);
          // A match costs one more than a miss, for the step that adds to the count.
          if (!charge(p.boolValue() ? 2 : 1)) return abort_;
          if (p.boolValue()) ++count;
          if (!iterate()) return abort_;
        }
        if (!charge(2)) return abort_;
        return Value::Bool(count == 1);
      }
      case CompKind::Map:
      case CompKind::MapFilter:
      case CompKind::Filter: {
        std::vector<Value> out;
        for (const Value& item : *items) {
          var = item;
          bool keep = true;
          // For map with a filter the predicate is args[1] and the result expression args[2];
          // plain map has its result expression in args[1] and no predicate.
          if (n.comp != CompKind::Map) {
            Value p = eval(n.args[1]);
            if (aborted_ || p.isError()) return p;
            if (p.kind() != Kind::Bool) return noOverload("_?_:_", p);
            keep = p.boolValue();
          }
          if (!keep) {
            if (!charge(1)) return abort_;
          } else if (n.comp == CompKind::Filter) {
            // One more than the 12 for map, since map pays for reading the element when its
            // expression is evaluated. filter keeping v and map(v, v) thus cost the same 13 per
            // element, apart from the predicate.
            if (!charge(13)) return abort_;
            out.push_back(item);
          } else {
            Value t = eval(n.args[n.comp == CompKind::Map ? 1 : 2]);
            // An error in a single element fails the whole macro, and the elements gathered so far
            // are dropped.
            if (aborted_ || t.isError()) return t;
            if (!charge(12)) return abort_;
            out.push_back(std::move(t));
          }
          if (!iterate()) return abort_;
        }
        if (!charge(1)) return abort_;
        return Value::List(std::move(out));
      }
    }
    return Value::Error("unsupported comprehension");
  }

  const ProgramData& prog_;
  const Activation& act_;
  const EvalOptions& opts_;
  std::vector<Value> vars_;
  // Tells a declared variable without a value from one bound to a value; reading the former is an
  // error.
  std::vector<bool> bound_;
  // Current element of each open macro, indexed by the slot the checker assigned.
  std::vector<Value> iter_;
  std::uint64_t cost_ = 0;
  std::uint64_t iterations_ = 0;
  bool aborted_ = false;
  // The error to return once aborted_ is set, holding the limit or interrupt message.
  Value abort_;
};

}  // namespace

// Each call gets its own evaluator, so cost, iteration count and slots start afresh and the
// program can be run again. An Error value that reaches the top becomes a failed result with the
// same text, and the cost is reported just for a successful run.
errs::Result<EvalResult> Program::Eval(const Activation& activation, const EvalOptions& opts) const {
  Evaluator ev(*data_, activation, opts);
  Value v = ev.eval(data_->root);
  if (v.isError()) return errs::Fail(errs::Plain(v.str()));
  return EvalResult{std::move(v), ev.cost()};
}

}  // namespace velmora::cel
