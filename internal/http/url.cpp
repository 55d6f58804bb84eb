/*
 * Turns URL text into its parts and back, resolves references against a base, and handles query
 * strings and a few checks built on them. Parsing peels the text from the outside in: fragment,
 * scheme, query, authority, and whatever is left becomes the path. Decoded parts sit beside the
 * escaped spelling they came from, which is kept where default escaping would not reproduce it.
 * Escaping and decoding go through one pair of helpers steered by the part of the URL in hand.
 * Printing adds small guards so that a path does not read back as a host or a scheme.
 */
#include "internal/http/url.hpp"

#include <algorithm>
#include <cstdint>

#include "internal/text/quote.hpp"

namespace velmora::http {

namespace {

// The part of a URL a string belongs to. The same byte can be literal in one part and escaped in
// another: "?" is plain in a Fragment but not in a Path, "/" is plain in a Path but not in a
// PathSegment.
enum class Mode { Path, PathSegment, Host, Zone, UserPassword, QueryComponent, Fragment };

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool isAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHex(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Needs a byte that isHex accepts and does not check for it; unescape tests both digits in its
// first pass before relying on the result.
unsigned char unhex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Works by exclusion: whatever no branch lets through is escaped. That covers "%", space, control
// bytes and all bytes from 0x80 up, in each mode. Host and Zone first try their own literal set
// and then share the rest, where "/" and "?" end up escaped.
bool shouldEscape(unsigned char c, Mode mode) {
  if (isAlnum(c)) return false;
  if (mode == Mode::Host || mode == Mode::Zone) {
    // sub-delims of a reg-name, ":" of the port, brackets of an IPv6 literal,
    // and the few characters a host may hold that %-escaping cannot express.
    switch (c) {
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '[': case ']': case '<': case '>': case '"':
        return false;
      default:
        break;
    }
  }
  switch (c) {
    case '-': case '_': case '.': case '~':
      return false;
    case '$': case '&': case '+': case ',': case '/': case ':': case ';': case '=': case '?': case '@':
      switch (mode) {
        // The parser cuts the query at the first "?", so a literal one would end the path early.
        case Mode::Path:
          return c == '?';
        // Here the string is one segment, so a "/" inside it is data: "a/b" must come out as
        // "a%2Fb".
        case Mode::PathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        // These would end the authority or move the split between name, password and host.
        case Mode::UserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::QueryComponent:
          return true;
        case Mode::Fragment:
          return false;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (mode == Mode::Fragment) {
    switch (c) {
      case '!': case '(': case ')': case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

// "a b&c" becomes "a+b%26c" as a QueryComponent and "a%20b&c" as a Path. The loop variable is
// unsigned because a negative char would index outside kUpperHex for bytes from 0x80 up.
std::string escape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (c == ' ' && mode == Mode::QueryComponent) {
      out.push_back('+');
    } else if (shouldEscape(c, mode)) {
      out.push_back('%');
      out.push_back(kUpperHex[c >> 4]);
      out.push_back(kUpperHex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// Detail texts follow the usual wording so messages read the same as other
// clients' ("invalid URL escape \"%zz\"").
errs::Result<std::string> unescape(std::string_view s, Mode mode) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    if (c == '%') {
      // Two digits must follow. In "ab%4" the "%" is at 2 and the size is 4, so 2 + 2 >= 4 refuses
      // it before s[i + 2] is read; substr clips the quoted text to "%4".
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
        std::string_view bad = s.substr(i, 3);
        return errs::Fail(errs::Plain("invalid URL escape " + text::Quote(bad)));
      }
      // In a host, %-escapes may only stand for non-ASCII bytes (and %25 for
      // the zone separator).
      if (mode == Mode::Host && unhex(s[i + 1]) < 8 && s.substr(i, 3) != "%25") {
        return errs::Fail(errs::Plain("invalid URL escape " + text::Quote(s.substr(i, 3))));
      }
      if (mode == Mode::Zone) {
        unsigned char v = static_cast<unsigned char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2]));
        // A zone may spell with an escape what a host could hold literally, plus space and "%25":
        // "%41" passes, "%2F" does not.
        if (s.substr(i, 3) != "%25" && v != ' ' && shouldEscape(v, Mode::Host)) {
          return errs::Fail(errs::Plain("invalid URL escape " + text::Quote(s.substr(i, 3))));
        }
      }
      i += 3;
    } else {
      // Raw bytes from 0x80 up are let through as they are; only ASCII is held to the host's
      // character set.
      if ((mode == Mode::Host || mode == Mode::Zone) && c < 0x80 && shouldEscape(c, mode)) {
        return errs::Fail(
            errs::Plain("invalid character " + text::Quote(s.substr(i, 1)) + " in host name"));
      }
      ++i;
    }
  }
  // The second pass reads two bytes after each "%" without looking at the size, which holds only
  // because the first pass has refused incomplete escapes.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      out.push_back(static_cast<char>(unhex(s[i + 1]) << 4 | unhex(s[i + 2])));
      i += 2;
    } else if (c == '+' && mode == Mode::QueryComponent) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Whether s is a usable escaped form: no byte that would need escaping.
bool validEncoded(std::string_view s, Mode mode) {
  for (unsigned char c : s) {
    switch (c) {
      // These pass in whatever mode, although escape would rewrite some of them. That is how
      // "/a[1]" keeps its brackets instead of printing as "/a%5B1%5D". "%" passes unchecked here;
      // the callers run unescape afterwards.
      case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',':
      case ';': case '=': case ':': case '@': case '[': case ']': case '%':
        break;
      default:
        if (shouldEscape(c, mode)) return false;
    }
  }
  return true;
}

// Takes the port with its colon. Empty text and a lone ":" both pass, and the digits are tested as
// characters, not as a number.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The cast matters: where char is signed, bytes from 0x80 up are negative and would count as below
// 0x20.
bool hasCTLByte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7f;
  });
}

// rest is a view into the text given to getScheme, so that text must outlive the split. An empty
// scheme means none was found, and rest is then the whole input.
struct SchemeSplit {
  std::string scheme;
  std::string_view rest;
};

errs::Result<SchemeSplit> getScheme(std::string_view raw) {
  for (size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return SchemeSplit{"", raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return errs::Fail(errs::Plain("missing protocol scheme"));
      return SchemeSplit{std::string(raw.substr(0, i)), raw.substr(i + 1)};
    }
    return SchemeSplit{"", raw};
  }
  return SchemeSplit{"", raw};
}

// Returns the decoded host with its port and brackets still attached; splitHostPort takes them
// apart later. The port is checked on the raw text, before decoding.
errs::Result<std::string> parseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return errs::Fail(errs::Plain("missing ']' in host"));
    std::string_view colonPort = host.substr(close + 1);
    if (!validOptionalPort(colonPort)) {
      return errs::Fail(errs::Plain("invalid port " + text::Quote(colonPort) + " after host"));
    }
    // The zone needs other escape rules than the text around it, so three pieces are decoded
    // separately: "[fe80::1%25en0]:80" gives "[fe80::1", "%en0" and "]:80", joined again on
    // return.
    size_t zone = host.substr(0, close).find("%25");
    if (zone != std::string_view::npos) {
      auto h1 = unescape(host.substr(0, zone), Mode::Host);
      if (!h1) return errs::Fail(h1.error());
      auto h2 = unescape(host.substr(zone, close - zone), Mode::Zone);
      if (!h2) return errs::Fail(h2.error());
      auto h3 = unescape(host.substr(close), Mode::Host);
      if (!h3) return errs::Fail(h3.error());
      return *h1 + *h2 + *h3;
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colonPort = host.substr(colon);
    if (!validOptionalPort(colonPort)) {
      return errs::Fail(errs::Plain("invalid port " + text::Quote(colonPort) + " after host"));
    }
  }
  return unescape(host, Mode::Host);
}

