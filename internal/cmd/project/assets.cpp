/*
 * Builds the "assets" command group and implements its reading commands: list, get and resolve.
 * Flags are parsed into option objects shared with the Run callbacks, each run function turns them
 * into a JSON request, and projectQuery sends it and handles the reply. Limits and required values
 * are checked before a request is built, so bad input returns early. The group also hooks in the
 * add, change and confirm-upload commands, which all receive the same project flags.
 */
#include "internal/cmd/project/project.hpp"

namespace velmora::cmd {

// These defaults are repeated where the flags are registered. Change both together, or the help
// text and the values in use may drift apart.
struct ProjectAssetListOptions {
  std::int64_t Limit = 20;
  std::string Cursor;
  std::string Folder;
  std::vector<std::string> Models;
  std::vector<std::string> SourceTypes;
  std::vector<std::string> OutputKinds;
  std::vector<std::string> Statuses;
  bool OnlyLiked = false;
  std::string OrderBy = "created_at";
  std::string Ordering = "desc";
};

struct ProjectAssetResolveOptions {
  std::string Source;
  std::string Type;
  std::string Folder;
  std::int64_t Limit = 20;
  std::string Cursor;
};

namespace {

// Order and duplicates are kept as the user gave them.
json::Value textList(const std::vector<std::string>& values) {
  json::Value list = json::Value::array();
  for (const auto& v : values) list.push_back(v);
  return list;
}

}  // namespace

errs::Err runProjectAssetList(Context& ctx, const ProjectFlags& flags, const std::string& project,
                              const ProjectAssetListOptions& opts) {
  // Comes first so that a page size outside the accepted range ends the command without a query.
  if (auto err = checkProjectLimit(opts.Limit)) return err;
  json::Value request = json::Value::object();
  request.set("operation", "list");
  request.set("size", opts.Limit);
  request.set("only_liked", opts.OnlyLiked);
  request.set("order_by", opts.OrderBy);
  request.set("ordering", opts.Ordering);
  // An empty filter is left out of the request altogether, so it does not arrive as an empty list
  // or string. The five members above are sent every time, including only_liked when it is false.
  if (!opts.Models.empty()) request.set("model_ids", textList(opts.Models));
  if (!opts.SourceTypes.empty()) request.set("source_types", textList(opts.SourceTypes));
  if (!opts.OutputKinds.empty()) request.set("output_kinds", textList(opts.OutputKinds));
  if (!opts.Statuses.empty()) request.set("statuses", textList(opts.Statuses));
  if (!opts.Folder.empty()) request.set("folder_id", opts.Folder);
  if (!opts.Cursor.empty()) request.set("cursor", opts.Cursor);
  return projectQuery(ctx, flags, project, "assets", request);
}

errs::Err runProjectAssetGet(Context& ctx, const ProjectFlags& flags, const std::string& project,
                             const std::string& placement, const std::string& section) {
  json::Value request = json::Value::object();
  request.set("operation", "item");
  request.set("section", section);
  request.set("placement_id", placement);
  // A single placement is looked up through the "folders" query, unlike list and resolve, which
  // use "assets". The operation "item" and the section select what comes back.
  return projectQuery(ctx, flags, project, "folders", request);
}

errs::Err runProjectAssetResolve(Context& ctx, const ProjectFlags& flags, const std::string& project,
                                 const ProjectAssetResolveOptions& opts) {
  if (auto err = checkProjectLimit(opts.Limit)) return err;
  // A length of 2048 still passes and 2049 is refused. The empty default passes too and is left
  // out of the request below.
  if (opts.Cursor.size() > 2048) return errs::New(errs::KindUserInput, "--cursor must be at most 2048 characters.");
  // Marking the flags as required covers leaving them out; this also catches a flag given with an
  // empty value, such as --source "".
  if (opts.Source.empty() || opts.Type.empty()) return errs::New(errs::KindUserInput, "Provide --source and --type.");
  json::Value source = json::Value::object();
  source.set("type", opts.Type);
  source.set("id", opts.Source);
  json::Value request = json::Value::object();
  request.set("operation", "resolve");
  request.set("size", opts.Limit);
  // set() hands back a reference to the array just stored, so the source is appended inside the
  // request itself. The service takes a list, but this command puts exactly one source in it.
  request.set("sources", json::Value::array()).push_back(std::move(source));
  if (!opts.Cursor.empty()) request.set("cursor", opts.Cursor);
  if (!opts.Folder.empty()) request.set("folder_id", opts.Folder);
  return projectQuery(ctx, flags, project, "assets", request);
}

void addProjectAssetReads(cli::Command& assets, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  // Shared ownership is needed because both the flag bindings and the callback use this object
  // after the function has returned. The bindings hold plain pointers, so it is the callback's
  // copy that keeps them valid.
  auto list = std::make_shared<ProjectAssetListOptions>();
  auto& listCmd = assets.AddCommand({
      .Use = "list <project-id>",
      .Short = "List project assets",
      .Args = cli::ExactArgs(1),
      .Run = [&ctx, flags, list](cli::Command&, const std::vector<std::string>& args) {
        return runProjectAssetList(ctx, *flags, args[0], *list);
      },
  });
  auto& lf = listCmd.Flags();
  lf.IntVar(&list->Limit, "limit", 20, "page size (1-50)");
  lf.StringVar(&list->Cursor, "cursor", "", "opaque page cursor");
  lf.StringVar(&list->Folder, "folder", "", "folder ID filter");
  lf.StringSliceVar(&list->Models, "model", {}, "model IDs");
  lf.StringSliceVar(&list->SourceTypes, "source-type", {}, "source types");
  lf.StringSliceVar(&list->OutputKinds, "output-kind", {}, "output kinds");
  lf.StringSliceVar(&list->Statuses, "status", {}, "statuses");
  lf.BoolVar(&list->OnlyLiked, "only-liked", false, "only liked assets");
  lf.StringVar(&list->OrderBy, "order-by", "created_at", "created_at, added_at, or liked_at");
  lf.StringVar(&list->Ordering, "ordering", "desc", "asc or desc");

  // With a single option a shared string is enough. It follows the same lifetime rule as the list
  // options, and "source" applies when --section is absent.
  auto section = std::make_shared<std::string>("source");
  auto& getCmd = assets.AddCommand({
      .Use = "get <project-id> <placement-id>",
      .Short = "Get placement details",
      .Args = cli::ExactArgs(2),
      .Run = [&ctx, flags, section](cli::Command&, const std::vector<std::string>& args) {
        return runProjectAssetGet(ctx, *flags, args[0], args[1], *section);
      },
  });
  getCmd.Flags().StringVar(section.get(), "section", "source", "detail section: source or prompt");
}

void addProjectAssetResolve(cli::Command& assets, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  auto opts = std::make_shared<ProjectAssetResolveOptions>();
  auto& cmd = assets.AddCommand({
      .Use = "resolve <project-id>",
      .Short = "Resolve an exact typed source to project placements",
      .Args = cli::ExactArgs(1),
      .Run = [&ctx, flags, opts](cli::Command&, const std::vector<std::string>& args) {
        return runProjectAssetResolve(ctx, *flags, args[0], *opts);
      },
  });
  auto& f = cmd.Flags();
  f.StringVar(&opts->Source, "source", "", "exact source ID (required)");
  f.StringVar(&opts->Type, "type", "", "source type (required)");
  f.StringVar(&opts->Folder, "folder", "", "folder filter");
  f.IntVar(&opts->Limit, "limit", 20, "page size (1-50)");
  f.StringVar(&opts->Cursor, "cursor", "", "opaque page cursor");
  (void)cmd.MarkFlagRequired("source");
  (void)cmd.MarkFlagRequired("type");
}

void addProjectAssets(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  // The group has no Run of its own. It must exist first, since every call below adds its commands
  // to this reference.
  auto& assets = group.AddCommand({.Use = "assets", .Short = "Manage project assets"});
  addProjectAssetReads(assets, ctx, flags);
  addProjectAssetAdd(assets, ctx, flags);
  addProjectAssetChanges(assets, ctx, flags);
  addProjectAssetConfirmUpload(assets, ctx, flags);
  addProjectAssetResolve(assets, ctx, flags);
}

}  // namespace velmora::cmd
