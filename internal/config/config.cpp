/*
 * Resolves the settings of one invocation from the environment, the user configuration file and
 * the build settings, and saves the workspace selection back to that file. Load settles the API
 * URL before the credentials path and the OAuth defaults, since both depend on whether it is a
 * development URL. Service and OAuth settings pass through endpointEnvOr, which a locked build
 * cuts off from the environment, while paths and the workspace id are read from it directly.
 */
#include "internal/config/config.hpp"

#include "internal/buildsettings/buildsettings.hpp"
#include "internal/fileutil/fileutil.hpp"
#include "internal/json/json.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::config {

namespace {

// Used when the build sets no default API URL.
constexpr std::string_view kBuiltinAPIURL = "https://api.velmora.invalid/qel";

}  // namespace

bool truthy(std::string_view value) {
  std::string v = text::ToLower(text::TrimSpaceView(value));
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

bool buildConfigIsLocked() { return truthy(buildsettings::ConfigLocked()); }

// A variable that is set but empty counts as unset and gives the fallback.
std::string envOr(const env::Env& env, std::string_view name, std::string_view fallback) {
  std::string v = env.Get(name);
  return v.empty() ? std::string(fallback) : v;
}

std::string endpointEnvOr(const env::Env& env, std::string_view name, std::string_view fallback) {
  if (buildConfigIsLocked()) return std::string(fallback);
  return envOr(env, name, fallback);
}

std::string defaultAPIURL() {
  std::string v = text::TrimSpace(buildsettings::DefaultAPIURL());
  return v.empty() ? std::string(kBuiltinAPIURL) : v;
}

// The markers form a comma-separated list, and one of them found anywhere in the URL, in any case,
// is enough. With the markers "dev., test", a URL containing "DEV." matches in the first round.
bool isDevAPIURL(std::string_view apiURL) {
  const std::string url = text::ToLower(apiURL);
  std::string_view markers = buildsettings::DevAPIMarkers();
  while (!markers.empty()) {
    auto comma = markers.find(',');
    std::string marker = text::ToLower(text::TrimSpaceView(markers.substr(0, comma)));
    // An empty marker, as left by a doubled comma, must be skipped: an empty string is found in
    // every URL.
    if (!marker.empty() && url.find(marker) != std::string::npos) return true;
    if (comma == std::string_view::npos) break;
    markers.remove_prefix(comma + 1);
  }
  return false;
}

OAuthDefaults oauthDefaultsForAPIURL(std::string_view apiURL) {
  if (isDevAPIURL(apiURL)) {
    std::string base = "https://" + std::string(buildsettings::DevIdentityProviderHost());
    return {base + "/oauth/authorize", base + "/oauth/token", "Kd4RwYp8ZsVn3QfJ", ""};
  }
  std::string base = "https://" + std::string(buildsettings::IdentityProviderHost());
  return {base + "/oauth/authorize", base + "/oauth/token", "Tq7mWz2LpXc9NbHd", ""};
}

std::string defaultCredentialsPath(std::string_view home, std::string_view apiURL) {
  return fileutil::Join(home, ".config/velmora", isDevAPIURL(apiURL) ? "dev-credentials.json" : "credentials.json");
}

errs::Result<Config> Load(const env::Env& env) {
  Config cfg;
  const std::string configEnv = env.Get("VELMORA_CONFIG_PATH");
  const std::string credsEnv = env.Get("VELMORA_CREDENTIALS_PATH");
  // The home directory matters only when at least one path has to be derived from it. With both
  // variables set, Load works without HOME.
  if (configEnv.empty() || credsEnv.empty()) {
    auto home = fileutil::HomeDir(env);
    if (!home) return errs::Fail(home.error());
  }
  if (configEnv.empty()) {
    // The result is dereferenced unchecked because the block above has already returned if the
    // home directory was needed and could not be found.
    cfg.ConfigPath = fileutil::Join(*fileutil::HomeDir(env), ".config/velmora/config.json");
  } else {
    cfg.ConfigPath = configEnv;
  }
  auto fileWorkspace = LoadUserConfig(cfg.ConfigPath);
  if (!fileWorkspace) return errs::Fail(fileWorkspace.error());

  cfg.APIURL = endpointEnvOr(env, "VELMORA_API_URL", defaultAPIURL());
  if (credsEnv.empty()) {
    auto home = fileutil::HomeDir(env);
    if (!home) return errs::Fail(home.error());
    cfg.CredentialsPath = defaultCredentialsPath(*home, cfg.APIURL);
  } else {
    cfg.CredentialsPath = credsEnv;
  }
  const std::string wsEnv = env.Get("VELMORA_WORKSPACE_ID");
  // An id from the environment wins and is used verbatim, spaces included. The one from the file
  // arrives trimmed.
  cfg.WorkspaceID = wsEnv.empty() ? *fileWorkspace : wsEnv;

  OAuthDefaults d = oauthDefaultsForAPIURL(cfg.APIURL);
  cfg.OAuthAuthorizationURL = endpointEnvOr(env, "VELMORA_OAUTH_AUTHORIZATION_URL", d.AuthorizationURL);
  cfg.OAuthTokenURL = endpointEnvOr(env, "VELMORA_OAUTH_TOKEN_URL", d.TokenURL);
  cfg.OAuthClientID = endpointEnvOr(env, "VELMORA_OAUTH_CLIENT_ID", d.ClientID);
  cfg.OAuthScopes = endpointEnvOr(env, "VELMORA_OAUTH_SCOPES", kDefaultScopes);
  cfg.OAuthRedirectURI = endpointEnvOr(env, "VELMORA_OAUTH_REDIRECT_URI", kDefaultRedirectURI);
  cfg.OAuthAudience = endpointEnvOr(env, "VELMORA_OAUTH_AUDIENCE", d.Audience);
  return cfg;
}

namespace {
struct UserConfig {
  std::string WorkspaceID;

  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    // A file holding just null is read like an empty object, with no selection. Other non-object
    // values are a type mismatch.
    if (v.isNull()) return nullptr;
    if (!v.isObject()) return c.mismatch(v, "config.UserConfig");
    if (const json::Value* ws = json::Find(v, "workspace_id")) {
      auto scope = c.field("workspace_id");
      return json::Decode(c, *ws, WorkspaceID);
    }
    return nullptr;
  }
};
}  // namespace