// Runs on the still escaped text. "%" is admitted because unescape checks the digits afterwards,
// and "@" because the authority is split at its last one.
bool validUserinfo(std::string_view s) {
  for (unsigned char c : s) {
    if (isAlnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case ':': case '~': case '!': case '$': case '&': case '\'':
      case '(': case ')': case '*': case '+': case ',': case ';': case '=': case '%': case '@':
        continue;
      default:
        return false;
    }
  }
  return true;
}

// Returns nullptr on success. Host is stored before the userinfo is checked, so u may be half
// filled after an error and the caller has to discard it. With "a@b@h" the last "@" decides:
// userinfo "a@b", host "h".
errs::Err parseAuthority(std::string_view authority, URL& u) {
  size_t at = authority.rfind('@');
  auto host = parseHost(at == std::string_view::npos ? authority : authority.substr(at + 1));
  if (!host) return host.error();
  u.Host = *host;
  if (at == std::string_view::npos) return nullptr;
  std::string_view userinfo = authority.substr(0, at);
  if (!validUserinfo(userinfo)) return errs::Plain("net/url: invalid userinfo");
  Userinfo ui;
  // The first colon splits, before decoding, so "u:p:q" is name "u" with password "p:q", and an
  // escaped "%3A" can be part of the name.
  size_t colon = userinfo.find(':');
  auto name = unescape(userinfo.substr(0, colon), Mode::UserPassword);
  if (!name) return name.error();
  ui.Username = *name;
  if (colon != std::string_view::npos) {
    auto pass = unescape(userinfo.substr(colon + 1), Mode::UserPassword);
    if (!pass) return pass.error();
    ui.Password = *pass;
    // Tells "u:@h", an empty password, from "u@h", no password; the two print differently.
    ui.PasswordSet = true;
  }
  u.User = std::move(ui);
  return nullptr;
}

