#include "widget/json_numbers.hpp"

#include <cmath>

namespace velmora::widget {

std::optional<std::int64_t> wholeInt64(const json::Value& v) {
  if (!v.isNumber()) return std::nullopt;
  if (auto i = v.asInt64()) return i;
  auto d = v.asDouble();
  // The range check comes before the conversion, which is undefined outside it.
  if (!d || std::trunc(*d) != *d || *d < -0x1p63 || *d >= 0x1p63) return std::nullopt;
  return static_cast<std::int64_t>(*d);
}

std::optional<double> numberOf(const json::Value* v) {
  if (v == nullptr || !v->isNumber()) return std::nullopt;
  return v->asDouble();
}

}  // namespace velmora::widget
