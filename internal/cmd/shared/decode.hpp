#pragma once
// Reading the service's records that the bindings do not describe (gateway
// listings, job parameters): one member at a time, matched as the decoder
// matches keys, with the member's name in any error.
#include <string_view>

#include "internal/json/json.hpp"

namespace velmora::cmd {

// An absent key leaves out unchanged.
template <class T>
errs::Err decodeKey(json::DecodeContext& c, const json::Value& obj, std::string_view key, T& out) {
  const json::Value* v = json::Find(obj, key);
  if (!v) return nullptr;
  auto scope = c.field(key);
  return json::Decode(c, *v, out);
}

// A record's JSON must be an object or null (which leaves the record empty).
inline errs::Err checkRecord(json::DecodeContext& c, const json::Value& v) {
  if (v.isObject() || v.isNull()) return nullptr;
  return c.mismatch(v, "object");
}

}  // namespace velmora::cmd
