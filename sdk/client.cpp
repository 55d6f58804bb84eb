/*
 * Builds the SDK client from its options and prepares the headers of its requests. New folds the
 * options into one Config, fills the gaps with defaults and gives the raw client an editor that
 * leads back to clientEditor. That editor adds the client's headers where the request has none,
 * then checks the URL, and only then fetches and sets the token. Editors makes the per-call
 * counterpart, which overwrites instead of filling gaps; both go through ApplyHeaders.
 */
#include "sdk/client.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "internal/buildsettings/buildsettings.hpp"
#include "internal/http/url.hpp"

namespace velmora::sdk {
namespace {

// The SDK's version as it is released: trimmed, one leading "v" dropped.
constexpr std::string_view kEmbeddedVersion = "v0.34.0\n";

// Narrows a view from both ends and copies once at the end; text of blanks alone gives an empty
// string.
std::string Trim(std::string_view s) {
  auto issp = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; };
  while (!s.empty() && issp(s.front())) s.remove_prefix(1);
  while (!s.empty() && issp(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string SDKVersion() {
  // Trimming comes first, so that the test for "v" sees the first real character: "v0.34.0\n"
  // becomes "v0.34.0", then "0.34.0".
  std::string v = Trim(kEmbeddedVersion);
  if (!v.empty() && v.front() == 'v') v.erase(0, 1);
  return v;
}

std::string RuntimeVersion() {
#if defined(__clang__)
  std::string_view name = "clang";
  std::string_view text = __clang_version__;
#else
  std::string_view name = "gcc";
  std::string_view text = __VERSION__;
#endif
  if (text.starts_with(name)) text.remove_prefix(name.size());
  // Keeps the text up to the first space, so a gcc version of "13.2.0 20230801" gives
  // "gcc/13.2.0".
  return std::string(name) + "/" + Trim(text.substr(0, text.find(' ')));
}

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// can hold.
bool TokenByte(unsigned char ch) {
  if (std::isalnum(ch)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(ch)) != std::string_view::npos;
}

std::shared_ptr<http::RoundTripper> SharedDefaultClient() {
  // Created on first use, once even when several threads arrive together; clients built without a
  // transport share it.
  static const std::shared_ptr<http::RoundTripper> client = std::make_shared<http::Client>();
  return client;
}

// Presigned uploads must not follow redirects: a libcurl client gets a twin
// with the same settings that does not; other transports (tests, decorators)
// are used as they are, and Upload refuses an answer from another address.
std::shared_ptr<http::RoundTripper> NoRedirectTwin(const std::shared_ptr<http::RoundTripper>& t) {
  // The cast gives null for another kind of transport, which is then returned unchanged.
  if (auto* c = dynamic_cast<http::Client*>(t.get())) {
    http::ClientOptions o = c->options();
    o.follow_redirects = false;
    return std::make_shared<http::Client>(std::move(o));
  }
  return t;
}

}  // namespace

std::string DefaultBaseURL() { return std::string(buildsettings::GatewayOrigin()) + "/qel"; }

const std::string& DefaultUserAgent() {
  static const std::string ua = "velmora-sdk/" + SDKVersion() + " " + RuntimeVersion();
  return ua;
}

std::string CanonicalHeaderKey(std::string_view name) {
  // One byte outside the token set leaves the whole name as it is: "bad name" has a space and is
  // not even partly recased.
  if (name.empty() || !std::all_of(name.begin(), name.end(), [](char ch) { return TokenByte(ch); })) {
    return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& ch : out) {
    ch = upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch)))
               : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The next letter is raised only after a hyphen, so "USER-AGENT" becomes "User-Agent".
    upper = ch == '-';
  }
  return out;
}

