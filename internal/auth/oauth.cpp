/*
 * Reads the OAuth settings, talks to the token endpoint and turns its replies into stored
 * credentials. Each grant passes through postTokenForm, which checks the URL, sends the form and
 * sorts the reply into tokens or an error; credentialsFromToken then makes the record. Refresh
 * runs load, exchange and save under one credentials lock, so that processes sharing the file do
 * not spend the same refresh token twice. An expired session has its own error value, and Refresh
 * deletes the stored record on it.
 */
#include "internal/auth/oauth.hpp"

#include <limits>

#include "internal/text/terminal.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::auth {

namespace {


// Splits on runs of ASCII white space: " a  b " gives "a" and "b".
std::vector<std::string> splitFields(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < s.size()) {
    while (i < s.size() && space(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !space(s[j])) ++j;
    // After trailing white space both indexes stand at the end; the test keeps that from adding an
    // empty field.
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

errs::Err authErr(std::string msg) { return errs::New(errs::KindAuth, std::move(msg)); }

std::string shorten(std::string_view s) { return text::Shorten(s, kMaxErrorDetailBytes); }

// A token as the OAuth token syntax has it: visible ASCII only. Anything else
// could act on the terminal it is printed to or break the header it is sent in.
bool validToken(std::string_view token) {
  for (char c : token) {
    // The range leaves out space and DEL. Bytes from 0x80 up fail on either kind of char: negative
    // where it is signed, above 0x7e where it is not. An empty token passes, so callers that need
    // one must check for it themselves.
    if (c < 0x21 || c > 0x7e) return false;
  }
  return true;
}

// Other 3xx statuses, such as 304, are not listed and end in the general HTTP error.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Tokens, codes and verifiers travel in this exchange: never over plain
// http except to this machine.
errs::Err checkTokenURL(const http::URL& u) {
  if (http::MayCarryToken(u)) return nullptr;
  return errs::Plain("token URL must use https (http is allowed only for a loopback host)");
}

}  // namespace

errs::Result<http::URL> parseLoopbackRedirectURI(std::string_view raw) {
  auto u = http::Parse(raw);
  if (!u || u->Scheme != "http" || u->Host.empty()) {
    return errs::Fail(authErr("OAuth redirect URI must be an http loopback URL."));
  }
  const std::string host = u->Hostname();
  if (host != "127.0.0.1" && host != "localhost") {
    return errs::Fail(authErr("OAuth redirect URI must use 127.0.0.1 or localhost."));
  }
  if (u->Port().empty()) return errs::Fail(authErr("OAuth redirect URI must include a port."));
  if (u->Path.empty() || u->Path.front() != '/') return errs::Fail(authErr("OAuth redirect URI must include a path."));
  return *u;
}

// Values are trimmed first, so a blank setting counts as missing. Scopes and audience are
// optional. All missing names are gathered before failing, so the user can set them in one go.
errs::Result<OAuthConfig> LoadOAuthConfig(const config::Config& cfg) {
  OAuthConfig oc;
  oc.AuthorizationURL = text::TrimSpace(cfg.OAuthAuthorizationURL);
  oc.TokenURL = text::TrimSpace(cfg.OAuthTokenURL);
  oc.ClientID = text::TrimSpace(cfg.OAuthClientID);
  oc.Scopes = splitFields(cfg.OAuthScopes);
  oc.RedirectURI = text::TrimSpace(cfg.OAuthRedirectURI);
  if (std::string aud = text::TrimSpace(cfg.OAuthAudience); !aud.empty()) oc.ExtraParams["audience"] = aud;

  std::string missing;
  auto need = [&](const std::string& v, const char* name) {
    if (!v.empty()) return;
    if (!missing.empty()) missing += ", ";
    missing += name;
  };
  need(oc.AuthorizationURL, "VELMORA_OAUTH_AUTHORIZATION_URL");
  need(oc.TokenURL, "VELMORA_OAUTH_TOKEN_URL");
  need(oc.ClientID, "VELMORA_OAUTH_CLIENT_ID");
  need(oc.RedirectURI, "VELMORA_OAUTH_REDIRECT_URI");
  if (!missing.empty()) return errs::Fail(authErr("OAuth config missing: " + missing));
  // Only the verdict is used; the settings keep the URI as text.
  if (auto r = parseLoopbackRedirectURI(oc.RedirectURI); !r) return errs::Fail(r.error());
  return oc;
}

// A body that is not a JSON object gives an empty response, not an error; the caller then judges
// by status and the missing access token.
TokenResponse decodeTokenResponse(std::string_view body) {
  TokenResponse r;
  auto doc = json::Parse(body);
  if (!doc || !doc->isObject()) return r;
  auto text = [&](std::string_view key, std::string& out) {
    if (const json::Value* v = json::Find(*doc, key); v && v->isString()) out = v->str();
  };
  text("access_token", r.AccessToken);
  text("refresh_token", r.RefreshToken);
  text("token_type", r.TokenType);
  text("scope", r.Scope);
  text("error", r.Error);
  text("error_description", r.ErrorDescription);
  // A lifetime sent as a string, or one that does not fit, stays 0, which later means that no
  // expiry is recorded.
  if (const json::Value* v = json::Find(*doc, "expires_in"); v && v->isNumber()) {
    if (auto n = v->asInt64()) r.ExpiresIn = *n;
  }
  if (const json::Value* v = json::Find(*doc, "detail"); v && !v->isNull()) r.Detail = *v;
  return r;
}

// Takes the most specific text there is: description, error code, the detail value written as
// JSON, and last the raw body. Each is shortened, since it ends up in an error message.
std::string oauthErrorDetail(std::string_view body, const TokenResponse& resp) {
  if (!resp.ErrorDescription.empty()) return shorten(resp.ErrorDescription);
  if (!resp.Error.empty()) return shorten(resp.Error);
  if (!resp.Detail) return shorten(text::TrimSpace(body));
  json::Writer w(json::Body());
  w.value(*resp.Detail);
  return shorten(w.take());
}

http::ClientOptions TokenClientOptions() {
  http::ClientOptions opts;
  opts.timeout = kTokenTimeout;
  opts.max_response_bytes = kMaxTokenReplyBytes;
  // The form carries a code or a refresh token; a redirect could take it to
  // another host, or over plain http, after the URL was checked.
  opts.follow_redirects = false;
  return opts;
}

errs::Result<TokenResponse> postTokenForm(const std::string& tokenURL, const http::Values& form,
                                          http::RoundTripper* transport) {
  auto u = http::Parse(tokenURL);
  if (!u) return errs::Fail(errs::Wrap(errs::KindGeneric, "Failed to build token request.", u.error()));
  // Has to come before the request is sent: the form holds a code or a refresh token.
  if (auto err = checkTokenURL(*u)) {
    return errs::Fail(errs::Wrap(errs::KindGeneric, "Failed to build token request.", err));
  }
  http::Request req;
  req.method = "POST";
  req.url = tokenURL;
  req.body = form.Encode();
  req.headers.Add("Accept", "application/json");
  req.headers.Add("Content-Type", "application/x-www-form-urlencoded");

  // Owns the fallback client until the function returns; transport merely points into it.
  std::unique_ptr<http::Client> own;
  if (transport == nullptr) {
    own = std::make_unique<http::Client>(TokenClientOptions());
    transport = own.get();
  }
  auto resp = transport->RoundTrip(req, http::Context::Background());
  if (!resp) {
    return errs::Fail(
        errs::Wrap(errs::KindAPI, "Cannot reach token endpoint: " + resp.error()->text(), resp.error()));
  }
  TokenResponse tr;
  // Decoded before the status is looked at, because error replies carry their reason in the same
  // JSON.
  if (!resp->body.empty()) tr = decodeTokenResponse(resp->body);
  // Comes before the general status check: invalid_grant usually arrives with a 400 and would
  // otherwise read as a plain HTTP failure, and Refresh would keep a dead refresh token.
  if (resp->status == 401 || tr.Error == "invalid_grant") return errs::Fail(errs::ErrSessionExpired());
  if (isRedirect(resp->status)) {
    std::string to = http::WithoutQuery(resp->headers.Get("Location"));
    return errs::Fail(errs::New(errs::KindAPI, "Token request failed (HTTP " + std::to_string(resp->status) +
                                                   "): token requests are not redirected" +
                                                   (to.empty() ? "" : " (to " + shorten(to) + ")") + "."));
  }
  if (resp->status < 200 || resp->status > 299) {
    return errs::Fail(errs::New(errs::KindAPI, "Token request failed (HTTP " + std::to_string(resp->status) +
                                                   "): " + oauthErrorDetail(resp->body, tr)));
  }
  if (tr.AccessToken.empty()) {
    return errs::Fail(errs::New(errs::KindAPI, "Token response did not include access_token."));
  }
  // The refresh token may be absent, and as an empty string it passes; the access token was found
  // non-empty above.
  for (auto [name, token] : {std::pair{"access_token", &tr.AccessToken}, {"refresh_token", &tr.RefreshToken}}) {
    if (!validToken(*token)) {
      return errs::Fail(errs::New(errs::KindAPI, std::string("Token response has an invalid ") + name +
                                                     ": only visible ASCII characters are allowed."));
    }
  }
  return tr;
}

Credentials credentialsFromToken(const std::string& previousRefreshToken, const TokenResponse& resp,
                                 std::chrono::system_clock::time_point now) {
  Credentials c;
  c.AuthVersion = 2;
  c.AccessToken = resp.AccessToken;
  c.TokenType = resp.TokenType;
  c.Scope = resp.Scope;
  // A provider may leave the refresh token out when the old one stays valid; dropping it here
  // would force a new login at the next expiry.
  c.RefreshToken = resp.RefreshToken.empty() ? previousRefreshToken : resp.RefreshToken;
  if (resp.ExpiresIn > 0) {
    const int64_t nowSecs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Saturate: a huge lifetime must not wrap into an expired token.
    const int64_t maxSecs = std::numeric_limits<int64_t>::max();
    // Compares by subtraction, as the sum itself could overflow. At 1700000000 a lifetime of 3600
    // gives 1700003600; a lifetime near the maximum gives maxSecs.
    c.ExpiresAt = resp.ExpiresIn > maxSecs - nowSecs ? maxSecs : nowSecs + resp.ExpiresIn;
  }
  return c;
}

errs::Result<Credentials> postOAuthRefresh(const std::string& refreshToken, http::RoundTripper* transport,
                                           const OAuthConfig& oc) {
  http::Values form;
  form.Set("grant_type", "refresh_token");
  form.Set("client_id", oc.ClientID);
  form.Set("refresh_token", refreshToken);
  auto tr = postTokenForm(oc.TokenURL, form, transport);
  if (!tr) return errs::Fail(tr.error());
  return credentialsFromToken(refreshToken, *tr);
}

// With an empty staleAccessToken the token is renewed in any case. Otherwise it is compared with
// the stored one inside the lock, so a caller that waited while another renewed it gets the new
// record without a second exchange.
errs::Result<Credentials> Refresh(const config::Config& cfg, const std::string& staleAccessToken,
                                  http::RoundTripper* transport) {
  Credentials result;
  errs::Err err = WithLock(cfg, [&]() -> errs::Err {
    auto stored = Load(cfg);
    if (!stored) return stored.error();
    // Another process (or an earlier call) already replaced the token.
    if (!staleAccessToken.empty() && staleAccessToken != stored->AccessToken) {
      result = *stored;
      return nullptr;
    }
    if (stored->RefreshToken.empty()) {
      (void)deleteLocked(cfg);
      return errs::ErrSessionExpired();
    }
    auto oc = LoadOAuthConfig(cfg);
    if (!oc) return oc.error();
    // A null transport makes postTokenForm use a client with the token time-out.
    auto fresh = postOAuthRefresh(stored->RefreshToken, transport, *oc);
    if (!fresh) {
      // Only an expired session removes the record. After a network failure or a server error it
      // stays, so a later call can try again.
      if (errs::Is(fresh.error(), errs::ErrSessionExpired())) (void)deleteLocked(cfg);
      return fresh.error();
    }
    // The result is set only once the record is on disk, so a caller never gets tokens that failed
    // to be saved.
    if (auto e = Save(cfg, *fresh)) return e;
    result = *fresh;
    return nullptr;
  });
  if (err) return errs::Fail(err);
  return result;
}

}  // namespace velmora::auth