// Expects text with the fragment already removed. The order counts: the query goes before the
// authority and path are looked at, so slashes and colons in a query cannot be taken for theirs.
errs::Result<URL> parseNoFragment(std::string_view raw) {
  if (hasCTLByte(raw)) return errs::Fail(errs::Plain("net/url: invalid control character in URL"));
  URL u;
  if (raw == "*") {
    u.Path = "*";
    return u;
  }
  auto split = getScheme(raw);
  if (!split) return errs::Fail(split.error());
  u.Scheme = split->scheme;
  std::transform(u.Scheme.begin(), u.Scheme.end(), u.Scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view rest = split->rest;

  if (!rest.empty() && rest.back() == '?' && std::count(rest.begin(), rest.end(), '?') == 1) {
    u.ForceQuery = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.RawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (rest.empty() || rest[0] != '/') {
    if (!u.Scheme.empty()) {
      // A rootless path after a scheme is opaque (mailto:x).
      u.Opaque = std::string(rest);
      return u;
    }
    // "a:b/c" without a scheme would read back as one.
    std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) {
      return errs::Fail(errs::Plain("first path segment in URL cannot contain colon"));
    }
  }

  bool authority = rest.starts_with("//") && (!u.Scheme.empty() || !rest.starts_with("///"));
  if (authority) {
    std::string_view auth = rest.substr(2);
    rest = {};
    if (size_t slash = auth.find('/'); slash != std::string_view::npos) {
      rest = auth.substr(slash);
      auth = auth.substr(0, slash);
    }
    if (auto err = parseAuthority(auth, u)) return errs::Fail(err);
  } else if (!u.Scheme.empty() && rest.starts_with("/")) {
    u.OmitHost = true;
  }
  if (auto err = u.SetPath(rest)) return errs::Fail(err);
  return u;
}

// RFC 3986 section 5.2.4, step by step, on escaped paths (so "%2E%2E" is a
// name and not ""). Empty segments are kept: "/a//../b" is "/a/b" and
// "/../..//x" is "//x".
std::string removeDotSegments(std::string_view in) {
  std::string out;
  // Drops the last segment of the output and the "/" before it.
  auto dropLast = [&out] {
    // With no slash left the output becomes empty, so ".." cannot climb above the root: "/../a"
    // gives "/a".
    size_t slash = out.rfind('/');
    out.resize(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./")) {
      in.remove_prefix(2);
    } else if (in.starts_with("/./")) {
      // Takes two of the three bytes: the second "/" stays, because it begins the next segment.
      // The "/../" case below keeps its last byte for the same reason.
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      dropLast();
    } else if (in == "/..") {
      in = "/";
      dropLast();
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // A segment moves together with the slash before it, so the search skips that slash.
      // Starting at 0 would find it at once, move nothing and loop forever. "/a/../c" moves "/a",
      // drops it again at "/../" and then moves "/c".
      size_t end = in.find('/', in.starts_with('/') ? 1 : 0);
      if (end == std::string_view::npos) end = in.size();
      out.append(in.substr(0, end));
      in.remove_prefix(end);
    }
  }
  return out;
}

// RFC 3986 section 5.2.3: a relative path reference against the base's path.
std::string mergePaths(std::string_view base, std::string_view ref, bool baseHasAuthority) {
  if (baseHasAuthority && base.empty()) return "/" + std::string(ref);
  size_t slash = base.rfind('/');
  // Everything after the base's last slash is replaced: "/a/b" and "c" give "/a/c". Without a
  // slash nothing of the base is kept.
  return std::string(base.substr(0, slash == std::string_view::npos ? 0 : slash + 1)) + std::string(ref);
}

// A colon counts as the port's only when digits or nothing follow it. "[::1]:80" gives "::1" and
// "80"; in "[::1]" the last colon is followed by "1]", so the port is empty and just the brackets
// go.
std::pair<std::string, std::string> splitHostPort(std::string_view hostport) {
  std::string_view host = hostport;
  std::string_view port;
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos && validOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return {std::string(host), std::string(port)};
}


}  // namespace


