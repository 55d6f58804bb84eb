/*
 * Picks the workspace and SDK client for a project command, runs the read queries and registers
 * the command tree. A query goes from the flags through projectSDKClient to the request layer,
 * whose sink fills a local JSON value; that value is printed only after the request succeeded, so
 * a failed read returns its error without a table. The subcommands are added in a deferred
 * callback and share one flags object.
 */
#include "internal/cmd/project/project.hpp"

#include "internal/cmd/project/publication/publication.hpp"
#include "internal/service/project_sdk.hpp"
#include "internal/text/unicode.hpp"
#include "sdk/listing.hpp"

namespace velmora::cmd {

errs::Result<ProjectClient> projectSDKClient(Context& ctx, const ProjectFlags& flags) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return errs::Fail(cfg.error());
  std::string workspace = text::TrimSpace(flags.Workspace);
  if (workspace.empty()) workspace = cfg->WorkspaceID;
  auto sdk = ctx.services->ProjectSDK(*cfg, workspace);
  if (!sdk) return errs::Fail(sdk.error());
  return ProjectClient{std::move(*sdk), std::move(workspace)};
}

errs::Err checkProjectLimit(std::int64_t limit) {
  if (limit < 1 || limit > 50) return errs::New(errs::KindUserInput, "--limit must be between 1 and 50.");
  return nullptr;
}

errs::Err projectQuery(Context& ctx, const ProjectFlags& flags, const std::string& project, std::string_view kind,
                       const json::Value& request) {
  auto client = projectSDKClient(ctx, flags);
  if (!client) return client.error();
  json::Value reply;
  if (auto err = queryProjectSDK(*client->sdk, project, kind, request, projectValueSink(reply))) return err;
  return printProjectItems(ctx, reply);
}

void addProject(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "project",
      .Short = "Manage projects, folders, and assets",
  }).Defer([&ctx](cli::Command& group) {
    // StringVar gets a raw pointer into this object, which therefore has to outlive the callback;
    // the subcommands are handed shared ownership of it.
    auto flags = std::make_shared<ProjectFlags>();
    group.PersistentFlags().StringVar(&flags->Workspace, "workspace", "", "workspace for this request only");
    addProjectList(group, ctx, flags);
    addProjectGet(group, ctx, flags);
    addProjectCreate(group, ctx, flags);
    addProjectUpdate(group, ctx, flags);
    addProjectArchive(group, ctx, flags);
    addProjectDelete(group, ctx, flags);
    addProjectFolders(group, ctx, flags);
    addProjectAssets(group, ctx, flags);
    addProjectPublication(group, ctx, projectPublicationFactory(ctx, flags));
  });
}

}  // namespace velmora::cmd
