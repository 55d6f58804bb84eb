/*
 * Lists, creates and imports web products, which are the entries of type "web" among the service's
 * marketing products. Products from all three commands pass through blWebproductFromSDK, so their
 * output shares one shape in which missing texts are empty strings. Flags with no counterpart in
 * the SDK are still accepted but refused with a message before a client is loaded, so these errors
 * need no workspace. The registration at the end ties each flag to an options object that the
 * command's closure reads when it runs.
 */
#include <ostream>

#include "internal/cmd/brandloom/brandloom.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/terminal.hpp"
#include "sdk/client.hpp"

namespace velmora::cmd {

void blWebproductMedia::encode(json::Writer& w) const {
  w.beginObject();
  w.key("url").string(URL);
  w.key("type").string(Type);
  w.endObject();
}

// All keys are written for every product. Optional values were already replaced by "" in the
// conversion, so a reader sees no null among these strings and can't tell a missing title from an
// empty one.
void blWebproduct::encode(json::Writer& w) const {
  w.beginObject();
  w.key("id").string(ID);
  w.key("title").string(Title);
  w.key("status").string(Status);
  w.key("url").string(URL);
  w.key("fail_reason").string(FailReason);
  w.key("favicon_url").string(FaviconURL);
  json::Encode(w.key("medias"), Medias);
  w.endObject();
}

// The only place where SDK products become the command's own type; a new output field has to be
// filled here as well as written in encode.
blWebproduct blWebproductFromSDK(const sdk::api::MarketingProduct& p) {
  blWebproduct out{
      .ID = p.Id.String(),
      .Title = p.Title.value_or(""),
      .Status = p.Status.value,
      .URL = p.SourceUrl.value_or(""),
      .FailReason = p.FailReason.value_or(""),
      .FaviconURL = p.FaviconUrl.value_or(""),
  };
  // value_or yields a vector by value, and the range-for keeps that temporary alive for the whole
  // loop. Absent medias simply give no iterations.
  for (const auto& m : p.Medias.value_or(std::vector<sdk::api::MarketingProductMedia>{})) {
    // The printed media type is the SDK's viewport value, or "" when the media has none.
    out.Medias.push_back({.URL = m.Url, .Type = m.Viewport ? m.Viewport->value : ""});
  }
  return out;
}

// Offset exists only so that a non-zero value can be refused.
struct BLWebproductsListOptions {
  std::int64_t Limit = 20;
  std::int64_t Offset = 0;
};

errs::Err runBLWebproductsList(Context& ctx, const BLWebproductsListOptions& opts) {
  // Zero is also the flag's default, so an explicit --offset 0 passes unnoticed; any other value,
  // negative ones included, ends the command before a request is made.
  if (opts.Offset != 0) {
    return errs::New(errs::KindUserInput,
                     "--offset is not supported by the current SDK webproducts list spec; use --limit for the first "
                     "page.");
  }
  using sdk::api::MarketingProduct;
  // The page holds products of every type; the others have no row and no JSON.
  const ListView<MarketingProduct, sdk::api::MarketingProductList> view{
      .columns = {{"ID"}, {"Title"}, {"Status"}, {"URL"}},
      .row =
          [](const MarketingProduct& item, const Emit& row) {
            // Filtering happens after the fetch, so the table can have fewer rows than the
            // products received: a page of 20 with 5 of other types shows 15.
            if (item.Type != "web") return;
            const blWebproduct p = blWebproductFromSDK(item);
            const std::string title = render::StringOrDash(p.Title), url = render::StringOrDash(p.URL);
            row({p.ID, title, p.Status, url});
          },
      .item =
          [](json::Writer& w, const MarketingProduct& p) {
            // Has to be the same test as in the row callback, or the table and the JSON would list
            // different products. For other types nothing is written at all.
            if (p.Type == "web") blWebproductFromSDK(p).encode(w);
          },
  };
  // The view sets neither .page nor .after, so unlike the hooks and settings lists it adds no
  // envelope and no paging line of its own.
  return printListing(ctx, view, [&](auto& items) { return listBLProducts(ctx, opts.Limit, items); });
}

// Subtitle, FaviconURL, Desktop and Mobile are collected only to be refused; none of them reaches
// the request.
struct BLWebproductsCreateOptions {
  std::string URL;
  std::string Title;
  std::string Subtitle;
  std::string Description;
  std::string FaviconURL;
  std::vector<std::string> Desktop;
  std::vector<std::string> Mobile;
};

// Without a URL and a title the registration prints the help instead.
errs::Err runBLWebproductsCreate(Context& ctx, const BLWebproductsCreateOptions& opts) {
  auto refuse = [](std::string msg) { return errs::New(errs::KindUserInput, std::move(msg)); };
  // Unsupported flags are checked before the missing URL, so --title with --subtitle and no --url
  // complains about the subtitle. An empty value counts as not given.
  if (!opts.Subtitle.empty()) return refuse("--subtitle is not exposed by the current SDK web product create spec.");
  if (!opts.FaviconURL.empty()) {
    return refuse("--favicon-url is not exposed by the current SDK web product create spec.");
  }
  if (!opts.Desktop.empty() || !opts.Mobile.empty()) {
    return refuse("--desktop/--mobile are not exposed by the current SDK web product create spec; use --url.");
  }
  // Reached with a title but no URL; with both empty the registration prints the help and does not
  // call this function.
  if (opts.URL.empty()) return refuse("--url is required by the current SDK web product create spec.");

  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  sdk::api::MarketingProductCreateRequest body;
  body.Source = "web_url";
  body.Url = opts.URL;
  // Title and description are set only when non-empty, so an omitted flag leaves the field unset
  // in the request instead of sending "".
  if (!opts.Title.empty()) body.Title = opts.Title;
  if (!opts.Description.empty()) body.Description = opts.Description;
  auto created = client->client->Brandloom.CreateProduct(ctx.http, body);
  if (!created) return service::MapSDKError(created.error());
  auto product = blWebproductFromSDK(*created);
  // With --json the full product is printed, otherwise just its id, which suits use in scripts.
  // The id comes from the service and so goes through TerminalText before it is written.
  if (ctx.json) return render::JSONTo(ctx.out, product);
  ctx.out << text::TerminalText(product.ID) << "\n";
  return nullptr;
}

// The shared import runner does the work; this supplies the source name, the same one create
// sends, and the printer. The printer writes JSON without looking at ctx.json.
errs::Err runBLWebproductsFetch(Context& ctx, const BLImportFetchOptions& opts) {
  return runBLImportFetch(ctx, opts, "web_url", [](Context& c, const sdk::api::MarketingProduct& p) {
    return render::JSONTo(c.out, blWebproductFromSDK(p));
  });
}

void addBLWebproducts(cli::Command& parent, Context& ctx) {
  auto& group = parent.AddCommand({
      .Use = "webproducts",
      .Short = "Manage Brandloom web products",
      .Example = "  velmora brandloom webproducts list\n"
                 "  velmora brandloom webproducts create --url https://example.com --title \"Product\"\n"
                 "  velmora brandloom webproducts fetch --url https://example.com --wait",
  });

  // Owned jointly with the run closure, because the flags keep raw pointers into it after this
  // function has returned.
  auto listOpts = std::make_shared<BLWebproductsListOptions>();
  auto& list = group.AddCommand({
      .Use = "list",
      .Short = "List Brandloom web products",
      .Example = "  velmora brandloom webproducts list\n  velmora brandloom webproducts list --limit 50",
      .Run = [&ctx, listOpts](cli::Command&, const std::vector<std::string>&) {
        return runBLWebproductsList(ctx, *listOpts);
      },
  });
  list.Flags().IntVar(&listOpts->Limit, "limit", 20, "page limit");
  list.Flags().IntVar(&listOpts->Offset, "offset", 0, "deprecated; SDK webproducts list uses cursor pagination");

  auto createOpts = std::make_shared<BLWebproductsCreateOptions>();
  auto& create = group.AddCommand({
      .Use = "create",
      .Short = "Create a web product from a URL",
      .Example = "  velmora brandloom webproducts create --url https://example.com --title \"Landing Page\"",
      .Run = [&ctx, createOpts](cli::Command& cmd, const std::vector<std::string>&) -> errs::Err {
        // Only these two flags are looked at: --description alone also prints the help and
        // succeeds, while --title alone goes on and fails for want of a URL.
        if (createOpts->URL.empty() && createOpts->Title.empty()) {
          cmd.PrintHelp(ctx.out);
          return nullptr;
        }
        return runBLWebproductsCreate(ctx, *createOpts);
      },
  });
  auto& flags = create.Flags();
  flags.StringVar(&createOpts->URL, "url", "", "homepage URL");
  flags.StringVar(&createOpts->Title, "title", "", "title");
  flags.StringVar(&createOpts->Subtitle, "subtitle", "", "deprecated; not exposed by the current SDK create spec");
  flags.StringVar(&createOpts->Description, "description", "", "description");
  flags.StringVar(&createOpts->FaviconURL, "favicon-url", "", "deprecated; not exposed by the current SDK create spec");
  flags.StringArrayVar(&createOpts->Desktop, "desktop", {}, "deprecated; not exposed by the current SDK create spec");
  flags.StringArrayVar(&createOpts->Mobile, "mobile", {}, "deprecated; not exposed by the current SDK create spec");

  addBLImportFetch(group, ctx,
                   {.Use = "fetch",
                    .Short = "Import a web product from a URL",
                    .Example = "  velmora brandloom webproducts fetch --url https://example.com\n"
                               "  velmora brandloom webproducts fetch --url https://example.com --wait --timeout 2m"},
                   "page URL (required)", runBLWebproductsFetch);
}

}  // namespace velmora::cmd