std::string URLError::text() const { return Op + " " + text::Quote(URL) + ": " + Detail; }

std::string Userinfo::String() const {
  std::string s = escape(Username, Mode::UserPassword);
  if (PasswordSet) s += ":" + escape(Password, Mode::UserPassword);
  return s;
}

// RawPath is filled only when escaping the decoded path gives another spelling: "/a%2Fb" decodes
// to "/a/b", so the original is kept. A path that fails to decode leaves both fields as they were.
errs::Err URL::SetPath(std::string_view escaped) {
  auto path = unescape(escaped, Mode::Path);
  if (!path) return path.error();
  Path = *path;
  if (escape(Path, Mode::Path) == escaped) {
    RawPath.clear();
  } else {
    RawPath = std::string(escaped);
  }
  return nullptr;
}

// RawPath is only a hint. It is used while it still decodes to Path, so code that assigns Path
// alone gets the new path and not the stale spelling.
std::string URL::EscapedPath() const {
  if (!RawPath.empty() && validEncoded(RawPath, Mode::Path)) {
    auto p = unescape(RawPath, Mode::Path);
    if (p && *p == Path) return RawPath;
  }
  // Default escaping would turn the lone "*" into "%2A".
  if (Path == "*") return "*";
  return escape(Path, Mode::Path);
}

std::string URL::EscapedFragment() const {
  if (!RawFragment.empty() && validEncoded(RawFragment, Mode::Fragment)) {
    auto f = unescape(RawFragment, Mode::Fragment);
    if (f && *f == Fragment) return RawFragment;
  }
  return escape(Fragment, Mode::Fragment);
}

std::string URL::String() const {
  std::string buf;
  if (!Scheme.empty()) {
    buf += Scheme;
    buf.push_back(':');
  }
  if (!Opaque.empty()) {
    buf += Opaque;
  } else {
    std::string path = EscapedPath();
    const bool hasAuthority = !Host.empty() || User;
    // After a scheme, an empty authority goes before a path that begins with
    // "/" unless the URL was written without one ("scheme:/path"). A path
    // written without a leading "/" (a reference resolved against "scheme:"
    // alone, or one whose first slash is encoded) follows the scheme
    // directly: after "//" its first segment would read back as the host.
    const bool writeAuthority = hasAuthority || (!Scheme.empty() && !OmitHost && path.starts_with('/'));
    if (writeAuthority) {
      buf += "//";
      if (User) {
        buf += User->String();
        buf.push_back('@');
      }
      if (!Host.empty()) buf += escape(Host, Mode::Host);
    } else if (path.starts_with("//")) {
      // Nor may a path read back as an authority.
      buf += "%2F";
      // Only the first slash is replaced by its escape, so "//x" without an authority prints as
      // "%2F/x".
      path.erase(0, 1);
    }
    // Host "h" with path "a" would otherwise run together as "//ha".
    if (!path.empty() && path[0] != '/' && hasAuthority) buf.push_back('/');
    if (buf.empty()) {
      // "a:b" as a first relative segment would read back as a scheme.
      std::string_view seg = std::string_view(path).substr(0, path.find('/'));
      if (seg.find(':') != std::string_view::npos) buf += "./";
    }
    buf += path;
  }
  if (ForceQuery || !RawQuery.empty()) {
    buf.push_back('?');
    buf += RawQuery;
  }
  if (!Fragment.empty()) {
    buf.push_back('#');
    buf += EscapedFragment();
  }
  return buf;
}

// Changes a copy, so the real password stays in this object. The user name and the query are
// printed as they are.
std::string URL::Redacted() const {
  if (!User || !User->PasswordSet) return String();
  URL copy = *this;
  copy.User->Password = "xxxxx";
  return copy.String();
}