errs::Result<std::string> LoadUserConfig(const std::string& path) {
  auto data = fileutil::ReadRegularFile(path, fileutil::kMaxSettingsFileBytes);
  if (!data) {
    // A missing file is the normal state before the first save and means no selection. Every other
    // read failure is reported.
    if (fileutil::IsNotExist(data.error())) return std::string();
    return errs::Fail(data.error());
  }
  auto uc = json::Unmarshal<UserConfig>(*data);
  if (!uc) return errs::Fail(uc.error());
  return text::TrimSpace(uc->WorkspaceID);
}

std::string encodeUserConfig(std::string_view workspaceID) {
  // No selection is written as an empty object, which LoadUserConfig reads back as an empty id.
  if (workspaceID.empty()) return "{}\n";
  json::Writer w(json::File());
  w.beginObject();
  w.key("workspace_id");
  w.string(workspaceID);
  w.endObject();
  return w.take() + "\n";
}

errs::Err SaveUserConfig(const std::string& path, std::string_view workspaceID) {
  const std::string data = encodeUserConfig(text::TrimSpace(workspaceID));
  auto failure = fileutil::WriteFileAtomic(path, data, "config.");
  return failure ? failure.err : nullptr;
}

errs::Err SetWorkspaceID(Config& cfg, std::string_view workspaceID) {
  // A damaged file is never overwritten.
  if (auto existing = LoadUserConfig(cfg.ConfigPath); !existing) return existing.error();
  // The id in memory changes only after the save has succeeded, so a failed write leaves cfg as it
  // was.
  if (auto err = SaveUserConfig(cfg.ConfigPath, workspaceID)) return err;
  cfg.WorkspaceID = text::TrimSpace(workspaceID);
  return nullptr;
}

// Clearing saves an empty id, so it shares the check for a damaged file and leaves a file
// containing {} instead of deleting it.
errs::Err ClearWorkspaceID(Config& cfg) { return SetWorkspaceID(cfg, ""); }

}  // namespace velmora::config
