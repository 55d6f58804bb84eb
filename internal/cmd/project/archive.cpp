/*
 * Archives and unarchives projects through two commands that share one function and differ only in
 * the operation word they pass. That function hands projectChange the word, the message for an
 * uncertain outcome and the SDK call to make.
 */
#include "internal/cmd/project/project.hpp"
#include "internal/service/project_sdk.hpp"

namespace velmora::cmd {

// operation: "archive" or "unarchive".
errs::Err runProjectStateChange(Context& ctx, const ProjectFlags& flags, const std::string& project,
                                std::string_view operation) {
  return projectChange(ctx, flags, project, operation,
                       "Project state change outcome is uncertain. Read the project before retrying.",
                       [&](sdk::Velmora& v) {
                         // Every word other than "archive" unarchives, so a further operation
                         // needs a branch of its own. The lambda captures project and operation by
                         // reference and is valid only while this call runs.
                         return operation == "archive" ? errorOf(v.Projects.Archive(http::Context(), project))
                                                       : errorOf(v.Projects.Unarchive(http::Context(), project));
                       });
}

void addProjectArchive(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  group.AddCommand({
      .Use = "archive <project-id>",
      .Short = "Archive a project",
      .Args = cli::ExactArgs(1),
      .Run = [&ctx, flags](cli::Command&, const std::vector<std::string>& args) {
        return runProjectStateChange(ctx, *flags, args[0], "archive");
      },
  });
  group.AddCommand({
      .Use = "unarchive <project-id>",
      .Short = "Unarchive a project",
      .Args = cli::ExactArgs(1),
      .Run = [&ctx, flags](cli::Command&, const std::vector<std::string>& args) {
        return runProjectStateChange(ctx, *flags, args[0], "unarchive");
      },
  });
}

}  // namespace velmora::cmd
