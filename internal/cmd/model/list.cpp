/*
 * Lists the catalogue rows labelled model or app, as a table or as JSON. The media flags land in
 * one shared options object and are reduced to a single type filter for the fetch. The fetched
 * rows are checked and given an order before they are handed to the listing, which shows them
 * through the view's row or item function.
 */
#include <memory>

#include "internal/cmd/model/model.hpp"
#include "internal/cmd/shared/catalog_view.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/listing.hpp"

namespace velmora::cmd {

struct ModelListOptions {
  bool Image = false;
  bool Video = false;
  bool Text = false;
  bool Audio = false;
};

namespace {

// The first flag set wins, though addModelList lets at most one through. Without a flag the text
// is empty and the request carries no type.
std::string_view listedMediaType(const ModelListOptions& opts) {
  return opts.Image ? "image" : opts.Video ? "video" : opts.Text ? "text" : opts.Audio ? "audio" : "";
}

}  // namespace

errs::Err runModelList(Context& ctx, const ModelListOptions& opts) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  const ListView<CatalogRow, CatalogRows> view{
      .columns = {{"Job Type"}, {"Name"}, {"Type"}},
      .row = [](const CatalogRow& m, const Emit& row) {
        row({m.JobType, shownModelName(m.JobType, m.DisplayName), m.Type});
      },
      .item = [](json::Writer& w, const CatalogRow& m) {
        encodeCatalogSummary(w, m.DisplayName, m.JobType, m.Type);
      },
  };
  return printListing(ctx, view, [&](auto& items) -> errs::Result<sdk::ListReply<CatalogRows>> {
    auto models = listCatalogRows(ctx.http, *client->client, {"model", "app"}, listedMediaType(opts));
    if (!models) return errs::Fail(models.error());
    // One row without a job type fails the whole listing, before any row is handed on.
    for (const auto& m : *models) {
      if (m.JobType.empty()) return errs::Fail(modelMissingJobType());
    }
    const auto order = [](const CatalogRow& a, const CatalogRow& b) {
      // Names compare as shown, not as sent: brain_activity arrives as "Brain App" but sorts as
      // "Buzzmeter".
      if (a.Type != b.Type) return a.Type < b.Type;
      return shownModelName(a.JobType, a.DisplayName) < shownModelName(b.JobType, b.DisplayName);
    };
    return handCatalogRows(*models, order, items);
  });
}

void addModelList(cli::Command& group, Context& ctx) {
  // The flags write through raw pointers into this object after the function has returned; the
  // copy held by Run keeps it alive.
  auto opts = std::make_shared<ModelListOptions>();
  auto& cmd = group.AddCommand({
      .Use = "list",
      .Short = "List image, video, text, and audio generation models",
      .Example = "  velmora model list\n  velmora model list --video\n  velmora model list --audio\n"
                 "  velmora model list --image --json",
      .Run = [&ctx, opts](cli::Command&, const std::vector<std::string>&) { return runModelList(ctx, *opts); },
  });
  cmd.Flags().BoolVar(&opts->Image, "image", false, "show image models only");
  cmd.Flags().BoolVar(&opts->Video, "video", false, "show video models only");
  cmd.Flags().BoolVar(&opts->Text, "text", false, "show text models only");
  cmd.Flags().BoolVar(&opts->Audio, "audio", false, "show audio models only");
  cmd.MarkFlagsMutuallyExclusive({"image", "video", "text", "audio"});
}

}  // namespace velmora::cmd
