#pragma once
// How the widget reads numbers out of JSON values: booleans are no numbers,
// and nothing out of range reaches an integer conversion.
#include <cstdint>
#include <optional>

#include "internal/json/json.hpp"

namespace velmora::widget {

// Whole numbers within the signed 64-bit range, also when written with a
// fraction or an exponent (12.0, 1e2); never a fraction, text or boolean.
std::optional<std::int64_t> wholeInt64(const json::Value& v);

// Any JSON number as a double; none for other kinds and beyond the double range.
std::optional<double> numberOf(const json::Value* v);

}  // namespace velmora::widget
