#include "internal/render/output.hpp"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>

#include "internal/json/numbers.hpp"
#include "internal/text/terminal.hpp"
#include "internal/text/unicode.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::render {

namespace {

errs::Err writeError() {
  if (errno != 0) return errs::Plain(std::string("write error: ") + std::strerror(errno));
  return errs::Plain("write error");
}

errs::Err put(std::ostream& out, std::string_view text) {
  errno = 0;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) return writeError();
  return nullptr;
}

errs::Err flush(std::ostream& out) {
  errno = 0;
  out.flush();
  if (!out) return writeError();
  return nullptr;
}

}  // namespace

std::string padRight(std::string_view s, std::size_t width) {
  std::string r(s);
  std::size_t n = text::RuneCount(s);
  if (n < width) r.append(width - n, ' ');
  return r;
}

namespace {

// One line of widths.size() cells, each padded to its width but the last,
// two spaces apart; put(line, i) appends cell i as shown and returns its
// width, and bytes(i) is about how long cell i is.
template <class Put, class Bytes>
void appendLine(std::string& line, const std::vector<std::size_t>& widths, Put&& put, Bytes&& bytes) {
  // Room for the line at once: one as long as a very wide cell would
  // otherwise grow the buffer to twice its length.
  std::size_t room = 0;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    room += (i + 1 < widths.size() ? std::max(bytes(i), widths[i]) : bytes(i)) + 2;
  }
  line.reserve(line.size() + room);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) line += "  ";
    const std::size_t shown = put(line, i);
    if (i + 1 < widths.size() && shown < widths[i]) line.append(widths[i] - shown, ' ');
  }
  line += '\n';
}

// One line of cells in columns of the given widths: each cell through
// TerminalText once.
void appendRow(std::string& line, const std::string_view* cells, std::size_t n,
               const std::vector<std::size_t>& widths) {
  appendLine(
      line, widths,
      [&](std::string& out, std::size_t i) {
        return text::AppendTerminalText(out, i < n ? cells[i] : std::string_view());
      },
      [&](std::size_t i) { return i < n ? cells[i].size() : 0; });
}

}  // namespace

errs::Err writeRow(std::ostream& out, const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  std::vector<std::string_view> views(cells.begin(), cells.end());
  std::string line;
  appendRow(line, views.data(), views.size(), widths);
  return put(out, line);
}

Table::Table(const std::vector<Column>& cols) {
  header_.reserve(cols.size());
  widths_.reserve(cols.size());
  for (const auto& c : cols) {
    header_.push_back(text::ToUpper(c.Header));
    widths_.push_back(text::TerminalTextWidth(header_.back()));
  }
}

void Table::measure(const std::string_view* cells, std::size_t n) {
  for (std::size_t i = 0; i < n && i < widths_.size(); ++i) {
    widths_[i] = std::max(widths_[i], text::TerminalTextWidth(cells[i]));
  }
}

void Table::measureShown(const std::size_t* widths, std::size_t n) {
  for (std::size_t i = 0; i < n && i < widths_.size(); ++i) widths_[i] = std::max(widths_[i], widths[i]);
}

void Table::line(const std::string_view* cells, std::size_t n) { appendRow(pending_, cells, n, widths_); }

void Table::start(std::ostream& out) {
  if (started_) return;
  started_ = true;
  std::vector<std::string_view> head(header_.begin(), header_.end());
  line(head.data(), head.size());
  // A header padded to a very wide column is as long as that column's
  // widest cell: out before the first row is added behind it.
  flushSome(out, false);
}

void Table::write(std::ostream& out, const std::string_view* cells, std::size_t n) {
  if (widths_.empty() || err_) return;
  start(out);
  line(cells, n);
  flushSome(out, false);
}

void Table::writeShown(std::ostream& out, const std::string_view* shown, const std::size_t* widths, std::size_t n) {
  if (widths_.empty() || err_) return;
  start(out);
  // The line's length is known before it is written: one copy of it,
  // cells, padding and separators, into room made at once.
  const std::size_t cols = widths_.size();
  std::size_t len = 0;
  for (std::size_t i = 0; i < cols; ++i) {
    const std::size_t bytes = i < n ? shown[i].size() : 0;
    const std::size_t w = i < n ? widths[i] : 0;
    len += bytes + (i + 1 < cols ? 2 + (w < widths_[i] ? widths_[i] - w : 0) : 1);
  }
  const std::size_t at = pending_.size();
  pending_.resize_and_overwrite(at + len, [&](char* p, std::size_t) {
    char* q = p + at;
    for (std::size_t i = 0; i < cols; ++i) {
      // An empty cell's view may hold no pointer at all.
      if (i < n && !shown[i].empty()) {
        std::memcpy(q, shown[i].data(), shown[i].size());
        q += shown[i].size();
      }
      if (i + 1 < cols) {
        const std::size_t w = i < n ? widths[i] : 0;
        const std::size_t pad = 2 + (w < widths_[i] ? widths_[i] - w : 0);
        std::memset(q, ' ', pad);
        q += pad;
      }
    }
    *q = '\n';
    return at + len;
  });
  flushSome(out, false);
}

void Table::flushSome(std::ostream& out, bool all) {
  // Lines go out in blocks: one stream call per line costs more than the line.
  constexpr std::size_t kBlock = 64 * 1024;
  if (err_ || (!all && pending_.size() < kBlock)) return;
  err_ = put(out, pending_);
  pending_.clear();
}

