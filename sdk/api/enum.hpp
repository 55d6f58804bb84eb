#pragma once
// The base of the enumeration types: a text that may hold any value, the
// listed ones or not. Each enumeration derives from TextEnum<Self>, so two
// enumerations with the same values stay distinct types; converting one into
// another goes through its text (`To(from.value)`).
#include <concepts>
#include <string>
#include <string_view>

#include "internal/json/json.hpp"

namespace velmora::sdk::api {

template <class Self>
struct TextEnum {
  std::string value;

  TextEnum() = default;
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  TextEnum(const S& s) : value(std::string_view(s)) {}

  // Values are not checked here: the service's text is kept as it came and
  // the caller's text is sent as given.
  void encode(json::Writer& w) const { w.string(value); }
  errs::Err decode(json::DecodeContext& c, json::View v) { return json::Decode(c, v, value); }
  errs::Err read(json::Reader& r) { return json::Read(r, value); }

  friend bool operator==(const Self& a, const Self& b) { return a.value == b.value; }
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  friend bool operator==(const Self& a, const S& b) {
    return a.value == std::string_view(b);
  }
};

}  // namespace velmora::sdk::api
