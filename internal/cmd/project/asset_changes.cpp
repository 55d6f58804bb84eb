/*
 * Registers the copy, move and remove commands for placements and turns each call into one JSON
 * action that runAssetAction carries out. A small table drives the registration. Each command has
 * its own options object, which the flag parser fills and the Run callback reads afterwards, so
 * the values are valid only once parsing is done.
 */
#include "internal/cmd/project/project.hpp"

namespace velmora::cmd {

struct ProjectAssetChangeOptions {
  std::string Folder;
  std::string TargetProject;
  std::string TargetFolder;
  std::string Confirm;
};

// operation: "copy", "move" or "remove".
errs::Err runProjectAssetChange(Context& ctx, const ProjectFlags& flags, std::string_view operation,
                                const std::string& project, const std::string& placement,
                                const ProjectAssetChangeOptions& opts) {
  json::Value action = json::Value::object();
  if (operation == "copy") {
    // A copy travels as the operation "add", with the existing placement as its source.
    action.set("operation", "add");
    action.set("source_id", placement);
    // The first non-empty value wins: --folder, then --target-project, then the source project. A
    // project ID serves as the ID of its root folder, so a copy to project P2 without a folder
    // sends P2 as both folder_id and target_project_id.
    action.set("folder_id", !opts.Folder.empty() ? opts.Folder : !opts.TargetProject.empty() ? opts.TargetProject : project);
    if (!opts.TargetProject.empty()) action.set("target_project_id", opts.TargetProject);
  } else if (operation == "move") {
    action.set("operation", "move");
    action.set("id", placement);
    action.set("target_folder_id", opts.TargetFolder);
    if (!opts.TargetProject.empty()) action.set("target_project_id", opts.TargetProject);
  } else {
    // The match is exact, and the flag defaults to empty, so leaving out --confirm refuses the
    // removal of any non-empty placement ID before an action is built.
    if (opts.Confirm != placement) {
      return errs::New(errs::KindUserInput, "Remove requires --confirm <exact-placement-id>.");
    }
    action.set("operation", "remove");
    action.set("id", placement);
    action.set("confirmed", true);
  }
  return runAssetAction(ctx, flags, project, action, std::nullopt);
}

void addProjectAssetChanges(cli::Command& assets, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  struct Spec {
    const char* use;
    const char* shortText;
    const char* operation;
  };
  static constexpr Spec kSpecs[] = {
      {"copy <project-id> <placement-id>", "Copy an existing project placement", "copy"},
      {"move <project-id> <placement-id>", "Move a placement", "move"},
      {"remove <project-id> <placement-id>", "Unlink a placement", "remove"},
  };
  for (const auto& spec : kSpecs) {
    // Made anew for each command so that flags are not shared between them. The callback's copy of
    // the pointer keeps the object alive after this function returns, while ctx is held by
    // reference and must outlive the commands.
    auto opts = std::make_shared<ProjectAssetChangeOptions>();
    const std::string operation = spec.operation;
    auto& cmd = assets.AddCommand({
        .Use = spec.use,
        .Short = spec.shortText,
        .Args = cli::ExactArgs(2),
        .Run = [&ctx, flags, opts, operation](cli::Command&, const std::vector<std::string>& args) {
          return runProjectAssetChange(ctx, *flags, operation, args[0], args[1], *opts);
        },
    });
    auto& f = cmd.Flags();
    if (operation == "copy") {
      f.StringVar(&opts->Folder, "folder", "", "destination folder ID; defaults to project root");
      f.StringVar(&opts->TargetProject, "target-project", "", "destination project ID; defaults to source project");
    } else if (operation == "move") {
      f.StringVar(&opts->TargetFolder, "target-folder", "", "target folder ID (required)");
      f.StringVar(&opts->TargetProject, "target-project", "", "destination project ID; defaults to source project");
      (void)cmd.MarkFlagRequired("target-folder");
    } else {
      f.StringVar(&opts->Confirm, "confirm", "", "must exactly match the placement ID");
    }
  }
}

}  // namespace velmora::cmd
