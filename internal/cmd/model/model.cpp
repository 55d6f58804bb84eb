/*
 * Registers the model command group and loads single models for it. The two subcommands are added
 * inside a deferred callback, which keeps ctx by reference, so the context must outlive the
 * command tree. loadModel gets its client first and passes on that error unchanged.
 */
#include "internal/cmd/model/model.hpp"

#include "internal/cmd/shared/catalog_view.hpp"
#include "internal/cmd/shared/clients.hpp"

namespace velmora::cmd {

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
