/*
 * Turns the four folder-changing subcommands into one JSON action each and hands it to
 * projectAction under "folders". A table drives the registration: each entry gets its own options
 * record and just the flags its operation uses. The operation name links the two halves, since it
 * selects the flags at registration and the action's members when the command runs.
 */
#include "internal/cmd/project/project.hpp"

namespace velmora::cmd {

// One record serves all four operations; fields whose flags an operation does not register keep
// their defaults and are not read for it.
struct ProjectFolderChangeOptions {
  std::string Name;
  std::string Parent;
  std::string TargetParent;
  std::string Confirm;
  bool Cascade = false;
};

// operation: "create", "rename", "move" or "delete"; folder is empty for create.
errs::Err runProjectFolderChange(Context& ctx, const ProjectFlags& flags, std::string_view operation,
                                 const std::string& project, const std::string& folder,
                                 const ProjectFolderChangeOptions& opts) {
  json::Value action = json::Value::object();
  action.set("operation", std::string(operation));
  if (operation == "create") {
    // The project's ID also names its root folder, so creating in project p without --parent sends
    // parent_id p.
    action.set("parent_id", opts.Parent.empty() ? project : opts.Parent);
    action.set("name", opts.Name);
  } else if (operation == "rename") {
    action.set("id", folder);
    action.set("name", opts.Name);
  } else if (operation == "move") {
    action.set("id", folder);
    action.set("target_parent_id", opts.TargetParent);
  } else {
    // Any name other than the three above is handled as a deletion here, so a new operation needs
    // its own branch before this one. The same holds for the flag registration below.
    if (opts.Confirm != folder) {
      return errs::New(errs::KindUserInput, "Folder deletion requires --confirm <exact-folder-id>.");
    }
    action.set("id", folder);
    action.set("confirmed", true);
    // Unlike project deletion, cascade is optional here and is sent even when false.
    action.set("cascade", opts.Cascade);
  }
  return projectAction(ctx, flags, project, "folders", action);
}

void addProjectFolderChanges(cli::Command& folders, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  struct Spec {
    const char* use;
    const char* shortText;
    const char* operation;
  };
  static constexpr Spec kSpecs[] = {
      {"create <project-id>", "Create a folder", "create"},
      {"rename <project-id> <folder-id>", "Rename a folder", "rename"},
      {"move <project-id> <folder-id>", "Move a folder", "move"},
      {"delete <project-id> <folder-id>", "Delete a folder", "delete"},
  };
  for (const auto& spec : kSpecs) {
    // The record must be new for each entry, or the subcommands would share flag values. The
    // callback's shared pointer keeps it alive after this function returns, while the flags still
    // point into it.
    auto opts = std::make_shared<ProjectFolderChangeOptions>();
    const std::string operation = spec.operation;
    auto& cmd = folders.AddCommand({
        .Use = spec.use,
        .Short = spec.shortText,
        .Args = cli::ExactArgs(operation == "create" ? 1 : 2),
        .Run = [&ctx, flags, opts, operation](cli::Command&, const std::vector<std::string>& args) {
          // The create command takes one argument, so its folder is passed as an empty string; the
          // other three have two.
          return runProjectFolderChange(ctx, *flags, operation, args[0], args.size() > 1 ? args[1] : "", *opts);
        },
    });
    auto& f = cmd.Flags();
    if (operation == "create") {
      f.StringVar(&opts->Name, "name", "", "folder name (required)");
      f.StringVar(&opts->Parent, "parent", "", "parent folder ID (defaults to project root)");
      (void)cmd.MarkFlagRequired("name");
    } else if (operation == "rename") {
      f.StringVar(&opts->Name, "name", "", "new folder name (required)");
      (void)cmd.MarkFlagRequired("name");
    } else if (operation == "move") {
      f.StringVar(&opts->TargetParent, "target-parent", "", "target parent folder ID (required)");
      (void)cmd.MarkFlagRequired("target-parent");
    } else {
      f.StringVar(&opts->Confirm, "confirm", "", "must exactly match the folder ID");
      f.BoolVar(&opts->Cascade, "cascade", false, "delete folder children");
    }
  }
}

}  // namespace velmora::cmd