void ApplyHeaders(http::Headers& h, const std::map<std::string, std::string>& headers,
                  const std::string& idempotencyKey, bool onlyWhereAbsent) {
  for (const auto& [name, value] : headers) {
    // A header that is present but empty counts as absent here and is replaced.
    if (onlyWhereAbsent && !h.Get(name).empty()) continue;
    // Deleting before adding leaves one value instead of a second beside the old one.
    h.Del(name);
    h.Add(CanonicalHeaderKey(name), value);
  }
  if (idempotencyKey.empty()) return;
  if (onlyWhereAbsent && !h.Get("Idempotency-Key").empty()) return;
  h.Del("Idempotency-Key");
  h.Add("Idempotency-Key", idempotencyKey);
}

bool IsTerminalJobStatus(std::string_view status) {
  static constexpr std::array<std::string_view, 5> kTerminal = {"completed", "failed", "canceled", "nsfw",
                                                                 "ip_detected"};
  return std::find(kTerminal.begin(), kTerminal.end(), status) != kTerminal.end();
}

errs::Err Velmora::clientEditor(const http::Context& ctx, api::Request& req) const {
  // Runs before the token is set, so a default Authorization header gives way to the token below.
  ApplyHeaders(req.http.headers, headers_, idempotencyKey_, true);
  if (!apiKey_) return nullptr;
  // Refused before the token is even fetched: nothing is sent.
  auto u = http::Parse(req.http.url);
  // A URL that does not parse is refused like one that may not carry the token.
  if (!u || !http::MayCarryToken(*u)) {
    return errs::Wrap(errs::KindGeneric, "Failed to build request.",
                      errs::Plain("the access token is sent only over https (or http to a loopback host), not to " +
                                  http::WithoutQuery(req.http.url)));
  }
  auto key = apiKey_(ctx);
  // The key function's own error is passed on, so callers can still find it as the cause.
  if (!key) return key.error();
  req.http.headers.Del("Authorization");
  req.http.headers.Add("Authorization", "Bearer " + *key);
  return nullptr;
}

api::Editors Velmora::Editors(const std::vector<Option>& opts) const {
  if (opts.empty()) return {};
  detail::Config cfg;
  for (const auto& o : opts) o.apply(cfg);
  // Options such as a base URL set neither field, so they yield no editor.
  if (cfg.idempotencyKey.empty() && !cfg.headers) return {};
  auto headers = cfg.headers.value_or(std::map<std::string, std::string>{});
  auto key = cfg.idempotencyKey;
  return {[headers = std::move(headers), key = std::move(key)](const http::Context&, api::Request& req) -> errs::Err {
    ApplyHeaders(req.http.headers, headers, key, false);
    return nullptr;
  }};
}

errs::Result<std::shared_ptr<Velmora>> New(const std::vector<Option>& options) {
  detail::Config cfg;
  for (const auto& o : options) o.apply(cfg);
  std::string base = cfg.baseURL.empty() ? DefaultBaseURL() : cfg.baseURL;

  // The constructor is private, which rules out std::make_shared; New can call it as a friend.
  std::shared_ptr<Velmora> v(new Velmora());
  v->apiKey_ = cfg.apiKey;
  v->headers_ = cfg.headers.value_or(std::map<std::string, std::string>{});
  v->idempotencyKey_ = cfg.idempotencyKey;
  v->httpClient_ = cfg.httpClient ? cfg.httpClient : SharedDefaultClient();
  // Derived from the transport just chosen, so it must come after that line.
  v->uploadClient_ = NoRedirectTwin(v->httpClient_);
  if (!v->headers_.contains("User-Agent")) v->headers_["User-Agent"] = DefaultUserAgent();

  // The editor holds a plain pointer: the client owns Raw, and cannot move.
  const Velmora* self = v.get();
  auto raw = api::NewClient(base, {api::WithHTTPClient(v->httpClient_),
                                   api::WithRequestEditorFn([self](const http::Context& ctx, api::Request& req) {
                                     return self->clientEditor(ctx, req);
                                   })});
  if (!raw) return errs::Fail(raw.error());
  v->Raw = std::move(*raw);
  return v;
}

}  // namespace velmora::sdk
