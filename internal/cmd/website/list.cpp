#include "internal/cmd/website/website.hpp"

namespace velmora::cmd {

errs::Err runWebsiteList(Context& ctx) {
  auto reply = callWebsites(ctx, [&](const sdk::WebsitesResource& w) { return w.List(ctx.http); });
  if (!reply) return reply.error();
  std::vector<render::Row> rows;
  for (const auto& site : reply->Websites.value_or(std::vector<sdk::api::WebsiteListItem>{})) {
    rows.push_back({site.WebsiteId.String(), cell(site.Name), cell(site.Slug), cell(site.Url),
                    checkCell(site.ProductionDeployed)});
  }
  return printWebsiteReply(ctx, *reply, {{"Website ID"}, {"Name"}, {"Slug"}, {"URL"}, {"Prod"}}, rows);
}

void addWebsiteList(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "list",
      .Short = "List the websites you own",
      .Example = "  velmora website list",
      .Args = cli::NoArgs(),
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runWebsiteList(ctx); },
  });
}

}  // namespace velmora::cmd
