// `website db`: the website's database as the service reads it. The client
// sends the table, filters, ordering and statement as separate members and
// never builds SQL; the service alone decides what a statement may do.
#include "internal/cmd/website/website.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

namespace api = sdk::api;

struct WebsiteDBSchemaOptions {
  std::string Table;
};

struct WebsiteDBRowsOptions {
  std::string Table;
  std::vector<std::string> Filters;
  std::string OrderBy;
  std::string OrderDir;
  std::optional<std::int64_t> Limit;   // sent when given, 0 included
  std::optional<std::int64_t> Offset;  // likewise
};

struct WebsiteDBQueryOptions {
  std::string SQL;
};

namespace {

// Maps blank text to nullopt, so that the request member stays unset instead of carrying an empty
// string. Only the ends are trimmed; spaces inside a name or statement survive.
std::optional<std::string> trimmedOrNone(std::string_view s) {
  std::string t = text::TrimSpace(s);
  if (t.empty()) return std::nullopt;
  return t;
}

// Starting point for the four subcommands: just the operation is set, and each caller fills in the
// members that its operation uses.
api::WebsiteDbRequest dbRequest(std::string_view operation) {
  api::WebsiteDbRequest req;
  req.Operation = api::WebsiteDbRequestOperation(operation);
  return req;
}

// The flag values the framework fills, and whether the integers were given.
struct DBRowsFlags {
  // opts.Limit and opts.Offset stay empty in this object. The flags write the plain integers
  // below, and the Run callback copies them over when they were given.
  WebsiteDBRowsOptions opts;
  std::int64_t limit = 0;
  std::int64_t offset = 0;
};

}  // namespace

// The result is JSON whatever --json says, with the service's numbers as sent.
errs::Err websiteDBRequest(Context& ctx, const std::string& id, const api::WebsiteDbRequest& request) {
  auto reply = callWebsites(ctx, [&](const sdk::WebsitesResource& w) { return w.Db(ctx.http, id, request); });
  // A failed call returns before anything is printed.
  if (!reply) return reply.error();
  return render::JSONTo(ctx.out, *reply);
}

errs::Err runWebsiteDBTables(Context& ctx, const std::string& id) {
  return websiteDBRequest(ctx, id, dbRequest(api::WebsiteDbRequestOperation::Tables));
}

errs::Err runWebsiteDBSchema(Context& ctx, const std::string& id, const WebsiteDBSchemaOptions& opts) {
  auto req = dbRequest(api::WebsiteDbRequestOperation::Schema);
  // A blank --table passes the required-flag check, and the request then goes out without a table.
  req.Table = trimmedOrNone(opts.Table);
  return websiteDBRequest(ctx, id, req);
}

// Only the sort direction is checked here, and before any request; the other values go to the
// service for it to judge.
errs::Err runWebsiteDBRows(Context& ctx, const std::string& id, const WebsiteDBRowsOptions& opts) {
  auto req = dbRequest(api::WebsiteDbRequestOperation::Rows);
  req.OrderDir = trimmedOrNone(opts.OrderDir);
  // The match is case-sensitive: " asc " passes once trimmed, "ASC" is refused, and a missing
  // direction is accepted and left unset.
  if (req.OrderDir && *req.OrderDir != "asc" && *req.OrderDir != "desc") {
    return errs::New(errs::KindUserInput, "--order-dir must be 'asc' or 'desc'");
  }
  req.Table = trimmedOrNone(opts.Table);
  // Filters are neither trimmed nor parsed: status:eq:active is sent as that one string, in the
  // order the flags were given.
  req.Filters = opts.Filters;
  req.OrderBy = trimmedOrNone(opts.OrderBy);
  req.Limit = opts.Limit;
  req.Offset = opts.Offset;
  return websiteDBRequest(ctx, id, req);
}

errs::Err runWebsiteDBQuery(Context& ctx, const std::string& id, const WebsiteDBQueryOptions& opts) {
  auto req = dbRequest(api::WebsiteDbRequestOperation::Query);
  // Surrounding whitespace is dropped; the rest of the statement is sent as typed.
  req.Sql = trimmedOrNone(opts.SQL);
  return websiteDBRequest(ctx, id, req);
}

