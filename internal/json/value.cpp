/*
 * Builds, reads, edits and compares JSON values held in memory. A number is stored as text in
 * text_ and parsed only when a caller asks for a C++ type, so its spelling survives and one value
 * can be read as several types. Arrays live in items_ and objects in members_, a list searched
 * from the front. Non-const access and edits call touch() before they hand out or change content.
 */
#include <charconv>
#include <cmath>

#include "internal/json/json.hpp"
#include "internal/json/numbers.hpp"

namespace velmora::json {

Value::Value(const Value&) = default;
Value& Value::operator=(const Value&) = default;
Value::~Value() = default;

Value Value::integer(std::int64_t i) {
  Value v(Type::Number);
  char buf[24];
  // No error check is needed: the longest result, "-9223372036854775808", is 20 characters.
  // to_chars writes no terminator, so r.ptr marks the end.
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  v.text_.assign(buf, r.ptr);
  return v;
}

Value Value::unsignedInteger(std::uint64_t u) {
  Value v(Type::Number);
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  v.text_.assign(buf, r.ptr);
  return v;
}

namespace {
std::string nonFiniteText(double d) {
  // NaN must be tested first: it compares false with 0 and would otherwise come out as "-Inf".
  if (std::isnan(d)) return "NaN";
  return d > 0 ? "+Inf" : "-Inf";
}
}  // namespace

Value Value::float64(double d) {
  Value v(Type::Number);
  if (!detail::AppendFloat64(v.text_, d)) v.text_ = nonFiniteText(d);
  return v;
}

Value Value::float32(float f) {
  Value v(Type::Number);
  if (!detail::AppendFloat32(v.text_, f)) v.text_ = nonFiniteText(f);
  return v;
}

errs::Result<Value> Value::numberText(std::string_view text) {
  if (!detail::IsNumberText(text)) return errs::Fail(errs::Plain("json: invalid number literal \"" + std::string(text) + "\""));
  Value v(Type::Number);
  v.text_ = std::string(text);
  return v;
}

// The text is stored unchecked, unlike in numberText.
Value Value::raw(std::string text) {
  Value v(Type::Raw);
  v.text_ = std::move(text);
  return v;
}

bool Value::isInteger() const { return type_ == Type::Number && detail::IsIntegerText(text_); }

std::optional<std::int64_t> Value::asInt64() const {
  if (type_ != Type::Number) return std::nullopt;
  return detail::ParseInt64(text_);
}

std::optional<std::uint64_t> Value::asUint64() const {
  if (type_ != Type::Number) return std::nullopt;
  return detail::ParseUint64(text_);
}

std::optional<double> Value::asDouble() const {
  if (type_ != Type::Number) return std::nullopt;
  return detail::ParseFloat64(text_);
}

std::optional<float> Value::asFloat32() const {
  if (type_ != Type::Number) return std::nullopt;
  return detail::ParseFloat32(text_);
}

std::size_t Value::size() const {
  if (type_ == Type::Array) return items_.size();
  if (type_ == Type::Object) return members_.size();
  return 0;
}

std::vector<Value>& Value::items() {
  touch();
  return items_;
}

std::vector<Member>& Value::members() {
  touch();
  return members_;
}

// A Null value turns into an array on the first push. The returned reference lasts only until
// items_ next grows or is moved.
Value& Value::push_back(Value v) {
  touch();
  if (type_ == Type::Null) type_ = Type::Array;
  items_.push_back(std::move(v));
  return items_.back();
}

const Value* Value::find(std::string_view key) const {
  for (const auto& m : members_) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// Calls touch() even when the key is absent; the const overload never does.
Value* Value::find(std::string_view key) {
  touch();
  for (auto& m : members_) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// An existing key keeps its position and gets the new value; a new key goes to the end.
Value& Value::set(std::string key, Value v) {
  touch();
  if (type_ == Type::Null) type_ = Type::Object;
  for (auto& m : members_) {
    if (m.key == key) {
      m.value = std::move(v);
      return m.value;
    }
  }
  members_.push_back(Member{std::move(key), std::move(v)});
  return members_.back().value;
}

bool Value::erase(std::string_view key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->key == key) {
      // Called only on a match, so a failed erase leaves the value as it was.
      touch();
      members_.erase(it);
      return true;
    }
  }
  return false;
}

// The result is a view, valid only while the text it points into lives unchanged.
std::string_view Value::rawText() const {
  if (type_ == Type::Raw) return text_;
  if (!src_) return {};
  return std::string_view(*src_).substr(srcOff_, srcLen_);
}

namespace {

bool numbersEqual(const Value& a, const Value& b) {
  if (a.numberText() == b.numberText()) return true;
  // Integers are compared exactly, since 9007199254740993 and 9007199254740992 would be equal as
  // doubles. Integers that share neither 64-bit type, such as -1 and 18446744073709551615, are
  // unequal.
  if (a.isInteger() && b.isInteger()) {
    if (auto x = a.asInt64(), y = b.asInt64(); x && y) return *x == *y;
    if (auto x = a.asUint64(), y = b.asUint64(); x && y) return *x == *y;
    return false;
  }
  // Other spellings meet here: "1.5" equals "15e-1".
  auto x = a.asDouble(), y = b.asDouble();
  return x && y && *x == *y;
}

}  // namespace

bool operator==(const Value& a, const Value& b) {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case Type::Null:
      return true;
    case Type::Bool:
      return a.bool_ == b.bool_;
    case Type::Number:
      return numbersEqual(a, b);
    case Type::String:
    case Type::Raw:
      return a.text_ == b.text_;
    case Type::Array:
      return a.items_ == b.items_;
    case Type::Object:
      if (a.members_.size() != b.members_.size()) return false;
      // Members are matched by key, so their order doesn't matter.
      for (const auto& m : a.members_) {
        const Value* o = b.find(m.key);
        if (!o || !(*o == m.value)) return false;
      }
      return true;
  }
  return false;
}

}  // namespace velmora::json
