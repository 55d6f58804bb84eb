/*
 * Lists ad format presets as a table or as JSON. The service call streams its items into a
 * ListView, whose row and item callbacks both apply the same type filter, so the two outputs show
 * the same presets. The type flag never reaches the request.
 */
#include "internal/cmd/brandloom/brandloom.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"

namespace velmora::cmd {

void blAdFormatMedia::encode(json::Writer& w) const {
  w.beginObject();
  w.key("thumbnail_url").string(ThumbnailURL);
  w.key("url").string(URL);
  w.endObject();
}

void blAdFormat::encode(json::Writer& w) const {
  w.beginObject();
  w.key("id").string(ID);
  w.key("name").string(Name);
  w.key("type").string(Type);
  w.key("priority").int64(Priority);
  // The key is written even when there is no media: the list below leaves Media unset, and the
  // output then reads `"media": null`.
  json::Encode(w.key("media"), Media);
  w.endObject();
}

struct BLAdFormatsListOptions {
  // Empty means no filter, so `--type ""` lists everything.
  std::string Type;
};

errs::Err runBLAdFormatsList(Context& ctx, const BLAdFormatsListOptions& opts) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  using sdk::api::MarketingImageStyle;
  // The filter is exact and runs here, on the whole list.
  auto shown = [&](const MarketingImageStyle& s) { return opts.Type.empty() || s.Type == opts.Type; };
  const ListView<MarketingImageStyle, sdk::api::MarketingImageStyleList> view{
      .columns = {{"ID"}, {"Name"}, {"Type"}, {"Priority"}},
      .row =
          [&](const MarketingImageStyle& s, const Emit& row) {
            // Leaving without calling row drops the preset; when none match, the table is just its
            // header.
            if (!shown(s)) return;
            const std::string priority = std::to_string(s.Priority);
            row({s.Id, s.Name, s.Type, priority});
          },
      .item =
          [&](json::Writer& w, const MarketingImageStyle& s) {
            // Nothing may be written for a hidden preset; if all are hidden, the JSON is `[]`.
            if (shown(s)) blAdFormat{.ID = s.Id, .Name = s.Name, .Type = s.Type, .Priority = s.Priority}.encode(w);
          },
  };
  return printListing(ctx, view,
                      [&](auto& items) -> errs::Result<sdk::ListReply<sdk::api::MarketingImageStyleList>> {
                        auto list = client->client->Brandloom.ListImageStyles(ctx.http, items);
                        if (!list) return errs::Fail(service::MapSDKError(list.error()));
                        return list;
                      });
}

void addBLAdFormats(cli::Command& parent, Context& ctx) {
  auto& group = parent.AddCommand({
      .Use = "ad-formats",
      .Aliases = {"ad-format", "formats"},
      .Short = "Adforge ad format presets",
      .Example = "  velmora brandloom ad-formats list\n  velmora brandloom ad-formats list --type headline",
  });
  // Shared by the flag, which writes Type through a plain pointer, and the closure, whose copy
  // keeps the options alive.
  auto opts = std::make_shared<BLAdFormatsListOptions>();
  auto& list = group.AddCommand({
      .Use = "list",
      .Short = "List ad format presets",
      .Example = "  velmora brandloom ad-formats list\n  velmora brandloom ad-formats list --type headline --json",
      .Run = [&ctx, opts](cli::Command&, const std::vector<std::string>&) { return runBLAdFormatsList(ctx, *opts); },
  });
  list.Flags().StringVar(&opts->Type, "type", "", "filter by format type (client-side)");
}

}  // namespace velmora::cmd