void addWebsiteDB(cli::Command& group, Context& ctx) {
  // The group has no Run of its own; the reference is kept so that the four subcommands can be
  // attached to it.
  auto& db = group.AddCommand({
      .Use = "db",
      .Short = "Read the website's database (read-only)",
  });

  db.AddCommand({
      .Use = "tables <website_id>",
      .Short = "List the website's database tables",
      .Example = "  velmora website db tables <website_id>",
      .Args = cli::MaximumNArgs(1),
      .Run = withWebsiteID(ctx, [&ctx](cli::Command&, const std::string& id) { return runWebsiteDBTables(ctx, id); }),
  });

  // Each subcommand with flags has its own shared options object, kept alive by its Run callback
  // because the flags hold addresses inside it.
  auto schema = std::make_shared<WebsiteDBSchemaOptions>();
  auto& schemaCmd = db.AddCommand({
      .Use = "schema <website_id>",
      .Short = "Show a table's columns",
      .Example = "  velmora website db schema <website_id> --table users",
      .Args = cli::MaximumNArgs(1),
      .Run = withWebsiteID(
          ctx, [&ctx, schema](cli::Command&, const std::string& id) { return runWebsiteDBSchema(ctx, id, *schema); }),
  });
  schemaCmd.Flags().StringVar(&schema->Table, "table", "", "table name (required)");
  (void)schemaCmd.MarkFlagRequired("table");

  auto rows = std::make_shared<DBRowsFlags>();
  auto& rowsCmd = db.AddCommand({
      .Use = "rows <website_id>",
      .Short = "Read a page of a table's rows",
      .Example = "  velmora website db rows <website_id> --table users --limit 20\n"
                 "  velmora website db rows <website_id> --table users --filter status:eq:active",
      .Args = cli::MaximumNArgs(1),
      .Run = withWebsiteID(ctx,
                           [&ctx, rows](cli::Command& cmd, const std::string& id) {
                             // Works on a copy, so the object bound to the flags keeps its limit
                             // and offset unset.
                             WebsiteDBRowsOptions opts = rows->opts;
                             // Changed separates a given 0 from the default 0: `--limit 0` sends
                             // 0, while leaving the flag out sends no limit. Testing the value
                             // alone could not tell the two apart.
                             if (cmd.Changed("limit")) opts.Limit = rows->limit;
                             if (cmd.Changed("offset")) opts.Offset = rows->offset;
                             return runWebsiteDBRows(ctx, id, opts);
                           }),
  });
  rowsCmd.Flags().StringVar(&rows->opts.Table, "table", "", "table name (required)");
  rowsCmd.Flags().StringArrayVar(&rows->opts.Filters, "filter", {},
                                 "row filter 'col:op[:value]' (repeatable; ops: eq ne gt gte lt lte like is_null)");
  rowsCmd.Flags().StringVar(&rows->opts.OrderBy, "order-by", "", "column to sort by");
  rowsCmd.Flags().StringVar(&rows->opts.OrderDir, "order-dir", "", "sort direction: asc | desc");
  // The 0 is only the variable's starting value and is not sent unless the flag is given. The 50
  // named in the help is not applied by this code.
  rowsCmd.Flags().IntVar(&rows->limit, "limit", 0, "max rows (default 50)");
  rowsCmd.Flags().IntVar(&rows->offset, "offset", 0, "row offset for paging");
  (void)rowsCmd.MarkFlagRequired("table");

  auto query = std::make_shared<WebsiteDBQueryOptions>();
  auto& queryCmd = db.AddCommand({
      .Use = "query <website_id>",
      .Short = "Run one read-only SELECT/WITH statement",
      .Example = "  velmora website db query <website_id> --sql \"SELECT count(*) FROM users\"",
      .Args = cli::MaximumNArgs(1),
      .Run = withWebsiteID(
          ctx, [&ctx, query](cli::Command&, const std::string& id) { return runWebsiteDBQuery(ctx, id, *query); }),
  });
  // The help's read-only, single-statement rule is not enforced on this side; the text is passed
  // on for the service to decide.
  queryCmd.Flags().StringVar(&query->SQL, "sql", "", "a single read-only SELECT/WITH statement (required)");
  (void)queryCmd.MarkFlagRequired("sql");
}

}  // namespace velmora::cmd
