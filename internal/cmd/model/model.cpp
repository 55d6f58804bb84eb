#include "internal/cmd/model/model.hpp"

#include "internal/cmd/shared/catalog_view.hpp"
#include "internal/cmd/shared/clients.hpp"

namespace velmora::cmd {

errs::Result<std::vector<Model>> loadModels(const Context& ctx, std::string_view mediaType) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return errs::Fail(client.error());
  auto items = listJobTypesWithClient(ctx.http, *client->client, {"model", "app"}, mediaType);
  if (!items) return errs::Fail(items.error());
  std::vector<Model> out;
  out.reserve(items->size());
  for (const auto& item : *items) {
    auto m = item.model();
    if (!m) return errs::Fail(m.error());
    out.push_back(std::move(*m));
  }
  return out;
}

errs::Result<Model> loadModel(const Context& ctx, std::string_view jobType) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return errs::Fail(client.error());
  return loadModelWithClient(ctx.http, *client->client, jobType);
}

void addModel(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "model",
      .Short = "List models and params",
      .Long = "List Velmora models and inspect each model's job_type, media type, and accepted parameters.",
      .Example = "  velmora model list\n  velmora model list --image\n  velmora model get nano_banana_2",
  }).Defer([&ctx](cli::Command& group) {
    addModelList(group, ctx);
    addModelGet(group, ctx);
  });
}

}  // namespace velmora::cmd
