/*
 * Attaches the login command to a given auth group and runs the OAuth flow on the configuration
 * read by config::Load.
 */
#include "internal/auth/credentials.hpp"
#include "internal/auth/login.hpp"
#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/config/config.hpp"

namespace velmora::cmd {

namespace {

errs::Err runAuthLogin(cli::Command& cmd, Context& ctx) {
  auto cfg = config::Load();
  if (!cfg) return cfg.error();
  // Signed out from here on, even when the login fails.
  (void)auth::Delete(*cfg);
  auto flow = auth::NewOAuthFlow(*cfg, ctx.out);
  // The value alone cannot separate an omitted port from `--port 0`, since both read 0; Changed
  // can, and without the flag the flow keeps its own port choice.
  if (cmd.Changed("port")) flow = auth::WithPort(std::move(flow), cmd.Flags().Lookup("port")->IntValue());
  return flow.Run();
}

}  // namespace

void RegisterAuthLogin(cli::Command& authGroup, Context& ctx) {
  auto& login = authGroup.AddCommand({
      .Use = "login",
      .Short = "Start browser-based OAuth login",
      .Run = [&ctx](cli::Command& cmd, const std::vector<std::string>&) { return runAuthLogin(cmd, ctx); },
  });
  login.Flags().Int("port", 0, "Loopback callback port; omit for default port with auto-fallback");
}

}  // namespace velmora::cmd
