#pragma once
// Value helpers shared inside the evaluator.
#include "internal/cel/cel.hpp"

namespace velmora::cel {

inline constexpr int kUnordered = 2;

bool IsNumber(Kind k);
// -1, 0 or 1 across int, uint and double; kUnordered for NaN or non-numbers.
int CompareNumbers(const Value& a, const Value& b);

}  // namespace velmora::cel
