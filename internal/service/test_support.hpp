#pragma once
// What the service tests share: a command's output record, and a signed-in
// configuration.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "internal/auth/credentials.hpp"
#include "internal/config/config.hpp"
#include "internal/json/json.hpp"

namespace velmora::service::testing {

// Declares "id" and "n" only, so a reply's other keys are ignored.
struct Out {
  std::string id;
  int64_t n = 0;
  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (const auto* f = json::Find(v, "id")) {
      if (auto e = json::Decode(c, *f, id)) return e;
    }
    if (const auto* f = json::Find(v, "n")) return json::Decode(c, *f, n);
    return nullptr;
  }
};

// The service at apiURL, its token endpoint below authOrigin, and a stored
// token "tok-1" (refresh token "r-1") without an expiry.
inline config::Config SignedIn(const std::string& apiURL, const std::string& authOrigin,
                               const std::string& credentialsPath) {
  config::Config cfg;
  cfg.APIURL = apiURL;
  cfg.CredentialsPath = credentialsPath;
  cfg.OAuthAuthorizationURL = authOrigin + "/oauth/authorize";
  cfg.OAuthTokenURL = authOrigin + "/oauth/token";
  cfg.OAuthClientID = "client";
  cfg.OAuthRedirectURI = "http://localhost:8765/callback";
  EXPECT_EQ(auth::Save(cfg, {2, "tok-1", "r-1", 0, "", ""}), nullptr);
  return cfg;
}

}  // namespace velmora::service::testing
