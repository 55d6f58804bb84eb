#include <limits>

#include "internal/json/json.hpp"

namespace velmora::json {

namespace {


std::string describe(const Value& v) {
  switch (v.type()) {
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

}  // namespace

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
  path_ += '[';
  path_ += std::to_string(i);
  path_ += ']';
  return Scope(*this, restore);
}

errs::Err DecodeContext::mismatch(const Value& got, std::string_view want) const {
  return mismatchText(describe(got), want);
}

errs::Err DecodeContext::mismatchText(std::string_view got, std::string_view want) const {
  return std::make_shared<TypeError>(std::string(got), std::string(want), path_);
}

errs::Err DecodeContext::fail(std::string_view msg) const {
  if (path_.empty()) return errs::Plain("json: " + std::string(msg));
  return errs::Plain("json: " + path_ + ": " + std::string(msg));
}

errs::Err DecodeContext::checkKnown(const Value& obj, std::initializer_list<std::string_view> known) const {
  if (!strict() || !obj.isObject()) return nullptr;
  for (const auto& m : obj.members()) {
    bool found = false;
    for (auto k : known) {
      if (EqualFold(m.key, k)) {
        found = true;
        break;
      }
    }
    if (!found) {
      std::string msg = "json: unknown field \"" + m.key + "\"";
      if (!path_.empty()) msg += " in " + path_;
      return errs::Plain(std::move(msg));
    }
  }
  return nullptr;
}

errs::Err Decode(DecodeContext& c, const Value& v, std::string& out) {
  if (v.isNull()) return nullptr;
  if (!v.isString()) return c.mismatch(v, "string");
  out = v.str();
  return nullptr;
}

errs::Err Decode(DecodeContext& c, const Value& v, bool& out) {
  if (v.isNull()) return nullptr;
  if (!v.isBool()) return c.mismatch(v, "bool");
  out = v.asBool();
  return nullptr;
}

errs::Err Decode(DecodeContext& c, const Value& v, std::int64_t& out) {
  if (v.isNull()) return nullptr;
  if (!v.isNumber()) return c.mismatch(v, "int64");
  auto i = v.asInt64();
  if (!i) return c.mismatchText("number " + v.numberText(), "int64");
  out = *i;
  return nullptr;
}

errs::Err Decode(DecodeContext& c, const Value& v, std::uint64_t& out) {
  if (v.isNull()) return nullptr;
  if (!v.isNumber()) return c.mismatch(v, "uint64");
  auto i = v.asUint64();
  if (!i) return c.mismatchText("number " + v.numberText(), "uint64");
  out = *i;
  return nullptr;
}

errs::Err Decode(DecodeContext& c, const Value& v, int& out) {
  if (v.isNull()) return nullptr;
  if (!v.isNumber()) return c.mismatch(v, "int");
  auto i = v.asInt64();
  if (!i || *i < std::numeric_limits<int>::min() || *i > std::numeric_limits<int>::max()) {
    return c.mismatchText("number " + v.numberText(), "int");
  }
  out = static_cast<int>(*i);
  return nullptr;
}

errs::Err Decode(DecodeContext& c, const Value& v, double& out) {
  if (v.isNull()) return nullptr;
  if (!v.isNumber()) return c.mismatch(v, "float64");
  auto d = v.asDouble();
  if (!d) return c.mismatchText("number " + v.numberText(), "float64");
  out = *d;
  return nullptr;
}

errs::Err Decode(DecodeContext& c, const Value& v, float& out) {
  if (v.isNull()) return nullptr;
  if (!v.isNumber()) return c.mismatch(v, "float32");
  auto f = v.asFloat32();
  if (!f) return c.mismatchText("number " + v.numberText(), "float32");
  out = *f;
  return nullptr;
}

errs::Err Decode(DecodeContext&, const Value& v, Value& out) {
  out = v;
  return nullptr;
}

errs::Err RawMessage::decode(DecodeContext&, const Value& v) {
  if (auto r = v.rawText(); !r.empty()) {
    text = std::string(r);
    return nullptr;
  }
  Writer w(Body());
  w.value(v);
  if (w.error()) return w.error();
  text = w.take();
  return nullptr;
}

}  // namespace velmora::json
