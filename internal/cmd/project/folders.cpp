/*
 * Reads project folders through three queries: the children of one folder, a name search across
 * the project, and a single folder by ID. Each handler builds a JSON request and passes it to
 * projectQuery under "folders"; list and search check the page size first, so a bad limit is
 * refused before a request is built. The last function creates the "folders" group and attaches
 * these reads together with the folder changes.
 */
#include "internal/cmd/project/project.hpp"

namespace velmora::cmd {

struct ProjectFolderListOptions {
  // The same default is given again when the flag is registered; the two should be changed
  // together.
  std::int64_t Limit = 20;
  std::string Cursor;
  std::string Parent;
  std::string Search;
};

// Separate from the list options because this search has no parent: it covers the whole project.
struct ProjectFolderSearchOptions {
  std::string Search;
  std::int64_t Limit = 20;
  std::string Cursor;
};

errs::Err runProjectFolderList(Context& ctx, const ProjectFlags& flags, const std::string& project,
                               const ProjectFolderListOptions& opts) {
  // The accepted range is 1 to 50, so 0 and 51 both end here with a user input error.
  if (auto err = checkProjectLimit(opts.Limit)) return err;
  json::Value request = json::Value::object();
  request.set("operation", "children");
  // Without --parent the project's own ID is sent, which lists the root folder: project p gives
  // folder_id p.
  request.set("folder_id", opts.Parent.empty() ? project : opts.Parent);
  request.set("size", opts.Limit);
  // Empty filters are left out instead of being sent as empty strings, so an explicit --search ""
  // lists the same as no --search.
  if (!opts.Search.empty()) request.set("search", opts.Search);
  if (!opts.Cursor.empty()) request.set("cursor", opts.Cursor);
  return projectQuery(ctx, flags, project, "folders", request);
}

errs::Err runProjectFolderSearch(Context& ctx, const ProjectFlags& flags, const std::string& project,
                                 const ProjectFolderSearchOptions& opts) {
  if (auto err = checkProjectLimit(opts.Limit)) return err;
  json::Value request = json::Value::object();
  request.set("operation", "search");
  // Sent even when empty, unlike in the listing: the flag is required, and --search "" satisfies
  // that and reaches the service as an empty string.
  request.set("search", opts.Search);
  request.set("size", opts.Limit);
  if (!opts.Cursor.empty()) request.set("cursor", opts.Cursor);
  return projectQuery(ctx, flags, project, "folders", request);
}

errs::Err runProjectFolderGet(Context& ctx, const ProjectFlags& flags, const std::string& project,
                              const std::string& folder) {
  // The folder ID is passed on as typed; nothing is checked at this point.
  json::Value request = json::Value::object();
  request.set("operation", "get");
  request.set("folder_id", folder);
  return projectQuery(ctx, flags, project, "folders", request);
}

void addProjectFolderReads(cli::Command& folders, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  // The options are held by the callback as well, so the addresses bound to the flags below remain
  // valid once this function has returned.
  auto list = std::make_shared<ProjectFolderListOptions>();
  auto& listCmd = folders.AddCommand({
      .Use = "list <project-id>",
      .Short = "List project folders",
      .Args = cli::ExactArgs(1),
      .Run = [&ctx, flags, list](cli::Command&, const std::vector<std::string>& args) {
        return runProjectFolderList(ctx, *flags, args[0], *list);
      },
  });
  listCmd.Flags().IntVar(&list->Limit, "limit", 20, "page size (1-50)");
  listCmd.Flags().StringVar(&list->Cursor, "cursor", "", "opaque page cursor");
  listCmd.Flags().StringVar(&list->Parent, "parent", "", "parent folder ID; defaults to project root");
  listCmd.Flags().StringVar(&list->Search, "search", "", "filter child folders by name");

  folders.AddCommand({
      .Use = "get <project-id> <folder-id>",
      .Short = "Get a folder",
      .Args = cli::ExactArgs(2),
      .Run = [&ctx, flags](cli::Command&, const std::vector<std::string>& args) {
        return runProjectFolderGet(ctx, *flags, args[0], args[1]);
      },
  });
}

void addProjectFolderSearch(cli::Command& folders, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  auto search = std::make_shared<ProjectFolderSearchOptions>();
  auto& cmd = folders.AddCommand({
      .Use = "search <project-id>",
      .Short = "Search folders throughout a project",
      .Args = cli::ExactArgs(1),
      .Run = [&ctx, flags, search](cli::Command&, const std::vector<std::string>& args) {
        return runProjectFolderSearch(ctx, *flags, args[0], *search);
      },
  });
  cmd.Flags().StringVar(&search->Search, "search", "", "folder name search (required)");
  cmd.Flags().IntVar(&search->Limit, "limit", 20, "page size (1-50)");
  cmd.Flags().StringVar(&search->Cursor, "cursor", "", "opaque page cursor");
  (void)cmd.MarkFlagRequired("search");
}

void addProjectFolders(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  // The group has no callback of its own; the work is in the subcommands added to it here.
  auto& folders = group.AddCommand({.Use = "folders", .Short = "Manage project folders"});
  addProjectFolderReads(folders, ctx, flags);
  addProjectFolderChanges(folders, ctx, flags);
  addProjectFolderSearch(folders, ctx, flags);
}

}  // namespace velmora::cmd
