#pragma once
// The value texts and number syntax of the service's own tooling, which show
// through in messages and rules: the default text form of a value ("%v"), the
// shortest float form, the number parsers, and JSON decoded into free values
// the way the usual decoder does it (every number floating-point).
//
// Numbers in a json::Value: an integer is a number written without fraction or
// exponent that fits in 64 signed bits; every other number is floating-point.
// Float() builds a floating-point value whose text keeps it one (7.0 is
// written "7.0" here and "7" by the JSON writer).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"

namespace velmora::gotext {

// ---------------------------------------------------------------------------
// Numbers held in json::Value.

// A number written as an integer within the int64 range.
std::optional<std::int64_t> AsInt(const json::Value& v);
bool IsInt(const json::Value& v);
// Any number (integer or floating-point) as a double; nullopt for other types.
std::optional<double> AsFloat(const json::Value& v);
// A floating-point number value (NaN and infinities included).
json::Value Float(double d);
// JSON text decoded as a free value with every number floating-point; a
// number beyond the float range fails, as the usual decoder does.
errs::Result<json::Value> DecodeAny(std::string_view text);

// Whether d has no fractional part and lies within the int64 range, so that
// converting it is exact and defined.
bool IsWholeInt64(double d);

// ---------------------------------------------------------------------------
// Texts.

// The shortest text that reads back as d: plain digits when the decimal
// exponent lies from -4 to 5, otherwise "1e+06" style; "NaN", "+Inf", "-Inf".
std::string FormatFloat(double d);

// The default text form of a value: a text as it is, true/false, integers in
// decimal, floats by FormatFloat, null as "<nil>", lists as "[a b]", objects as
// "map[k:v k2:v2]" with sorted keys.
std::string ValueText(const json::Value& v);
void AppendValueText(std::string& out, const json::Value& v);

// ---------------------------------------------------------------------------
// Number syntax.

enum class NumError { None, Syntax, Range };

struct ParsedFloat {
  double value = 0;
  NumError err = NumError::None;
};
// Decimal or hexadecimal (with a "p" exponent) floating-point text, "_"
// between digits, "inf"/"infinity" with an optional sign and "nan" in any
// letter case. Overflow is a range error; underflow gives zero.
ParsedFloat ParseFloat(std::string_view s);

struct ParsedInt {
  std::int64_t value = 0;
  NumError err = NumError::None;
};
struct ParsedUint {
  std::uint64_t value = 0;
  NumError err = NumError::None;
};
// Base-10 digits with an optional sign (ParseUint: no sign).
ParsedInt ParseInt(std::string_view s);
ParsedUint ParseUint(std::string_view s);

}  // namespace velmora::gotext
