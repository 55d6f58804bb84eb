#include <algorithm>
#include <memory>

#include "internal/cmd/model/model.hpp"
#include "internal/cmd/shared/catalog_view.hpp"
#include "internal/render/output.hpp"

namespace velmora::cmd {

namespace {

// What `model list --json` shows of a model.
struct ModelSummary {
  const Model* m;
  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("display_name").string(m->DisplayName);
    w.key("job_type").string(m->JobType);
    w.key("type").string(m->Type);
    w.endObject();
  }
};

}  // namespace

struct ModelListOptions {
  bool Image = false;
  bool Video = false;
  bool Text = false;
  bool Audio = false;
};

errs::Err runModelList(Context& ctx, const ModelListOptions& opts) {
  std::string mediaType = opts.Image ? "image" : opts.Video ? "video" : opts.Text ? "text" : opts.Audio ? "audio" : "";
  auto models = loadModels(ctx, mediaType);
  if (!models) return models.error();
  std::stable_sort(models->begin(), models->end(), [](const Model& a, const Model& b) {
    if (a.Type != b.Type) return a.Type < b.Type;
    return shownModelName(a.JobType, a.DisplayName) < shownModelName(b.JobType, b.DisplayName);
  });
  if (ctx.json) {
    std::vector<ModelSummary> out;
    out.reserve(models->size());
    for (const auto& m : *models) out.push_back({&m});
    return render::JSONTo(ctx.out, out);
  }
  std::vector<render::Row> rows;
  rows.reserve(models->size());
  for (const auto& m : *models) rows.push_back({m.JobType, shownModelName(m.JobType, m.DisplayName), m.Type});
  return render::TableTo(ctx.out, {{"Job Type"}, {"Name"}, {"Type"}}, rows);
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
