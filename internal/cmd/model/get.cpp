/*
 * Fetches one model by job type, resolves its schema into parameters and shows them in one of two
 * forms. With ctx.json the resolved parameters go to the JSON writer as they are; otherwise they
 * are moved on, given usage hints and printed as header, table and rules. A failed load or
 * resolution returns before either form has written anything.
 */
#include "internal/cmd/model/model.hpp"
#include "internal/cmd/shared/args.hpp"
#include "internal/cmd/shared/catalog_view.hpp"
#include "internal/render/output.hpp"

namespace velmora::cmd {

namespace {

// What `model get --json` shows: the parameters without usage hints.
struct ModelDetail {
  // Both members are borrowed, so the model and the parameters must outlive the render call.
  const Model& m;
  const std::vector<schema::ResolvedParam>& params;
  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("display_name").string(m.DisplayName);
    w.key("job_type").string(m.JobType);
    w.key("params");
    json::Encode(w, params);
    w.key("rules");
    json::Encode(w, m.Rules);
    w.key("type").string(m.Type);
    w.endObject();
  }
};

}  // namespace

struct ModelGetOptions {
  std::string JobType;
};

errs::Err runModelGet(Context& ctx, const ModelGetOptions& opts) {
  auto m = loadModel(ctx, opts.JobType);
  if (!m) return m.error();
  auto params = schema::resolveParams(m->schema());
  if (!params) return params.error();
  if (ctx.json) return render::JSONTo(ctx.out, ModelDetail{*m, *params});

  // The move leaves params unusable, so the JSON branch has to return first. The preset steps come
  // after this one because their hints replace those attached here.
  auto shown = attachParamUsage(std::move(*params), m->Rules);
  attachBrandloomPresetUsage(m->JobType, shown);
  if (m->JobType == "text2image_mirra_v2") {
    for (auto& p : shown) {
      if (p.Name == "style_id") p.Usage = "use a style id from: velmora preset list mirra-v2";
    }
  }
  printCatalogHeader(ctx, shownModelName(m->JobType, m->DisplayName), m->JobType, m->Type);
  if (auto err = renderResolvedParams(ctx, shown)) return err;
  renderContractRules(ctx, m->Rules);
  return nullptr;
}

void addModelGet(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "get <job_type>",
      .Short = "Show model parameters and defaults",
      .Example = "  velmora model get nano_banana_2\n  velmora model get <job_type> --json",
      .Args = cli::MaximumNArgs(1),
      .Run = helpOrRun(ctx, [&ctx](const std::string& id) { return runModelGet(ctx, {.JobType = id}); }),
  });
}

}  // namespace velmora::cmd
