#pragma once
// How commands write their results: indented JSON for programs, aligned
// tables for people, and a few cell formatters.
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"

namespace velmora::render {

inline constexpr std::string_view kDash = "\xe2\x80\x94";   // —
inline constexpr std::string_view kCheck = "\xe2\x9c\x93";  // ✓

struct Column {
  std::string Header;
};
using Row = std::vector<std::string>;

// Headers upper-cased; every cell through TerminalText; columns as wide as
// their widest cell in code points, two spaces apart, the last one unpadded.
// No columns: nothing is written. Returns the first write error.
errs::Err TableTo(std::ostream& out, const std::vector<Column>& cols, const std::vector<Row>& rows);
// One line with widths.size() cells (missing cells are empty).
errs::Err writeRow(std::ostream& out, const std::vector<std::string>& cells, const std::vector<std::size_t>& widths);
// s followed by spaces up to width code points; a longer s is unchanged.
std::string padRight(std::string_view s, std::size_t width);

// An RFC 3339 time-stamp as "YYYY-MM-DD HH:MM" in its own offset; "" gives
// "—" and anything else that does not parse is returned unchanged.
std::string Date(std::string_view s);
std::string Bool(bool b);
std::string StringOrDash(std::string_view s);
// Whole amounts as integers, others to two decimals without trailing zeros.
std::string formatCredits(double amount);

namespace detail {
errs::Err emitJSON(std::ostream& out, const std::function<void(json::Writer&)>& encode);
}

// Two-space indented JSON without HTML escaping and one trailing newline.
// Nothing is written when the value cannot be encoded. Takes anything
// json::Encode accepts: json::Value, records with encode(json::Writer&),
// vectors, maps, scalars.
template <class T>
errs::Err JSONTo(std::ostream& out, const T& v) {
  return detail::emitJSON(out, [&v](json::Writer& w) { json::Encode(w, v); });
}

}  // namespace velmora::render
