/*
 * Adds the `website status` command, which reports one website's deploy state. The id reaches
 * runWebsiteStatus through withWebsiteID, already checked as a UUID, and callWebsites sends the
 * request. printWebsiteReply then prints the reply as a single table row, or as the service's
 * record with --json.
 */
#include "internal/cmd/website/website.hpp"

namespace velmora::cmd {

errs::Err runWebsiteStatus(Context& ctx, const std::string& id) {
  auto reply = callWebsites(ctx, [&](const sdk::WebsitesResource& w) { return w.Status(ctx.http, id); });
  if (!reply) return reply.error();
  const auto& r = *reply;
  // Headings and cells pair up by position, so a new column needs both at the same place.
  return printWebsiteReply(ctx, r, {{"Status"}, {"URL"}, {"On Feed"}, {"Listing"}, {"In Contest"}, {"Error"}},
                           {{cell(r.Production.Status), cell(r.Production.Url), checkCell(r.ListedInCommunity),
                             cell(r.MarketplaceUrl), checkCell(r.SubmittedToContest), cell(r.Production.Error)}});
}

void addWebsiteStatus(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "status <website_id>",
      .Short = "Show a website's deploy status and live URLs",
      .Example = "  velmora website status <website_id>",
      .Args = cli::MaximumNArgs(1),
      .Run = withWebsiteID(ctx, [&ctx](cli::Command&, const std::string& id) { return runWebsiteStatus(ctx, id); }),
  });
}

}  // namespace velmora::cmd