std::string URL::RequestURI() const {
  std::string result = Opaque;
  if (result.empty()) {
    result = EscapedPath();
    if (result.empty()) result = "/";
  } else if (result.starts_with("//")) {
    // Parse does not produce an opaque part that begins with "/", so this serves URLs whose fields
    // were set by hand; the scheme makes the result absolute.
    result = Scheme + ":" + result;
  }
  if (ForceQuery || !RawQuery.empty()) result += "?" + RawQuery;
  return result;
}

std::string URL::Hostname() const { return splitHostPort(Host).first; }
std::string URL::Port() const { return splitHostPort(Host).second; }

URL URL::ResolveReference(const URL& ref) const {
  URL url = ref;
  if (ref.Scheme.empty()) url.Scheme = Scheme;
  // Without an authority, a path that begins with "//" would read as one:
  // "/." in front keeps it a path.
  auto setPath = [&url](std::string path) {
    if (url.Host.empty() && !url.User && path.starts_with("//")) path = "/." + path;
    url.SetPath(path);
  };
  // A reference with its own scheme or authority takes no path, query or host from the base; only
  // its dot segments are resolved.
  if (!ref.Scheme.empty() || !ref.Host.empty() || ref.User) {
    setPath(removeDotSegments(ref.EscapedPath()));
    return url;
  }
  if (!ref.Opaque.empty()) {
    url.User.reset();
    url.Host.clear();
    url.Path.clear();
    return url;
  }
  // An empty reference or a bare "#f" keeps the base's query. A bare "?" does not, as ForceQuery
  // marks an empty query given on purpose.
  if (ref.Path.empty() && !ref.ForceQuery && ref.RawQuery.empty()) {
    url.RawQuery = RawQuery;
    if (ref.Fragment.empty()) {
      url.Fragment = Fragment;
      url.RawFragment = RawFragment;
    }
  }
  // An opaque base has no path to merge with: "mailto:x" and "#f" give "mailto:x#f".
  if (ref.Path.empty() && !Opaque.empty()) {
    url.Opaque = Opaque;
    url.User.reset();
    url.Host.clear();
    url.Path.clear();
    return url;
  }
  url.Host = Host;
  url.User = User;
  url.OmitHost = OmitHost;
  const std::string refPath = ref.EscapedPath();
  if (refPath.empty()) {
    // The base's path as it is: only paths of the reference are resolved.
    url.Path = Path;
    url.RawPath = RawPath;
  } else if (refPath.starts_with('/')) {
    setPath(removeDotSegments(refPath));
  } else {
    // Merging uses the escaped base path, so a "%2F" in it is not mistaken for a segment boundary.
    setPath(removeDotSegments(mergePaths(EscapedPath(), refPath, !Host.empty() || User.has_value())));
  }
  return url;
}

errs::Result<URL> URL::Parse(std::string_view ref) const {
  // The qualifier is needed: a plain Parse here would name this member function and call itself.
  auto r = http::Parse(ref);
  if (!r) return r;
  return ResolveReference(*r);
}

// The fragment is cut off first, so in "/a#b?c" the "?" belongs to the fragment and there is no
// query. Failures come back as a URLError carrying the text that was refused.
errs::Result<URL> Parse(std::string_view raw) {
  size_t hash = raw.find('#');
  std::string_view u = raw.substr(0, hash);
  auto url = parseNoFragment(u);
  if (!url) {
    return errs::Fail(std::make_shared<URLError>("parse", std::string(u), url.error()->text()));
  }
  if (hash == std::string_view::npos) return url;
  std::string_view frag = raw.substr(hash + 1);
  if (frag.empty()) return url;
  auto f = unescape(frag, Mode::Fragment);
  if (!f) return errs::Fail(std::make_shared<URLError>("parse", std::string(raw), f.error()->text()));
  url->Fragment = *f;
  // Same rule as in SetPath: the original spelling is kept only when default escaping would
  // differ.
  if (escape(*f, Mode::Fragment) == frag) {
    url->RawFragment.clear();
  } else {
    url->RawFragment = std::string(frag);
  }
  return url;
}

// A missing key and an empty first value both give ""; Has tells them apart.
std::string Values::Get(const std::string& key) const {
  auto it = map_.find(key);
  if (it == map_.end() || it->second.empty()) return "";
  return it->second.front();
}

// Set drops all earlier values of the key, while Add keeps them and appends.
void Values::Set(const std::string& key, std::string value) { map_[key] = {std::move(value)}; }
void Values::Add(const std::string& key, std::string value) { map_[key].push_back(std::move(value)); }
void Values::Del(const std::string& key) { map_.erase(key); }
bool Values::Has(const std::string& key) const { return map_.contains(key); }

