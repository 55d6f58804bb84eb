/*
 * Prints the access token for the configuration from ctx.services, or returns the first error.
 */
#include "internal/auth/credentials.hpp"
#include "internal/cmd/auth/auth.hpp"

namespace velmora::cmd {

errs::Err runAuthToken(Context& ctx) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return cfg.error();
  // The transport's owner lives until this full expression ends, so the raw pointer holds for the
  // call.
  auto token = auth::AccessToken(*cfg, ctx.services->TokenTransport().get());
  if (!token) return token.error();
  ctx.out << *token << "\n";
  return nullptr;
}

void addAuthToken(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "token",
      .Short = "Print the current access token",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runAuthToken(ctx); },
  });
}

}  // namespace velmora::cmd
