#include <algorithm>
#include <memory>

#include "internal/cmd/model/model.hpp"
#include "internal/cmd/shared/catalog_view.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/render/output.hpp"

namespace velmora::cmd {

struct ModelListOptions {
  bool Image = false;
  bool Video = false;
  bool Text = false;
  bool Audio = false;
};

namespace {

std::string_view listedMediaType(const ModelListOptions& opts) {
  return opts.Image ? "image" : opts.Video ? "video" : opts.Text ? "text" : opts.Audio ? "audio" : "";
}

// A model as the listing shows it, read from the reply in place.
struct ModelRow {
  std::string_view JobType, DisplayName, Type;
  std::string_view shownName() const { return shownModelName(JobType, DisplayName); }
};

}  // namespace

errs::Err runModelList(Context& ctx, const ModelListOptions& opts) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  auto pages = listJobTypePages(ctx.http, *client->client, {"model", "app"}, listedMediaType(opts));
  if (!pages) return pages.error();
  // Sorted whole, so the models are held: as views into the pages.
  std::vector<ModelRow> models;
  auto err = pages->each([&](json::View item) -> errs::Err {
    ModelRow m{catalogJobType(item), catalogText(item, "display_name"), catalogText(item, "type")};
    if (m.JobType.empty()) return modelMissingJobType();
    models.push_back(m);
    return nullptr;
  });
  if (err) return err;
  std::stable_sort(models.begin(), models.end(), [](const ModelRow& a, const ModelRow& b) {
    if (a.Type != b.Type) return a.Type < b.Type;
    return a.shownName() < b.shownName();
  });
  if (ctx.json) {
    render::JSONStream js(ctx.out);
    auto& w = js.writer();
    w.beginArray();
    for (const auto& m : models) {
      encodeCatalogSummary(w, m.DisplayName, m.JobType, m.Type);
      if (js.error()) break;
    }
    w.endArray();
    return js.finish();
  }
  render::Table table({{"Job Type"}, {"Name"}, {"Type"}});
  for (const auto& m : models) table.measure({m.JobType, m.shownName(), m.Type});
  for (const auto& m : models) table.write(ctx.out, {m.JobType, m.shownName(), m.Type});
  return table.finish(ctx.out);
}

void addModelList(cli::Command& group, Context& ctx) {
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
