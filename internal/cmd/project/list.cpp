/*
 * Lists the projects open to the user, one page at a time. The callback passes the parsed flags to
 * the handler, which checks the page size, builds a "list" request and leaves sending and printing
 * to projectQuery.
 */
#include "internal/cmd/project/project.hpp"

namespace velmora::cmd {

struct ProjectListOptions {
  std::string Search;
  std::string Cursor;
  std::int64_t Limit = 20;
};

errs::Err runProjectList(Context& ctx, const ProjectFlags& flags, const ProjectListOptions& opts) {
  if (auto err = checkProjectLimit(opts.Limit)) return err;
  json::Value request = json::Value::object();
  request.set("operation", "list");
  request.set("size", opts.Limit);
  // An empty filter or cursor is left out of the request, so the first page is asked for without a
  // cursor member.
  if (!opts.Search.empty()) request.set("search", opts.Search);
  if (!opts.Cursor.empty()) request.set("cursor", opts.Cursor);
  // The project argument is empty because this query is not about one project.
  return projectQuery(ctx, flags, "", "projects", request);
}

void addProjectList(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  auto opts = std::make_shared<ProjectListOptions>();
  auto& cmd = group.AddCommand({
      .Use = "list",
      .Short = "List accessible projects",
      .Run = [&ctx, flags, opts](cli::Command&, const std::vector<std::string>&) {
        return runProjectList(ctx, *flags, *opts);
      },
  });
  cmd.Flags().StringVar(&opts->Search, "search", "", "filter by project name");
  cmd.Flags().StringVar(&opts->Cursor, "cursor", "", "opaque page cursor");
  cmd.Flags().IntVar(&opts->Limit, "limit", 20, "page size (1-50)");
}

}  // namespace velmora::cmd
