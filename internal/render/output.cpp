#include "internal/render/output.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "internal/text/terminal.hpp"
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

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

}  // namespace

std::string padRight(std::string_view s, std::size_t width) {
  std::string r(s);
  std::size_t n = text::RuneCount(s);
  if (n < width) r.append(width - n, ' ');
  return r;
}

errs::Err writeRow(std::ostream& out, const std::vector<std::string>& cells, const std::vector<std::size_t>& widths) {
  std::string line;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    std::string cell = i < cells.size() ? text::TerminalText(cells[i]) : std::string();
    if (i > 0) line += "  ";
    line += i + 1 < widths.size() ? padRight(cell, widths[i]) : cell;
  }
  line += '\n';
  return put(out, line);
}

errs::Err TableTo(std::ostream& out, const std::vector<Column>& cols, const std::vector<Row>& rows) {
  if (cols.empty()) return nullptr;
  std::vector<std::string> header;
  std::vector<std::size_t> widths;
  header.reserve(cols.size());
  for (const auto& c : cols) {
    header.push_back(text::TerminalText(upper(c.Header)));
    widths.push_back(text::RuneCount(header.back()));
  }
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size() && i < cols.size(); ++i) {
      widths[i] = std::max(widths[i], text::RuneCount(text::TerminalText(row[i])));
    }
  }
  if (auto e = writeRow(out, header, widths)) return e;
  for (const auto& row : rows) {
    if (auto e = writeRow(out, row, widths)) return e;
  }
  return flush(out);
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
  json::Writer w(json::Terminal());
  errs::Err failed;
  w.passPiecesTo([&](std::string_view piece) {
    if (!failed) failed = put(out, piece);
  });
  encode(w);
  if (failed) return failed;
  if (auto e = put(out, w.str())) return e;
  if (auto e = put(out, "\n")) return e;
  return flush(out);
}

}  // namespace detail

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
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, "%.2f", amount);
  std::string r(buf, static_cast<std::size_t>(n > 0 ? n : 0));
  while (!r.empty() && r.back() == '0') r.pop_back();
  while (!r.empty() && r.back() == '.') r.pop_back();
  return r;
}

}  // namespace velmora::render
