/*
 * Sends one confirmed project deletion to the API. The flags are bound to a shared options record,
 * which the command's callback reads when it runs. The confirmation is checked before anything
 * else, so a refused call builds no client; the exchange itself, with its output and failure
 * record, is left to projectChange.
 */
#include "internal/cmd/project/project.hpp"
#include "internal/service/project_sdk.hpp"

namespace velmora::cmd {

struct ProjectDeleteOptions {
  std::string Confirm;
  bool Cascade = false;
};

errs::Err runProjectDelete(Context& ctx, const ProjectFlags& flags, const std::string& project,
                           const ProjectDeleteOptions& opts) {
  // Both conditions must hold: a matching --confirm without --cascade is still refused. The
  // comparison is byte for byte, so the same ID typed in another letter case does not match.
  if (opts.Confirm != project || !opts.Cascade) {
    return errs::New(errs::KindUserInput, "Deletion requires --confirm <exact-project-id> and --cascade.");
  }
  sdk::api::ProjectsDeleteParams params;
  params.Confirmed = true;
  params.Cascade = true;
  return projectChange(ctx, flags, project, "delete", "Project delete outcome is uncertain. Query the project before retrying.",
                       [&](sdk::Velmora& v) { return errorOf(v.Projects.Delete(http::Context(), project, params)); });
}

void addProjectDelete(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  auto opts = std::make_shared<ProjectDeleteOptions>();
  auto& cmd = group.AddCommand({
      .Use = "delete <project-id>",
      .Short = "Delete a project after explicit confirmation",
      .Args = cli::ExactArgs(1),
      .Run = [&ctx, flags, opts](cli::Command&, const std::vector<std::string>& args) {
        return runProjectDelete(ctx, *flags, args[0], *opts);
      },
  });
  cmd.Flags().StringVar(&opts->Confirm, "confirm", "", "must exactly match the project ID");
  cmd.Flags().BoolVar(&opts->Cascade, "cascade", false, "delete project contents after explicit confirmation");
}

}  // namespace velmora::cmd
