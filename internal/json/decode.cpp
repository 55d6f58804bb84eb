#include <charconv>
#include <limits>

#include "internal/json/doc.hpp"
#include "internal/json/numbers.hpp"

namespace velmora::json {

std::string_view detail::TypeName(Type t) {
  switch (t) {
    case Type::Null: return "null";
    case Type::Bool: return "bool";
    case Type::Number: return "number";
    case Type::String: return "string";
    case Type::Array: return "array";
    case Type::Object: return "object";
    case Type::Raw: return "raw value";
  }
  return "value";
}

const Value* Find(const Value& obj, std::string_view key) {
  const auto& ms = obj.members();
  for (auto it = ms.rbegin(); it != ms.rend(); ++it) {
    if (EqualFold(it->key, key)) return &it->value;
  }
  return nullptr;
}

const Value* FindExact(const Value& obj, std::string_view key) { return obj.find(key); }

std::string TypeError::text() const {
  std::string s = "json: cannot unmarshal " + got_ + " into ";
  s += path_.empty() ? "value" : "field " + path_;
  return s + " of type " + want_;
}

DecodeContext::Scope DecodeContext::field(std::string_view key) {
  std::size_t restore = path_.size();
  if (!path_.empty()) path_ += '.';
  path_ += key;
  return Scope(*this, restore);
}

DecodeContext::Scope DecodeContext::index(std::size_t i) {
  std::size_t restore = path_.size();
  char buf[24];
  buf[0] = '[';
  char* end = std::to_chars(buf + 1, buf + sizeof buf - 1, i).ptr;
  *end++ = ']';
  path_.append(buf, end);
  return Scope(*this, restore);
}

errs::Err DecodeContext::mismatch(View got, std::string_view want) const {
  return mismatchText(detail::TypeName(got.type()), want);
}

errs::Err DecodeContext::mismatchText(std::string_view got, std::string_view want) const {
  return std::make_shared<TypeError>(std::string(got), std::string(want), path_);
}

errs::Err DecodeContext::fail(std::string_view msg) const {
  if (path_.empty()) return errs::Plain("json: " + std::string(msg));
  return errs::Plain("json: " + path_ + ": " + std::string(msg));
}

errs::Err DecodeContext::unknownField(std::string_view key) const {
  std::string msg = "json: unknown field \"" + std::string(key) + "\"";
  if (!path_.empty()) msg += " in " + path_;
  return errs::Plain(std::move(msg));
}

errs::Err DecodeContext::checkKnown(View obj, std::initializer_list<std::string_view> known) const {
  if (!strict() || !obj.isObject()) return nullptr;
  for (const auto& m : obj.members()) {
    bool found = false;
    for (auto k : known) {
      if (EqualFold(m.key, k)) {
        found = true;
        break;
      }
    }
    if (!found) return unknownField(m.key);
  }
  return nullptr;
}

errs::Err DecodeContext::fields(View obj, std::initializer_list<std::string_view> keys, View* found) const {
  const std::size_t n = keys.size();
  for (std::size_t i = 0; i < n; ++i) found[i] = View();
  if (!obj.isObject()) return nullptr;
  const std::string_view* k = keys.begin();
  // Replies mostly keep one key order, so the exact comparison starts at the
  // key after the last one matched. A key equal to a declared key can match
  // no other (records never declare keys that differ only in case); the
  // case-insensitive comparison is for the keys that match none exactly.
  std::size_t next = 0;
  std::string_view unknown;
  bool stop = false;
  auto member = [&](std::string_view key, View value) {
    if (stop) return;
    for (std::size_t tried = 0, i = next; tried < n; ++tried) {
      if (key.size() == k[i].size() && detail::SameBytes(key.data(), k[i].data(), key.size())) {
        found[i] = value;
        next = i + 1 == n ? 0 : i + 1;
        return;
      }
      if (++i == n) i = 0;
    }
    bool known = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (key.size() == k[i].size() && EqualFold(key, k[i])) {
        found[i] = value;
        known = true;
      }
    }
    if (!known && strict()) {
      unknown = key;
      stop = true;
    }
  };
  if (!detail::Doc::EachMember(obj, member)) {
    for (const auto& m : obj.members()) {
      member(m.key, m.value);
      if (stop) break;
    }
  }
  if (stop) return unknownField(unknown);
  return nullptr;
}

errs::Err Decode(DecodeContext& c, View v, std::string& out) {
  const Type t = v.type();
  if (t == Type::Null) return nullptr;
  if (t != Type::String) return c.mismatch(v, "string");
  AssignString(v, out);
  return nullptr;
}

errs::Err Decode(DecodeContext& c, View v, bool& out) {
  const Type t = v.type();
  if (t == Type::Null) return nullptr;
  if (t != Type::Bool) return c.mismatch(v, "bool");
  out = v.asBool();
  return nullptr;
}

errs::Err Decode(DecodeContext& c, View v, std::int64_t& out) {
  const Type t = v.type();
  if (t == Type::Null) return nullptr;
  if (t != Type::Number) return c.mismatch(v, "int64");
  auto i = detail::ParseInt64(v.str());
  if (!i) return c.mismatchText("number " + std::string(v.numberText()), "int64");
  out = *i;
  return nullptr;
}

errs::Err Decode(DecodeContext& c, View v, std::uint64_t& out) {
  const Type t = v.type();
  if (t == Type::Null) return nullptr;
  if (t != Type::Number) return c.mismatch(v, "uint64");
  auto i = detail::ParseUint64(v.str());
  if (!i) return c.mismatchText("number " + std::string(v.numberText()), "uint64");
  out = *i;
  return nullptr;
}

errs::Err Decode(DecodeContext& c, View v, int& out) {
  const Type t = v.type();
  if (t == Type::Null) return nullptr;
  if (t != Type::Number) return c.mismatch(v, "int");
  auto i = detail::ParseInt64(v.str());
  if (!i || *i < std::numeric_limits<int>::min() || *i > std::numeric_limits<int>::max()) {
    return c.mismatchText("number " + std::string(v.numberText()), "int");
  }
  out = static_cast<int>(*i);
  return nullptr;
}

errs::Err Decode(DecodeContext& c, View v, double& out) {
  const Type t = v.type();
  if (t == Type::Null) return nullptr;
  if (t != Type::Number) return c.mismatch(v, "float64");
  auto d = detail::ParseFloat64(v.str());
  if (!d) return c.mismatchText("number " + std::string(v.numberText()), "float64");
  out = *d;
  return nullptr;
}

errs::Err Decode(DecodeContext& c, View v, float& out) {
  const Type t = v.type();
  if (t == Type::Null) return nullptr;
  if (t != Type::Number) return c.mismatch(v, "float32");
  auto f = detail::ParseFloat32(v.str());
  if (!f) return c.mismatchText("number " + std::string(v.numberText()), "float32");
  out = *f;
  return nullptr;
}

errs::Err Decode(DecodeContext&, View v, Value& out) {
  // Any value is a free value: nothing to check.
  out = v.toValue();
  return nullptr;
}

errs::Err RawMessage::decode(DecodeContext&, View v) {
  if (auto r = v.rawText(); !r.empty()) {
    text = std::string(r);
    return nullptr;
  }
  Writer w(Body());
  if (const Value* val = v.value()) {
    w.value(*val);
  } else {
    w.value(v.toValue());
  }
  if (w.error()) return w.error();
  text = w.take();
  return nullptr;
}

}  // namespace velmora::json
