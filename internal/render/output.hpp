#pragma once
// How commands write their results: indented JSON for programs, aligned
// tables for people, and a few cell formatters.
#include <cstddef>
#include <functional>
#include <initializer_list>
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

// The same table in two passes over rows that are not held: measure every
// row first, then write every row in the same order, then finish. A row's
// cells are read only while the call lasts, so they can be slices of a reply.
class Table {
 public:
  using Cells = std::initializer_list<std::string_view>;

  explicit Table(const std::vector<Column>& cols);

  // First pass. Missing cells are empty; cells beyond the columns are ignored.
  void measure(Cells cells) { measure(cells.begin(), cells.size()); }
  void measure(const std::string_view* cells, std::size_t n);
  // Second pass: the header before the first row, then the row. After a
  // write error nothing more is written.
  void write(std::ostream& out, Cells cells) { write(out, cells.begin(), cells.size()); }
  void write(std::ostream& out, const std::string_view* cells, std::size_t n);
  // The same two passes for cells already made safe to show, with the
  // widths text::AppendTerminalText gave them.
  void measureShown(const std::size_t* widths, std::size_t n);
  void writeShown(std::ostream& out, const std::string_view* shown, const std::size_t* widths, std::size_t n);
  // The first pass of another table of the same columns (a part of the
  // rows measured apart), added to this one's.
  void measureFrom(const Table& other) { measureShown(other.widths_.data(), other.widths_.size()); }
  // The header when no row was written, then everything still held; the
  // first write error.
  errs::Err finish(std::ostream& out);
  // The first write error; null while there was none.
  const errs::Err& error() const { return err_; }

 private:
  void start(std::ostream& out);
  void line(const std::string_view* cells, std::size_t n);
  void flushSome(std::ostream& out, bool all);

  std::vector<std::string> header_;  // upper-cased, escaped when written
  std::vector<std::size_t> widths_;
  std::string pending_;  // lines not yet handed to the stream
  bool started_ = false;
  errs::Err err_;
};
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

// JSON as JSONTo writes it, handed to out piece by piece while it is being
// written, so output of any length is never held whole. Unlike JSONTo it
// cannot take back what it has written: only for values that are known to
// encode, such as records decoded from a checked reply.
class JSONStream {
 public:
  explicit JSONStream(std::ostream& out);
  json::Writer& writer() { return w_; }
  // The first write error; null while there was none. After one, what
  // follows is dropped.
  const errs::Err& error() const { return err_; }
  // The rest, the newline and a flush; the encoder's error or the first
  // write error.
  errs::Err finish();

 private:
  std::ostream& out_;
  json::Writer w_;
  errs::Err err_;
};

// Two-space indented JSON without HTML escaping and one trailing newline.
// Nothing is written when the value cannot be encoded. Takes anything
// json::Encode accepts: json::Value, records with encode(json::Writer&),
// vectors, maps, scalars.
template <class T>
errs::Err JSONTo(std::ostream& out, const T& v) {
  return detail::emitJSON(out, [&v](json::Writer& w) { json::Encode(w, v); });
}

}  // namespace velmora::render
