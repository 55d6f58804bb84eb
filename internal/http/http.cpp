// Request and header checks, proxy choice and the error type; the libcurl
// part is in client.cpp.
#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "internal/http/http.hpp"
#include "internal/http/url.hpp"
#include "internal/text/quote.hpp"
#include "internal/text/ascii.hpp"

namespace velmora::http {

namespace {

// Strips spaces and tabs at both ends only; a blank string gives "".
std::string trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

bool isTokenChar(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  // strchr also finds the terminating NUL of its string, so a zero byte must be ruled out first.
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

std::string opName(std::string_view method) {
  // Besides supplying the default, this return keeps begin() + 1 below valid. Otherwise the first
  // character stays as given and the rest is lowered: "POST" becomes "Post".
  if (method.empty()) return "Get";
  std::string op(method);
  std::transform(op.begin() + 1, op.end(), op.begin() + 1, [](char c) { return text::AsciiLower(c); });
  return op;
}

// Whether host (lower case, no brackets) is matched by one NO_PROXY entry.
bool noProxyEntryMatches(std::string_view entry, const std::string& host, const std::string& port) {
  // Empty entries come from an unset list or from doubled commas, and must not exempt anything.
  if (entry.empty()) return false;
  if (entry == "*") return true;
  if (auto slash = entry.find('/'); slash != std::string_view::npos) {
    // CIDR, IPv4 or IPv6.
    std::string net(entry.substr(0, slash));
    int bits = 0;
    for (char c : entry.substr(slash + 1)) {
      if (c < '0' || c > '9') return false;
      bits = bits * 10 + (c - '0');
      // Checked after each digit, so a long run of digits cannot overflow the int.
      if (bits > 128) return false;
    }
    unsigned char a[16], b[16];
    int len = 0;
    // Network and host must parse in the same family; a host name, or an IPv4 host against an IPv6
    // network, does not match.
    if (inet_pton(AF_INET, net.c_str(), a) == 1 && inet_pton(AF_INET, host.c_str(), b) == 1) {
      len = 4;
    } else if (inet_pton(AF_INET6, net.c_str(), a) == 1 && inet_pton(AF_INET6, host.c_str(), b) == 1) {
      len = 16;
    } else {
      return false;
    }
    // Rejects prefixes such as /33 for IPv4, which would also make the loop read bytes that
    // inet_pton did not fill.
    if (bits > len * 8) return false;
    for (int i = 0; i < bits; ++i) {
      int bit = 7 - i % 8;
      if (((a[i / 8] >> bit) & 1) != ((b[i / 8] >> bit) & 1)) return false;
    }
    return true;
  }
  std::string ehost(entry);
  std::string eport;
  // host:port, [v6]:port, or a bare name / address.
  if (!ehost.empty() && ehost.front() == '[') {
    // "[::1]:8080" splits into host "::1" and port "8080"; the brackets go because host carries
    // none.
    auto close = ehost.find(']');
    if (close == std::string::npos) return false;
    if (close + 1 < ehost.size() && ehost[close + 1] == ':') eport = ehost.substr(close + 2);
    ehost = ehost.substr(1, close - 1);
  } else if (auto colon = ehost.rfind(':'); colon != std::string::npos && ehost.find(':') == colon) {
    // Reached only with exactly one colon. A bare IPv6 address such as "::1" has more and stays
    // whole.
    eport = ehost.substr(colon + 1);
    ehost = ehost.substr(0, colon);
  }
  // An entry without a port covers every port of the host.
  if (!eport.empty() && eport != port) return false;
  unsigned char buf[16];
  bool isIP = inet_pton(AF_INET, ehost.c_str(), buf) == 1 || inet_pton(AF_INET6, ehost.c_str(), buf) == 1;
  // Addresses must be equal as text; returning here keeps them out of the suffix rules for names.
  if (isIP) return ehost == host;
  // "*.example.com" becomes ".example.com", which matches "a.example.com" but not "example.com"
  // itself.
  if (ehost.starts_with("*.")) ehost.erase(0, 1);
  if (ehost.starts_with(".")) return host.ends_with(ehost);
  // "example.com" matches the name itself and its subdomains.
  return host == ehost || host.ends_with("." + ehost);
}

}  // namespace

void Headers::Add(std::string name, std::string value) { list_.push_back({std::move(name), std::move(value)}); }

// Leaves exactly one header of this name, compared without regard to case. The first match keeps
// its position and its spelling, later duplicates are removed, and a missing name is appended.
void Headers::Set(std::string_view name, std::string value) {
  auto it = std::find_if(list_.begin(), list_.end(), [&](const Header& h) { return EqualFold(h.name, name); });
  if (it == list_.end()) {
    list_.push_back({std::string(name), std::move(value)});
    return;
  }
  it->value = std::move(value);
  auto first = it - list_.begin();
  // The search starts one past the header just updated, otherwise that one would be removed too.
  auto rest = std::remove_if(list_.begin() + first + 1, list_.end(),
                             [&](const Header& h) { return EqualFold(h.name, name); });
  list_.erase(rest, list_.end());
}

void Headers::Del(std::string_view name) {
  std::erase_if(list_, [&](const Header& h) { return EqualFold(h.name, name); });
}

bool Headers::Has(std::string_view name) const { return Find(name).has_value(); }

// An absent header and one with an empty value both give ""; Has or Find tells them apart.
std::string Headers::Get(std::string_view name) const { return Find(name).value_or(""); }

std::optional<std::string> Headers::Find(std::string_view name) const {
  for (const auto& h : list_) {
    if (EqualFold(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// Returns every match in list order, so repeated headers keep their sequence.
std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& h : list_) {
    if (EqualFold(h.name, name)) out.push_back(h.value);
  }
  return out;
}

// The stored URL is the result of WithoutQuery, and text() quotes that one rather than the URL
// passed in.
TransportError::TransportError(FailureKind kind, std::string method, std::string url, std::string detail,
                               errs::Err cause)
    : kind(kind), op(opName(method)), url(WithoutQuery(url)), detail(std::move(detail)), cause(std::move(cause)) {}

// Hands out the body in pieces and returns 0 once it is used up: ten bytes read with n = 4 give 4,
// 4, 2, then 0. pos_ never passes the size, so the subtraction cannot wrap.
errs::Result<size_t> StringBodyReader::Read(char* buf, size_t n) {
  const size_t k = std::min(n, data_.size() - pos_);
  std::copy_n(data_.data() + pos_, k, buf);
  pos_ += k;
  return k;
}

std::string TransportError::text() const { return op + " " + text::Quote(url) + ": " + detail; }

bool ValidHeaderName(std::string_view name) {
  // all_of is true for an empty range, so the empty name needs its own check.
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); });
}

bool ValidHeaderValue(std::string_view value) {
  // Control characters other than horizontal tab would split or end the
  // header line (CR, LF) or cut it short (NUL).
  return std::none_of(value.begin(), value.end(), [](char ch) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control characters;
    // the cast lets them through.
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

// Returns null when the request may go out, otherwise the first problem found. Method and URL come
// before the headers, so a request with several faults reports just one.
errs::Err ValidateRequest(const Request& req) {
  auto fail = [&](FailureKind kind, std::string detail) {
    return std::make_shared<TransportError>(kind, req.method, req.url, std::move(detail));
  };
  // The method follows the same token rule as a header name, so an empty one or one with a space
  // fails.
  if (!ValidHeaderName(req.method)) {
    return fail(FailureKind::InvalidRequest, "net/http: invalid method " + text::Quote(req.method));
  }
  auto u = Parse(req.url);
  if (!u) {
    // Only Detail is taken from a URLError, as TransportError::text() already puts the operation
    // and URL in front.
    auto ue = errs::As<URLError>(u.error());
    return fail(FailureKind::InvalidRequest, ue ? ue->Detail : u.error()->text());
  }
  if (u->Scheme != "http" && u->Scheme != "https") {
    return fail(FailureKind::UnsupportedScheme, "unsupported protocol scheme " + text::Quote(u->Scheme));
  }
  if (u->Host.empty()) return fail(FailureKind::InvalidRequest, "http: no Host in request URL");
  for (const auto& h : req.headers) {
    if (!ValidHeaderName(h.name)) {
      return fail(FailureKind::InvalidRequest, "net/http: invalid header field name " + text::Quote(h.name));
    }
    if (!ValidHeaderValue(h.value)) {
      // The message names the header but leaves the rejected value out of the error text.
      return fail(FailureKind::InvalidRequest, "net/http: invalid header field value for " + text::Quote(h.name));
    }
  }
  return nullptr;
}

// nullopt means the redirect may be followed. Moving from http to https is allowed; only the
// opposite direction is refused.
std::optional<RedirectRefusal> CheckRedirect(const URL& from, const URL& to) {
  if (to.Scheme != "http" && to.Scheme != "https") {
    return RedirectRefusal{FailureKind::UnsupportedScheme, "unsupported protocol scheme " + text::Quote(to.Scheme)};
  }
  if (to.Host.empty()) return RedirectRefusal{FailureKind::RedirectRefused, "http: no Host in request URL"};
  // A downgrade would send the request, and what it carries, in clear text.
  if (from.Scheme == "https" && to.Scheme == "http") {
    return RedirectRefusal{FailureKind::RedirectRefused, "redirect from https to http refused"};
  }
  return std::nullopt;
}

// Returns the proxy to use, or "" for a direct connection. The upper-case variable wins, and one
// that is set but empty falls back to the lower-case name.
std::string ProxyFor(const std::string& scheme, const std::string& host, const std::string& port,
                     const env::Env& vars) {
  auto env = [&](const char* upper, const char* lowerName) -> std::string {
    std::string v = vars.Get(upper);
    return v.empty() ? vars.Get(lowerName) : v;
  };
  std::string proxy = scheme == "https" ? env("HTTPS_PROXY", "https_proxy") : env("HTTP_PROXY", "http_proxy");
  if (proxy.empty()) return "";
  std::string h = text::AsciiLower(host);
  // Loopback hosts go direct whatever NO_PROXY says, so this comes before the list is read.
  if (IsLoopbackHost(h)) return "";
  // Fills in the scheme's default port, so that the entry "example.com:443" also matches an https
  // URL that names no port.
  std::string p = port.empty() ? (scheme == "https" ? "443" : "80") : port;
  std::string noProxy = env("NO_PROXY", "no_proxy");
  size_t start = 0;
  // Equality is allowed because a trailing comma leaves start at the size, where substr still
  // gives an empty entry.
  while (start <= noProxy.size()) {
    size_t comma = noProxy.find(',', start);
    // On the last entry comma is npos; the count is then huge and substr cuts it to what remains.
    std::string entry = text::AsciiLower(trim(std::string_view(noProxy).substr(start, comma - start)));
    if (noProxyEntryMatches(entry, h, p)) return "";
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return proxy;
}

// Codes outside the table, such as 299, give an empty view, so callers must cope with a missing
// phrase.
std::string_view StatusText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

std::string TooLargeDetail(int64_t maxBytes) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  // Only exact multiples are shown in MiB, so the limit is never rounded: 5242880 gives "5 MiB",
  // while 1572864 stays "1572864 bytes". The lower bound keeps 0 from reading "0 MiB".
  const bool wholeMiB = maxBytes >= kMiB && maxBytes % kMiB == 0;
  return "response body larger than " +
         (wholeMiB ? std::to_string(maxBytes / kMiB) + " MiB" : std::to_string(maxBytes) + " bytes");
}

}  // namespace velmora::http
