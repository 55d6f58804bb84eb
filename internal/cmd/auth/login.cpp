/*
 * Turns the parsed port flag into options, then builds and runs the OAuth login flow with the
 * transport and configuration that ctx.services supplies.
 */
#include "internal/auth/credentials.hpp"
#include "internal/auth/login.hpp"
#include "internal/cmd/auth/auth.hpp"

namespace velmora::cmd {

struct AuthLoginOptions {
  std::optional<int64_t> Port;  // set only when given
};

errs::Err runAuthLogin(Context& ctx, const AuthLoginOptions& opts) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return cfg.error();
  // Signed out from here on, even when the login fails.
  (void)auth::Delete(*cfg);
  auto flow = auth::NewOAuthFlow(*cfg, ctx.out);
  flow.HTTPClient = ctx.services->TokenTransport();
  flow.PageParentDir = ctx.Getenv("TMPDIR");
  if (opts.Port) flow = auth::WithPort(std::move(flow), *opts.Port);
  return flow.Run();
}

void addAuthLogin(cli::Command& group, Context& ctx) {
  // The flag writes through the raw pointer, while the closure's shared copy keeps the integer
  // alive after this function returns.
  auto port = std::make_shared<int64_t>(0);
  auto& login = group.AddCommand({
      .Use = "login",
      .Short = "Start browser-based OAuth login",
      .Run = [&ctx, port](cli::Command& cmd, const std::vector<std::string>&) {
        AuthLoginOptions opts;
        // Zero is also the default, so only Changed can tell an explicit `--port 0` from no flag.
        if (cmd.Changed("port")) opts.Port = *port;
        return runAuthLogin(ctx, opts);
      },
  });
  login.Flags().IntVar(port.get(), "port", 0, "Loopback callback port; omit for default port with auto-fallback");
}

}  // namespace velmora::cmd
