#pragma once
// The resolved settings of one invocation, built afresh by every Load.
#include <string>
#include <string_view>

#include "internal/env/env.hpp"
#include "internal/errs/errs.hpp"

namespace velmora::config {

struct Config {
  std::string APIURL;
  std::string ConfigPath;
  std::string CredentialsPath;
  std::string WorkspaceID;
  std::string OAuthAuthorizationURL;
  std::string OAuthTokenURL;
  std::string OAuthClientID;
  std::string OAuthScopes;
  std::string OAuthRedirectURI;
  std::string OAuthAudience;
};

struct OAuthDefaults {
  std::string AuthorizationURL;
  std::string TokenURL;
  std::string ClientID;
  std::string Audience;
};

inline constexpr std::string_view kDefaultScopes = "email profile offline_access user:org:read";
inline constexpr std::string_view kDefaultRedirectURI = "http://localhost:8765/callback";

// Errors are plain platform or decoding errors, never errs::Error records.
errs::Result<Config> Load(const env::Env& env);

// The workspace id of the file at path ("" when there is none); the file must
// be a regular file of at most fileutil::kMaxSettingsFileBytes.
errs::Result<std::string> LoadUserConfig(const std::string& path);
errs::Err SaveUserConfig(const std::string& path, std::string_view workspaceID);
errs::Err SetWorkspaceID(Config& cfg, std::string_view workspaceID);
errs::Err ClearWorkspaceID(Config& cfg);

bool isDevAPIURL(std::string_view apiURL);
std::string defaultCredentialsPath(std::string_view home, std::string_view apiURL);
bool buildConfigIsLocked();
bool truthy(std::string_view value);  // "1", "on", "yes", "true", trimmed, any case
std::string endpointEnvOr(const env::Env& env, std::string_view name, std::string_view fallback);
std::string envOr(const env::Env& env, std::string_view name, std::string_view fallback);
std::string defaultAPIURL();
OAuthDefaults oauthDefaultsForAPIURL(std::string_view apiURL);

// The user configuration file's bytes for a workspace id (already trimmed).
std::string encodeUserConfig(std::string_view workspaceID);


}  // namespace velmora::config
