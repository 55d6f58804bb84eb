#pragma once
// Browser login: the OAuth 2.0 authorization-code flow with PKCE (S256) over
// a loopback redirect. The browser is handed a private local page that
// forwards to the identity provider; the code comes back to a small server
// on the redirect URI's port and is exchanged at the token endpoint.
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "internal/auth/callback_server.hpp"
#include "internal/auth/oauth.hpp"
#include "internal/config/config.hpp"
#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"

namespace velmora::auth {

inline constexpr std::chrono::minutes kCallbackWait{5};

// One login.
struct OAuthFlow {
  config::Config Config;
  std::shared_ptr<http::RoundTripper> HTTPClient;  // the code exchange
  std::ostream* Out = nullptr;                     // progress lines
  std::function<errs::Err(const std::string& url)> OpenBrowser;
  int64_t Port = 0;  // the user's port; counts only when chosen (WithPort)

  // Seams for tests: the wait for the callback, the parent of the private
  // page directory ($TMPDIR; "": /tmp) and the ports of
  // the fallback.
  std::chrono::nanoseconds CallbackWait = kCallbackWait;
  std::string PageParentDir;
  std::span<const int> FallbackPorts = kCallbackPorts;

  bool portSet() const { return portSet_; }
  // The whole login; on success the credentials file holds the new record.
  errs::Err Run();

 private:
  friend OAuthFlow WithPort(OAuthFlow flow, int64_t port);
  bool portSet_ = false;
};

// A flow with a 30-second exchange client and the system browser opener.
OAuthFlow NewOAuthFlow(config::Config cfg, std::ostream& out);
// The user's port replaces the redirect URI's and turns the fallback off.
OAuthFlow WithPort(OAuthFlow flow, int64_t port);

// Starts the system's opener on url without waiting for it; the error is
// that of starting it.
errs::Err openBrowser(const std::string& url);

errs::Result<std::string> withRedirectPort(const std::string& redirectURI, int64_t port);
std::string callbackPath(const OAuthConfig& oc);

errs::Result<std::string> buildAuthorizeURL(const std::string& redirectURI, const std::string& verifier,
                                            const std::string& challenge, const std::string& state,
                                            const OAuthConfig& oc);

// The private forwarding page. Its directory goes when the page does, and
// also when a signal ends the process first: the page holds the login's
// state and PKCE challenge.
class SignInPage {
 public:
  SignInPage();
  SignInPage(SignInPage&& o) noexcept;
  SignInPage& operator=(SignInPage&& o) noexcept;
  ~SignInPage();

  const std::string& FileURL() const { return fileURL_; }
  const std::string& Dir() const;
  void Cleanup();

  struct Files;

 private:
  friend errs::Result<SignInPage> browserAuthPage(const std::string& authorizeURL, const std::string& parentDir);
  std::unique_ptr<Files> files_;
  std::string fileURL_;
};
std::string signInPageHTML(const std::string& authorizeURL);
// parentDir "": /tmp.
errs::Result<SignInPage> browserAuthPage(const std::string& authorizeURL, const std::string& parentDir = "");

errs::Result<TokenResponse> exchangeCode(const std::string& redirectURI, const std::string& code,
                                         const std::string& verifier, http::RoundTripper* transport,
                                         const OAuthConfig& oc);

}  // namespace velmora::auth
