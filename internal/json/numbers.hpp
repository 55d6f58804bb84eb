#pragma once
// Number text helpers shared by the reader, the writer and Value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::json::detail {

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsNumberText(std::string_view t);
// A number text without fraction or exponent.
bool IsIntegerText(std::string_view t);
// The integer such a text holds, when it is one and in range (2.0 and 1e2
// are not).
std::optional<std::int64_t> ParseInt64(std::string_view t);
std::optional<std::uint64_t> ParseUint64(std::string_view t);

// Nearest double; nullopt when the magnitude is beyond the range (underflow
// gives a signed zero, as the usual decoder does).
std::optional<double> ParseFloat64(std::string_view t);
std::optional<float> ParseFloat32(std::string_view t);
// The same for a text already known to be a JSON number.
std::optional<double> ParseFloat64Text(std::string_view t);
std::optional<float> ParseFloat32Text(std::string_view t);

// Shortest text that reads back as the same value, fixed notation from 1e-6
// up to below 1e21 and exponent form ("1e-7", "1e+21") outside. False for
// NaN and infinities (nothing appended).
bool AppendFloat64(std::string& out, double d);

// Whether a (positive) is a short binary fraction, N / 2^k with k from 1 to
// 21 (a float's value, money in binary steps), from 1e-6 up to 1e15, whose
// exact decimal form digits / 10^k has digits no greater than most (15
// digits unless asked).
bool ShortBinaryFraction(double a, std::uint64_t& digits, int& k, std::uint64_t most = 999999999999999);
bool AppendFloat32(std::string& out, float f);

}  // namespace velmora::json::detail
