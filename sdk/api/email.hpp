#pragma once
// E-mail address entries: read and written as the address part of one
// RFC 5322 address ("Ann <ann@example.com>" becomes "ann@example.com").
#include <concepts>
#include <string>
#include <string_view>

#include "internal/json/json.hpp"

namespace velmora::sdk::api {

// The error every entry that is not one address gives, reading or writing.
inline constexpr std::string_view kEmailValidationMessage = "email: failed to pass regex validation";

// The address part of text parsed as exactly one RFC 5322 address (a bare
// addr-spec or a display name with an angle address, comments and folding
// white space allowed; no group, nothing after it). A quoted local part that
// is not a dot-atom keeps its quotes, so the result parses again.
errs::Result<std::string> ParseEmailAddress(std::string_view text);

struct Email {
  std::string value;

  Email() = default;
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  Email(const S& s) : value(std::string_view(s)) {}

  // Writes the address part; an entry that is not an address fails the writer.
  void encode(json::Writer& w) const;
  // Holds the address part; text that is not an address fails.
  errs::Err decode(json::DecodeContext& c, json::View v);
  friend bool operator==(const Email&, const Email&) = default;
};

}  // namespace velmora::sdk::api
