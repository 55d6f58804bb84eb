/*
 * Lists the caller's websites through the shared listing code. runWebsiteList describes a record
 * as a table row, as a JSON item and as the JSON object round the items, then hands that view to
 * printListing along with a callback that fetches through callWebsites.
 */
#include "internal/cmd/shared/listing.hpp"
#include "internal/cmd/website/website.hpp"

namespace velmora::cmd {

errs::Err runWebsiteList(Context& ctx) {
  using sdk::api::WebsiteListItem;
  using sdk::api::WebsiteListResponse;
  const ListView<WebsiteListItem, WebsiteListResponse> view{
      .columns = {{"Website ID"}, {"Name"}, {"Slug"}, {"URL"}, {"Prod"}},
      .row =
          [](const WebsiteListItem& site, const Emit& row) {
            // Cells are matched to the columns by position alone, so a new column needs its cell
            // at the same place here.
            row({site.WebsiteId.String(), cell(site.Name), cell(site.Slug), cell(site.Url),
                 checkCell(site.ProductionDeployed)});
          },
      .item = [](json::Writer& w, const WebsiteListItem& site) { site.encode(w); },
      // The service's record: a reply without a list shows null.
      .page =
          [](json::Writer& w, const sdk::ListReply<WebsiteListResponse>& reply, const std::function<void()>& items) {
            w.beginObject();
            w.key("websites");
            itemsOrNull(w, reply.items, items);
            w.endObject();
          },
  };
  // The callback passes the items object it is given straight on to List, so this function never
  // holds the websites itself.
  return printListing(ctx, view, [&](auto& items) {
    return callWebsites(ctx, [&](const sdk::WebsitesResource& w) { return w.List(ctx.http, items); });
  });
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
