/*
 * Fetches the balance for the selected workspace and prints it as one line of text, or as a JSON
 * record under --json. The registered Run callback calls runAccountStatus, which returns on a
 * client or request error before it writes anything.
 */
#include "internal/cmd/account/account.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {

errs::Err runAccountStatus(Context& ctx) {
  auto sdk = loadWorkspaceSDKClient(ctx);
  if (!sdk) return sdk.error();
  auto balance = sdk->client->Account.GetBalance(http::Context());
  if (!balance) return service::MapSDKError(balance.error());
  // The record is written from the reply itself, so a null email stays null here; the dash and the
  // terminal escaping belong to the text line only.
  if (ctx.json) return render::JSONTo(ctx.out, *balance);

  const std::string email = balance->Email && !balance->Email->empty() ? *balance->Email : std::string(render::kDash);
  // The line's own write error is not reported.
  ctx.out << text::TerminalText(email) << " " << render::kDash << " "
          << text::TerminalText(balance->SubscriptionPlanType.value) << " plan, "
          << render::formatCredits(static_cast<double>(balance->Credits)) << " credits\n";
  return nullptr;
}

void addAccountStatus(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "status",
      .Short = "Show account email, plan, and available credits",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runAccountStatus(ctx); },
  });
}

}  // namespace velmora::cmd
