// Semantic Versioning 2.0.0 with a leading "v" and the vMAJOR / vMAJOR.MINOR
// shorthands. Numbers stay digit strings: any length is valid, so they are
// compared by length and then by text.
#include <optional>
#include <string>
#include <string_view>

#include "internal/config/config.hpp"
#include "internal/update/internal.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::update {

namespace {

struct Parsed {
  std::string_view major, minor, patch;
  std::string_view prerelease;  // with its "-", or empty
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A number without leading zeros at the front of v; consumed from v.
std::optional<std::string_view> takeNumber(std::string_view& v) {
  size_t i = 0;
  while (i < v.size() && isDigit(v[i])) ++i;
  if (i == 0 || (v[0] == '0' && i != 1)) return std::nullopt;
  std::string_view n = v.substr(0, i);
  v.remove_prefix(i);
  return n;
}

bool isNumeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!isDigit(c)) return false;
  return true;
}

// Dot-separated identifiers of [0-9A-Za-z-] after lead ("-" or "+"), up to
// stop (or the end); numeric pre-release identifiers have no leading zero.
std::optional<std::string_view> takeIdentifiers(std::string_view& v, char stop, bool prerelease) {
  size_t i = 1;
  size_t start = 1;
  while (i < v.size() && v[i] != stop) {
    const char c = v[i];
    if (c == '.') {
      if (i == start) return std::nullopt;
      if (prerelease && isNumeric(v.substr(start, i - start)) && v[start] == '0' && i - start > 1)
        return std::nullopt;
      start = i + 1;
    } else if (!isIdentChar(c)) {
      return std::nullopt;
    }
    ++i;
  }
  if (i == start) return std::nullopt;
  if (prerelease && isNumeric(v.substr(start, i - start)) && v[start] == '0' && i - start > 1) return std::nullopt;
  std::string_view out = v.substr(0, i);
  v.remove_prefix(i);
  return out;
}

std::optional<Parsed> parse(std::string_view v) {
  if (v.empty() || v[0] != 'v') return std::nullopt;
  v.remove_prefix(1);
  Parsed p;
  auto major = takeNumber(v);
  if (!major) return std::nullopt;
  p.major = *major;
  if (v.empty()) {
    p.minor = p.patch = "0";
    return p;
  }
  if (v[0] != '.') return std::nullopt;
  v.remove_prefix(1);
  auto minor = takeNumber(v);
  if (!minor) return std::nullopt;
  p.minor = *minor;
  if (v.empty()) {
    p.patch = "0";
    return p;
  }
  if (v[0] != '.') return std::nullopt;
  v.remove_prefix(1);
  auto patch = takeNumber(v);
  if (!patch) return std::nullopt;
  p.patch = *patch;
  if (!v.empty() && v[0] == '-') {
    auto pre = takeIdentifiers(v, '+', true);
    if (!pre) return std::nullopt;
    p.prerelease = *pre;
  }
  if (!v.empty() && v[0] == '+') {
    if (!takeIdentifiers(v, '\0', false)) return std::nullopt;
  }
  if (!v.empty()) return std::nullopt;
  return p;
}

int compareNumber(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a == b ? 0 : 1;
}

int compareText(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Pre-release parts with their leading "-"; a release ranks above any
// pre-release of the same version.
int comparePrerelease(std::string_view x, std::string_view y) {
  if (x == y) return 0;
  if (x.empty()) return 1;
  if (y.empty()) return -1;
  x.remove_prefix(1);
  y.remove_prefix(1);
  while (!x.empty() && !y.empty()) {
    const size_t ex = x.find('.');
    const size_t ey = y.find('.');
    std::string_view dx = x.substr(0, ex);
    std::string_view dy = y.substr(0, ey);
    if (dx != dy) {
      const bool nx = isNumeric(dx);
      const bool ny = isNumeric(dy);
      if (nx != ny) return nx ? -1 : 1;
      return nx ? compareNumber(dx, dy) : compareText(dx, dy);
    }
    x = ex == std::string_view::npos ? std::string_view() : x.substr(ex + 1);
    y = ey == std::string_view::npos ? std::string_view() : y.substr(ey + 1);
  }
  // Equal so far: the one with more identifiers ranks higher.
  return x.empty() ? -1 : 1;
}

}  // namespace

bool semverValid(std::string_view v) { return parse(v).has_value(); }

int semverCompare(std::string_view a, std::string_view b) {
  auto pa = parse(a);
  auto pb = parse(b);
  if (!pa || !pb) {
    if (!pa && !pb) return 0;
    return pa ? 1 : -1;
  }
  if (int c = compareNumber(pa->major, pb->major)) return c;
  if (int c = compareNumber(pa->minor, pb->minor)) return c;
  if (int c = compareNumber(pa->patch, pb->patch)) return c;
  return comparePrerelease(pa->prerelease, pb->prerelease);
}

std::string normalizeVersion(std::string_view v) {
  std::string t = text::TrimSpace(v);
  if (t.empty() || t == "dev") return "";
  if (t[0] != 'v') t.insert(t.begin(), 'v');
  return semverValid(t) ? t : "";
}

bool versionLess(std::string_view a, std::string_view b) {
  const std::string na = normalizeVersion(a);
  const std::string nb = normalizeVersion(b);
  return !na.empty() && !nb.empty() && semverCompare(na, nb) < 0;
}

}  // namespace velmora::update
