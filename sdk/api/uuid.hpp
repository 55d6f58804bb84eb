#pragma once
// A 128-bit identifier: read from any of the usual text forms, written in the
// canonical 36-character lower-case form.
#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/json/json.hpp"

namespace velmora::sdk::api {

struct UUID {
  std::array<std::uint8_t, 16> bytes{};

  // Accepts xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx, the same in braces or after
  // "urn:uuid:" (any letter case), and 32 hex digits without hyphens; hex
  // digits in either case. The empty text is refused.
  static errs::Result<UUID> Parse(std::string_view text);
  // Canonical lower-case form; the nil UUID is all zeros.
  std::string String() const;
  // The same in a fixed buffer: no allocation, for long listings.
  std::array<char, 36> Chars() const;
  bool IsNil() const;

  void encode(json::Writer& w) const;
  errs::Err decode(json::DecodeContext& c, json::View v);
  errs::Err read(json::Reader& r);
  friend auto operator<=>(const UUID&, const UUID&) = default;
};

}  // namespace velmora::sdk::api
