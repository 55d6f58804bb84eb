#include "internal/json/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>

namespace velmora::json::detail {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal order of magnitude of the first significant digit of a valid
// number text that has one; used only to tell overflow from underflow.
long long orderOfMagnitude(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  long long order = 0;
  bool found = false;
  long long intDigits = 0;
  std::size_t j = i;
  while (j < t.size() && isDigit(t[j])) ++j;
  intDigits = static_cast<long long>(j - i);
  for (std::size_t k = i; k < j; ++k) {
    if (t[k] != '0') {
      order = intDigits - static_cast<long long>(k - i) - 1;
      found = true;
      break;
    }
  }
  if (j < t.size() && t[j] == '.') {
    std::size_t f = j + 1;
    std::size_t k = f;
    for (; k < t.size() && isDigit(t[k]); ++k) {
      if (!found && t[k] != '0') {
        order = -static_cast<long long>(k - f) - 1;
        found = true;
      }
    }
    j = k;
  }
  long long exp = 0;
  if (j < t.size() && (t[j] == 'e' || t[j] == 'E')) {
    ++j;
    bool neg = false;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) neg = t[j++] == '-';
    for (; j < t.size() && isDigit(t[j]); ++j) {
      if (exp < 1'000'000'000) exp = exp * 10 + (t[j] - '0');
    }
    if (neg) exp = -exp;
  }
  return order + exp;
}

template <class F>
std::optional<F> parseFloat(std::string_view t) {
  if (!IsNumberText(t)) return std::nullopt;
  F v{};
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec == std::errc()) return v;
  if (r.ec == std::errc::result_out_of_range && orderOfMagnitude(t) < 0) {
    return t.front() == '-' ? -F(0) : F(0);
  }
  return std::nullopt;
}

template <class F>
bool appendFloat(std::string& out, F d, bool exponentForm) {
  if (!std::isfinite(d)) return false;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d, exponentForm ? std::chars_format::scientific : std::chars_format::fixed);
  std::size_t n = static_cast<std::size_t>(r.ptr - buf);
  // Two-digit negative exponents lose their leading zero: 1e-07 -> 1e-7.
  if (exponentForm && n >= 4 && buf[n - 4] == 'e' && buf[n - 3] == '-' && buf[n - 2] == '0') {
    buf[n - 2] = buf[n - 1];
    --n;
  }
  out.append(buf, n);
  return true;
}

}  // namespace

bool IsNumberText(std::string_view t) {
  std::size_t i = 0, n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  if (t[i] == '0') {
    ++i;
  } else if (t[i] >= '1' && t[i] <= '9') {
    while (i < n && isDigit(t[i])) ++i;
  } else {
    return false;
  }
  if (i < n && t[i] == '.') {
    ++i;
    if (i >= n || !isDigit(t[i])) return false;
    while (i < n && isDigit(t[i])) ++i;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    if (i >= n || !isDigit(t[i])) return false;
    while (i < n && isDigit(t[i])) ++i;
  }
  return i == n;
}

bool IsIntegerText(std::string_view t) {
  if (!IsNumberText(t)) return false;
  return t.find_first_of(".eE") == std::string_view::npos;
}

std::optional<double> ParseFloat64(std::string_view t) { return parseFloat<double>(t); }
std::optional<float> ParseFloat32(std::string_view t) { return parseFloat<float>(t); }

bool AppendFloat64(std::string& out, double d) {
  double a = std::fabs(d);
  return appendFloat(out, d, a != 0 && (a < 1e-6 || a >= 1e21));
}

bool AppendFloat32(std::string& out, float f) {
  float a = std::fabs(f);
  return appendFloat(out, f, a != 0 && (a < 1e-6f || a >= 1e21f));
}

}  // namespace velmora::json::detail