errs::Err Table::finish(std::ostream& out) {
  if (widths_.empty()) return nullptr;
  start(out);
  flushSome(out, true);
  if (err_) return err_;
  return flush(out);
}

errs::Err TableTo(std::ostream& out, const std::vector<Column>& cols, const std::vector<Row>& rows) {
  Table t(cols);
  std::vector<std::string_view> cells;
  auto each = [&](auto&& use) {
    for (const auto& row : rows) {
      cells.assign(row.begin(), row.end());
      use(cells.data(), cells.size());
    }
  };
  each([&](const std::string_view* c, std::size_t n) { t.measure(c, n); });
  each([&](const std::string_view* c, std::size_t n) { t.write(out, c, n); });
  return t.finish(out);
}

namespace detail {

errs::Err emitJSON(std::ostream& out, const std::function<void(json::Writer&)>& encode) {
  // The first pass only finds out whether the value encodes, writing no
  // text, so that nothing is written when it does not; the second writes
  // piece by piece, so a large output is never held whole.
  {
    json::WriterOptions checking = json::Terminal();
    checking.checkOnly = true;
    json::Writer check(checking);
    check.passPiecesTo([](std::string_view) {});
    encode(check);
    if (check.error()) return check.error();
  }
  JSONStream js(out);
  encode(js.writer());
  return js.finish();
}

}  // namespace detail

JSONStream::JSONStream(std::ostream& out) : out_(out), w_(json::Terminal()) {
  w_.passPiecesTo([this](std::string_view piece) {
    if (!err_) err_ = put(out_, piece);
  });
}

errs::Err JSONStream::finish() {
  if (w_.error()) return w_.error();
  if (err_) return err_;
  if (auto e = put(out_, w_.str())) return e;
  if (auto e = put(out_, "\n")) return e;
  return flush(out_);
}

namespace {

bool digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
  if (at + n > s.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    value = value * 10 + (s[i] - '0');
  }
  return true;
}

int daysIn(int month, int year) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return days[month - 1];
}

// YYYY-MM-DDTHH:MM:SS[.fraction](Z|±hh:mm), with ranges and the day of the
// month checked. As the standard parser does, a comma may start the fraction
// and an offset may reach 24 hours or 60 minutes.
bool isRFC3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  if (s.size() < 20) return false;
  if (!digits(s, 0, 4, year) || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' || !digits(s, 8, 2, day) ||
      s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second)) {
    return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > daysIn(month, year)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  std::size_t i = 19;
  if (i + 1 < s.size() && (s[i] == '.' || s[i] == ',') && s[i + 1] >= '0' && s[i + 1] <= '9') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  }
  std::string_view zone = s.substr(i);
  if (zone == "Z") return true;
  int oh, om;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digits(zone, 1, 2, oh) && zone[3] == ':' &&
         digits(zone, 4, 2, om) && oh <= 24 && om <= 60;
}

}  // namespace

std::string Date(std::string_view s) {
  if (s.empty()) return std::string(kDash);
  if (!isRFC3339(s)) return std::string(s);
  std::string r(s.substr(0, 10));
  r += ' ';
  r += s.substr(11, 5);
  return r;
}

std::string Bool(bool b) { return b ? std::string(kCheck) : std::string(); }

std::string StringOrDash(std::string_view s) { return s.empty() ? std::string(kDash) : std::string(s); }

std::string formatCredits(double amount) {
  // Whole and within the 64-bit range: checked before converting, since the
  // conversion of anything else is undefined.
  if (std::isfinite(amount) && std::fabs(amount) < 9223372036854775808.0 && std::trunc(amount) == amount) {
    return std::to_string(static_cast<long long>(amount));
  }
  if (std::isnan(amount)) return "NaN";
  if (std::isinf(amount)) return amount > 0 ? "+Inf" : "-Inf";
  // A short binary fraction (a float's value) from its exact decimal
  // digits, rounded to two places as printf rounds: half to even.
  std::uint64_t digits;
  int k;
  if (json::detail::ShortBinaryFraction(std::fabs(amount), digits, k, std::numeric_limits<std::uint64_t>::max())) {
    std::uint64_t cents = digits;
    if (k > 2) {
      std::uint64_t scale = 1;
      for (int i = 2; i < k; ++i) scale *= 10;
      cents = digits / scale;
      const std::uint64_t rest = digits % scale, half = scale / 2;
      if (rest > half || (rest == half && (cents & 1))) ++cents;
    } else if (k == 1) {
      cents *= 10;
    }
    char buf[32];
    char* p = buf;
    if (amount < 0) *p++ = '-';
    p = std::to_chars(p, buf + sizeof buf, cents / 100).ptr;
    const unsigned frac = static_cast<unsigned>(cents % 100);
    if (frac != 0) {
      *p++ = '.';
      *p++ = static_cast<char>('0' + frac / 10);
      if (frac % 10 != 0) *p++ = static_cast<char>('0' + frac % 10);
    }
    return std::string(buf, p);
  }
  // Two decimals as printf's "%.2f" rounds them, without its cost per row.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed, 2);
  std::string r(buf, res.ec == std::errc() ? res.ptr : buf);
  while (!r.empty() && r.back() == '0') r.pop_back();
  while (!r.empty() && r.back() == '.') r.pop_back();
  return r;
}

}  // namespace velmora::render
