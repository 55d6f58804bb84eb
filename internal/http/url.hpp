#pragma once
// URLs with the semantics the callers rely on: parsing and printing that keep
// the escaping a caller chose (a "%2F" inside a segment stays one segment),
// RFC 3986 reference resolution, and the query/path escaping rules of the
// service's request builders.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"

namespace velmora::http {

// A URL failed to parse; text is `parse "<url>": <detail>`.
class URLError : public errs::ErrorBase {
 public:
  URLError(std::string op, std::string url, std::string detail)
      : Op(std::move(op)), URL(std::move(url)), Detail(std::move(detail)) {}
  std::string text() const override;

  std::string Op;
  std::string URL;
  std::string Detail;
};

struct Userinfo {
  std::string Username;
  std::string Password;
  bool PasswordSet = false;
  // username[:password], escaped.
  std::string String() const;
};

// A parsed URL (strictly a URI reference):
//   [scheme:][//[userinfo@]host][/]path[?query][#fragment]
// Path and Fragment are decoded; RawPath/RawFragment keep the original
// escaping when it differs from the default one.
struct URL {
  std::string Scheme;  // lower case
  std::string Opaque;  // scheme:opaque (no "//" and no leading "/")
  std::optional<Userinfo> User;
  std::string Host;  // host or host:port, IPv6 in brackets
  std::string Path;
  std::string RawPath;
  bool OmitHost = false;    // "scheme:/path": no authority at all
  bool ForceQuery = false;  // a "?" with nothing after it
  std::string RawQuery;     // without the "?"
  std::string Fragment;
  std::string RawFragment;

  std::string String() const;
  // String with any password replaced by "xxxxx".
  std::string Redacted() const;
  // The path as it goes on the wire: RawPath when it encodes Path, else Path escaped.
  std::string EscapedPath() const;
  std::string EscapedFragment() const;
  // Path and query as sent in a request line ("/" for an empty path).
  std::string RequestURI() const;
  std::string Hostname() const;  // without port and brackets
  std::string Port() const;      // empty when none
  bool IsAbs() const { return !Scheme.empty(); }
  // Resolves ref against this URL as a base (RFC 3986 section 5.2).
  URL ResolveReference(const URL& ref) const;
  // Parses ref and resolves it against this URL.
  errs::Result<URL> Parse(std::string_view ref) const;

  // Sets Path and RawPath from an escaped path; fails on a bad escape.
  errs::Err SetPath(std::string_view escaped);
};

errs::Result<URL> Parse(std::string_view raw);

// Query parameters, keys kept sorted by their bytes.
class Values {
 public:
  std::string Get(const std::string& key) const;  // first value or ""
  void Set(const std::string& key, std::string value);
  void Add(const std::string& key, std::string value);
  void Del(const std::string& key);
  bool Has(const std::string& key) const;
  bool empty() const { return map_.empty(); }
  const std::map<std::string, std::vector<std::string>>& map() const { return map_; }
  // "k=v&k2=v2", sorted by key, values in insertion order, query-escaped.
  std::string Encode() const;

 private:
  std::map<std::string, std::vector<std::string>> map_;
};

// Parses a query; keeps every valid pair and reports the first bad one.
struct ParsedQuery {
  Values values;
  errs::Err err;
};
ParsedQuery ParseQuery(std::string_view query);
Values Query(const URL& u);  // ParseQuery(u.RawQuery).values

// Query component: letters, digits and "-._~" stay, space becomes "+", the
// rest %XX (upper-case hex).
std::string QueryEscape(std::string_view s);
errs::Result<std::string> QueryUnescape(std::string_view s);
// One path segment: also keeps "$&+:=@"; escapes "/", "?", ";", ",", space...
std::string PathEscape(std::string_view s);
errs::Result<std::string> PathUnescape(std::string_view s);
// PathEscape that also writes "." and ".." as %2E forms, so a value can never
// act as a dot segment when the path is resolved.
std::string PathSegment(std::string_view s);

// scheme://host[:port] of an absolute URL with the default port made explicit,
// used to tell whether a redirect leaves the origin.
std::string Origin(const URL& u);
// localhost, 127.0.0.0/8 or ::1 (the host part of Host, without port).
bool IsLoopbackHost(std::string_view hostname);
// Whether a bearer token may be sent to u: over https, or over plain http
// only to this machine. Every client that sends a token asks this.
bool MayCarryToken(const URL& u);
// The URL without userinfo, query and fragment, for messages: presigned
// addresses carry credentials in their query.
std::string WithoutQuery(const URL& u);
std::string WithoutQuery(std::string_view raw);

}  // namespace velmora::http
