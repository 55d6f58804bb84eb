#pragma once
// OAuth settings of one invocation and the exchange with the identity
// provider's token endpoint, shared by the refresh grant and the login.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/auth/credentials.hpp"
#include "internal/config/config.hpp"
#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "internal/http/url.hpp"
#include "internal/json/json.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::auth {

struct OAuthConfig {
  std::string AuthorizationURL;
  std::string TokenURL;
  std::string ClientID;
  std::vector<std::string> Scopes;
  std::string RedirectURI;
  std::map<std::string, std::string> ExtraParams;
};

struct TokenResponse {
  std::string AccessToken;
  std::string RefreshToken;
  int64_t ExpiresIn = 0;
  std::string TokenType;
  std::string Scope;
  std::string Error;
  std::string ErrorDescription;
  std::optional<json::Value> Detail;  // absent or null: none
};

// Bounds of the token exchange: the whole request, the reply read, and the
// part of a reply pasted into an error message.
inline constexpr std::chrono::seconds kTokenTimeout{30};
inline constexpr int64_t kMaxTokenReplyBytes = 1 << 20;
inline constexpr std::size_t kMaxErrorDetailBytes = text::kMaxDetailBytes;

errs::Result<OAuthConfig> LoadOAuthConfig(const config::Config& cfg);
errs::Result<http::URL> parseLoopbackRedirectURI(std::string_view raw);

// Leaves a field empty when its value has the wrong type, like the usual decoder.
TokenResponse decodeTokenResponse(std::string_view body);

// The settings of a client for the token endpoint: the token time-out and
// reply cap, and no redirects followed.
http::ClientOptions TokenClientOptions();

// Posts a form to the token endpoint. transport may be null: a client with
// TokenClientOptions is used. A redirect is refused (transports that follow
// one are not to be given here), and so are tokens that are not visible ASCII.
errs::Result<TokenResponse> postTokenForm(const std::string& tokenURL, const http::Values& form,
                                          http::RoundTripper* transport);
errs::Result<Credentials> postOAuthRefresh(const std::string& refreshToken, http::RoundTripper* transport,
                                           const OAuthConfig& oc);
Credentials credentialsFromToken(const std::string& previousRefreshToken, const TokenResponse& resp,
                                 std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
std::string oauthErrorDetail(std::string_view body, const TokenResponse& resp);

}  // namespace velmora::auth
