/*
 * Deletes the stored credentials of the configuration that ctx.services loads; the confirmation is
 * printed only once the deletion has succeeded, otherwise its error is returned.
 */
#include "internal/auth/credentials.hpp"
#include "internal/cmd/auth/auth.hpp"

namespace velmora::cmd {

errs::Err runAuthLogout(Context& ctx) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return cfg.error();
  if (auto err = auth::Delete(*cfg)) return err;
  ctx.out << "Logged out.\n";
  return nullptr;
}

void addAuthLogout(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "logout",
      .Short = "Delete the locally stored access token",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runAuthLogout(ctx); },
  });
}

}  // namespace velmora::cmd
