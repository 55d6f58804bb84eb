/*
 * Fetches the website categories through callWebsites and hands printWebsiteReply both the reply
 * and the table rows built from it, one row per category in the service's order.
 */
#include "internal/cmd/website/website.hpp"

namespace velmora::cmd {

errs::Err runWebsiteCategories(Context& ctx) {
  auto reply = callWebsites(ctx, [&](const sdk::WebsitesResource& w) { return w.ListCategories(ctx.http); });
  if (!reply) return reply.error();
  std::vector<render::Row> rows;
  // A reply without a category list counts as an empty one and yields no rows.
  for (const auto& c : reply->Categories.value_or(std::vector<sdk::api::WebsiteCategory>{})) {
    rows.push_back({c.Slug, c.Label, cell(c.Description)});
  }
  return printWebsiteReply(ctx, *reply, {{"Slug"}, {"Label"}, {"Description"}}, rows);
}

void addWebsiteCategories(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "categories",
      .Short = "List the content categories a website can be filed under",
      .Example = "  velmora website categories",
      .Args = cli::NoArgs(),
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runWebsiteCategories(ctx); },
  });
}

}  // namespace velmora::cmd
