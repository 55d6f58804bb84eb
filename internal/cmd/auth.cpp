/*
 * Registers the auth group with login, logout and token, and carries out the last two. Both load
 * the configuration first and hand its error back unchanged, then work on the stored credentials.
 * The closures keep a reference to the Context, so it must outlive the command tree.
 */
#include "internal/auth/credentials.hpp"
#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/config/config.hpp"

namespace velmora::cmd {

namespace {

errs::Err runAuthLogout(Context& ctx) {
  auto cfg = config::Load();
  if (!cfg) return cfg.error();
  if (auto err = auth::Delete(*cfg)) return err;
  ctx.out << "Logged out.\n";
  return nullptr;
}

// Writes nothing but the token and a newline to ctx.out, so the output can be captured as it is.
errs::Err runAuthToken(Context& ctx) {
  auto cfg = config::Load();
  if (!cfg) return cfg.error();
  auto token = auth::AccessToken(*cfg);
  if (!token) return token.error();
  ctx.out << *token << "\n";
  return nullptr;
}

}  // namespace

// Declared here instead of in a header; the signature must stay equal to the definition in
// auth_login.cpp.
void RegisterAuthLogin(cli::Command& authGroup, Context& ctx);

void RegisterAuth(cli::Command& root, Context& ctx) {
  auto& group = root.AddCommand({
      .Use = "auth",
      .Short = "Login, logout, token",
      .Long = "Authenticate with Velmora using OAuth 2.0 PKCE and manage the local credentials file.",
      .Example = "  velmora auth login\n  velmora auth token\n  velmora auth logout",
  });
  RegisterAuthLogin(group, ctx);  // `auth login` is attached first
  group.AddCommand({
      .Use = "logout",
      .Short = "Delete the locally stored access token",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runAuthLogout(ctx); },
  });
  group.AddCommand({
      .Use = "token",
      .Short = "Print the current access token",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runAuthToken(ctx); },
  });
}

}  // namespace velmora::cmd
