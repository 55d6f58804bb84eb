/*
 * Adds the auth group and leaves its three subcommands to a deferred callback, which holds ctx by
 * reference, so ctx must still exist when it runs.
 */
#include "internal/cmd/auth/auth.hpp"

namespace velmora::cmd {

void addAuth(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "auth",
      .Short = "Login, logout, token",
      .Long = "Authenticate with Velmora using OAuth 2.0 PKCE and manage the local credentials file.",
      .Example = "  velmora auth login\n  velmora auth token\n  velmora auth logout",
  }).Defer([&ctx](cli::Command& group) {
    addAuthLogin(group, ctx);
    addAuthLogout(group, ctx);
    addAuthToken(group, ctx);
  });
}

}  // namespace velmora::cmd