std::string Values::Encode() const {
  std::string buf;
  for (const auto& [k, vs] : map_) {
    std::string key = QueryEscape(k);
    for (const auto& v : vs) {
      // Each written pair holds at least "=", so buf is empty only before the first one, even when
      // a key is empty.
      if (!buf.empty()) buf.push_back('&');
      buf += key;
      buf.push_back('=');
      buf += QueryEscape(v);
    }
  }
  return buf;
}

// A bad pair is skipped and parsing goes on; err keeps the first problem. "a=1&b;c&d" yields a as
// "1", d as "" and the semicolon error, so values may be usable although err is set.
ParsedQuery ParseQuery(std::string_view query) {
  ParsedQuery out;
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      if (!out.err) out.err = errs::Plain("invalid semicolon separator in query");
      continue;
    }
    if (pair.empty()) continue;
    // Only the first "=" splits, so "a=b=c" has the value "b=c".
    size_t eq = pair.find('=');
    auto key = QueryUnescape(pair.substr(0, eq));
    if (!key) {
      if (!out.err) out.err = key.error();
      continue;
    }
    auto value = QueryUnescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!value) {
      if (!out.err) out.err = value.error();
      continue;
    }
    out.values.Add(*key, std::move(*value));
  }
  return out;
}

// Drops the error, so pairs that could not be read are missing without notice. Use ParseQuery
// where that matters.
Values Query(const URL& u) { return ParseQuery(u.RawQuery).values; }

std::string QueryEscape(std::string_view s) { return escape(s, Mode::QueryComponent); }
errs::Result<std::string> QueryUnescape(std::string_view s) { return unescape(s, Mode::QueryComponent); }
std::string PathEscape(std::string_view s) { return escape(s, Mode::PathSegment); }
errs::Result<std::string> PathUnescape(std::string_view s) { return unescape(s, Mode::PathSegment); }

// PathEscape leaves dots alone, and a segment "." or ".." would be removed when the path is
// resolved. In escaped form it stays a name.
std::string PathSegment(std::string_view s) {
  if (s == ".") return "%2E";
  if (s == "..") return "%2E%2E";
  return PathEscape(s);
}

std::string Origin(const URL& u) {
  std::string host = u.Hostname();
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string port = u.Port();
  if (port.empty()) port = u.Scheme == "https" ? "443" : u.Scheme == "http" ? "80" : "";
  return u.Scheme + "://" + host + ":" + port;
}

bool IsLoopbackHost(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string h(host);
  std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (h == "localhost" || h == "::1" || h == "0:0:0:0:0:0:0:1") return true;
  // A dotted IPv4 address in 127.0.0.0/8.
  if (!h.starts_with("127.")) return false;
  int parts = 0;
  size_t i = 0;
  // "<=" lets a trailing dot give one more, empty part: "127.0.0.1." reaches i == size and is
  // refused, where "<" would stop at four parts and accept it.
  while (i <= h.size()) {
    size_t dot = h.find('.', i);
    std::string_view part = std::string_view(h).substr(i, dot == std::string::npos ? std::string::npos : dot - i);
    // Three digits at most also keeps v below 1000, so it cannot overflow.
    if (part.empty() || part.size() > 3) return false;
    int v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    if (v > 255) return false;
    ++parts;
    if (dot == std::string::npos) break;
    i = dot + 1;
  }
  // Short forms such as "127.1" do not count, nor do five parts.
  return parts == 4;
}

// Removes the userinfo and the fragment along with the query.
std::string WithoutQuery(const URL& u) {
  URL copy = u;
  copy.User.reset();
  copy.RawQuery.clear();
  copy.ForceQuery = false;
  copy.Fragment.clear();
  copy.RawFragment.clear();
  return copy.String();
}

std::string WithoutQuery(std::string_view raw) {
  auto u = Parse(raw);
  if (u) return WithoutQuery(*u);
  // Unparsable: cut at the first "?" or "#" so a signature never shows.
  return std::string(raw.substr(0, raw.find_first_of("?#")));
}

// Plain http is accepted only for a loopback host. The scheme is compared in lower case, which
// Parse ensures but a field set by hand may not. Hostname strips the port that IsLoopbackHost
// would stumble over.
bool MayCarryToken(const URL& u) {
  return u.Scheme == "https" || (u.Scheme == "http" && IsLoopbackHost(u.Hostname()));
}

}  // namespace velmora::http
