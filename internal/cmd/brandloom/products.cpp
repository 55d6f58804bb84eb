/*
 * Turns service product records into the CLI's own product record, lists and creates physical
 * products, and runs the import-and-wait path used by the product and web product fetch commands.
 * Registration binds flags to shared option objects; a command's run function then checks its
 * input, loads the workspace client, calls the service, and prints JSON, a table or an id. An
 * import is created first and its id then drives the polling, so the wait depends on the create
 * reply. Service errors go through service::MapSDKError before they reach the user.
 */
#include <ostream>

#include "internal/cmd/brandloom/brandloom.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/ids.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/cmd/shared/progress.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/terminal.hpp"
#include "internal/timeutil/timeutil.hpp"
#include "sdk/client.hpp"

namespace velmora::cmd {

// Only the address and the primary mark are kept; the service's sort order and viewport are
// dropped here.
void blProductMedia::encode(json::Writer& w) const {
  w.beginObject();
  w.key("url").string(URL);
  w.key("is_primary").boolean(IsPrimary);
  w.endObject();
}

void blProduct::encode(json::Writer& w) const {
  w.beginObject();
  w.key("id").string(ID);
  w.key("title").string(Title);
  w.key("status").string(Status);
  w.key("scrape_url_domain").string(ScrapeURLDomain);
  w.key("fail_reason").string(FailReason);
  json::Encode(w.key("medias"), Medias);
  w.endObject();
}

// Absent optional texts become "" and absent medias an empty list, so the record's JSON has no
// nulls. A failed product with neither domain nor medias prints "scrape_url_domain": "" and
// "medias": [].
blProduct blProductFromSDK(const sdk::api::MarketingProduct& p) {
  blProduct out{
      .ID = p.Id.String(),
      .Title = p.Title.value_or(""),
      .Status = p.Status.value,
      .ScrapeURLDomain = p.SourceUrlDomain.value_or(""),
      .FailReason = p.FailReason.value_or(""),
  };
  // value_or returns the list by value and the range-for keeps that copy alive for the whole loop.
  // The service's order is kept.
  for (const auto& m : p.Medias.value_or(std::vector<sdk::api::MarketingProductMedia>{})) {
    out.Medias.push_back({.URL = m.Url, .IsPrimary = m.IsPrimary});
  }
  return out;
}

// The request carries the size but no type, so the limit counts products before the callers filter
// them. With a limit of 20 and a page of 15 web and 5 physical products, the products list shows 5
// rows.
errs::Result<sdk::ListReply<sdk::api::MarketingProductList>> listBLProducts(
    Context& ctx, std::int64_t limit, sdk::ItemSink<sdk::api::MarketingProduct>& items) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return errs::Fail(client.error());
  sdk::api::ListMarketingProductsParams params;
  params.Size = limit;
  auto page = client->client->Brandloom.ListProducts(ctx.http, &params, items);
  if (!page) return errs::Fail(service::MapSDKError(page.error()));
  return page;
}

namespace {

// Polls at once and then every 2 seconds until the import is "completed" or
// "failed" or the limit is reached; reaching it after a poll ends the wait,
// so a limit of 0 polls once.
errs::Result<sdk::api::MarketingProduct> waitBLImport(Context& ctx, const sdk::Velmora& client, std::string_view id,
                                                      cli::Duration limit) {
  // Fixed once before the first poll, so time spent in requests counts against the limit as well
  // as the sleeps.
  const auto deadline = timeutil::Add(ctx.now(), limit);
  // Drawn only for a person at a terminal; with --json or a redirected standard error nothing is
  // drawn. Each way out of the loop clears the line first, so that a result or an error starts on
  // an empty one.
  ProgressLine line(ctx, !ctx.json && isStderrTerminal(ctx));
  for (;;) {
    auto p = client.Brandloom.GetProduct(ctx.http, id);
    if (!p) {
      line.clear();
      return errs::Fail(service::MapSDKError(p.error()));
    }
    // Tested before the deadline, so an import that finishes on the last poll is returned and not
    // reported as a timeout. "failed" is a normal result here; the caller decides what it means.
    if (p->Status == "completed" || p->Status == "failed") {
      line.clear();
      return p;
    }
    line.update(text::TerminalText(p->Status.value) + " [" + line.elapsed() + "]");
    // With a limit of 3s the polls fall at about 0, 2 and 4 seconds, and the third one ends the
    // wait: the sleep is not shortened to fit the limit.
    if (ctx.now() >= deadline) {
      line.clear();
      return errs::Fail(errs::New(errs::KindAPI, "Timeout after " + cli::FormatDuration(limit) + "."));
    }
    ctx.sleep(std::chrono::seconds(2));
  }
}

}  // namespace

// The source tells the service which kind of import to make, and toJSON picks the record shape;
// the rest is the same for both commands. A timeout ends only the waiting: the product already
// created is not removed.
errs::Err runBLImportFetch(Context& ctx, const BLImportFetchOptions& opts, std::string_view source,
                           BLProductJSON toJSON) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  const auto& sdkClient = *client->client;
  sdk::api::MarketingProductCreateRequest body;
  body.Source = source;
  body.Url = opts.URL;
  auto created = sdkClient.Brandloom.CreateProduct(ctx.http, body);
  if (!created) return service::MapSDKError(created.error());
  const std::string id = created->Id.String();
  // Without the wait, the create reply itself is printed, so its JSON may still show a status such
  // as "queued".
  if (!opts.Wait) {
    if (ctx.json) return toJSON(ctx, *created);
    ctx.out << text::TerminalText(id) << "\n";
    return nullptr;
  }

  auto last = waitBLImport(ctx, sdkClient, id, opts.Timeout);
  if (!last) return last.error();
  // The record carries the status, so a failed import still prints and succeeds.
  if (ctx.json) return toJSON(ctx, *last);
  // The wait returns just "completed" or "failed", so whatever passes this test is completed.
  if (last->Status == "failed") {
    return errs::New(errs::KindAPI, "Fetch failed: " + text::TerminalText(last->FailReason.value_or("")) + ".");
  }
  ctx.out << text::TerminalText(last->Id.String()) << "\n";
  return nullptr;
}

void addBLImportFetch(cli::Command& group, Context& ctx, cli::CommandSpec spec, std::string_view urlHelp,
                      BLImportFetchRun run) {
  // The flags write into this object and Run reads it after this function has returned, so the
  // lambda's shared pointer keeps it alive. ctx is captured by reference and must outlive the
  // command.
  auto opts = std::make_shared<BLImportFetchOptions>();
  spec.Run = [&ctx, opts, run](cli::Command& cmd, const std::vector<std::string>&) -> errs::Err {
    if (opts->URL.empty()) {
      cmd.PrintHelp(ctx.out);
      return nullptr;
    }
    return run(ctx, *opts);
  };
  // Run has to be set before this, because the spec is moved into the group.
  auto& fetch = group.AddCommand(std::move(spec));
  fetch.Flags().StringVar(&opts->URL, "url", "", urlHelp);
  fetch.Flags().BoolVar(&opts->Wait, "wait", false, "block until import completes");
  fetch.Flags().DurationVar(&opts->Timeout, "timeout", std::chrono::seconds(90), "wait timeout");
}

// ---------------------------------------------------------------------------

struct BLProductsListOptions {
  std::int64_t Limit = 20;
  std::int64_t Offset = 0;
};

errs::Err runBLProductsList(Context& ctx, const BLProductsListOptions& opts) {
  // Any nonzero offset is refused, negative ones too, and before the client is loaded, so the
  // message appears even with no workspace selected.
  if (opts.Offset != 0) {
    return errs::New(errs::KindUserInput,
                     "--offset is not supported by the current SDK products list spec; use --limit for the first "
                     "page.");
  }
  using sdk::api::MarketingProduct;
  // The page holds products of every type; the others have no row and no JSON.
  const ListView<MarketingProduct, sdk::api::MarketingProductList> view{
      .columns = {{"ID"}, {"Title"}, {"Status"}, {"Domain"}},
      .row =
          [](const MarketingProduct& item, const Emit& row) {
            // Returning without calling row leaves the product out of the table altogether.
            if (item.Type != "physical") return;
            const blProduct p = blProductFromSDK(item);
            // Only the domain gets a dash when empty; an empty title stays a blank cell.
            const std::string domain = render::StringOrDash(p.ScrapeURLDomain);
            row({p.ID, p.Title, p.Status, domain});
          },
      .item =
          [](json::Writer& w, const MarketingProduct& p) {
            if (p.Type == "physical") blProductFromSDK(p).encode(w);
          },
  };
  return printListing(ctx, view, [&](auto& items) { return listBLProducts(ctx, opts.Limit, items); });
}

struct BLProductsCreateOptions {
  std::string Title;
  std::string Description;
  std::vector<std::string> Images;
};

// Without a title or an image the registration prints the help instead.
errs::Err runBLProductsCreate(Context& ctx, const BLProductsCreateOptions& opts) {
  auto images = sdkMediaInputs(opts.Images, "media_input");
  if (!images) return images.error();
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  sdk::api::MarketingProductCreateRequest body;
  body.Source = "media";
  body.Title = opts.Title;
  // Left out of the request when empty, instead of being sent as an empty text.
  if (!opts.Description.empty()) body.Description = opts.Description;
  body.ImageReferences = std::move(*images);
  auto created = client->client->Brandloom.CreateProduct(ctx.http, body);
  if (!created) return service::MapSDKError(created.error());
  auto product = blProductFromSDK(*created);
  if (ctx.json) return render::JSONTo(ctx.out, product);
  ctx.out << text::TerminalText(product.ID) << "\n";
  return nullptr;
}

errs::Err runBLProductsFetch(Context& ctx, const BLImportFetchOptions& opts) {
  // The lambda captures nothing, which is what lets it convert to the plain function pointer
  // BLProductJSON; the context therefore comes in as a parameter.
  return runBLImportFetch(ctx, opts, "product_url", [](Context& c, const sdk::api::MarketingProduct& p) {
    return render::JSONTo(c.out, blProductFromSDK(p));
  });
}

void addBLProducts(cli::Command& parent, Context& ctx) {
  auto& group = parent.AddCommand({
      .Use = "products",
      .Short = "Manage Brandloom products",
      .Example = "  velmora brandloom products list\n"
                 "  velmora brandloom products create --title \"Sneaker\" --image <upload_id>\n"
                 "  velmora brandloom products fetch --url https://example.com/products/sneaker --wait",
  });

  auto listOpts = std::make_shared<BLProductsListOptions>();
  auto& list = group.AddCommand({
      .Use = "list",
      .Short = "List Brandloom products",
      .Example = "  velmora brandloom products list\n  velmora brandloom products list --limit 50",
      .Run = [&ctx, listOpts](cli::Command&, const std::vector<std::string>&) {
        return runBLProductsList(ctx, *listOpts);
      },
  });
  list.Flags().IntVar(&listOpts->Limit, "limit", 20, "page limit");
  list.Flags().IntVar(&listOpts->Offset, "offset", 0, "deprecated; SDK products list uses cursor pagination");

  auto createOpts = std::make_shared<BLProductsCreateOptions>();
  auto& create = group.AddCommand({
      .Use = "create",
      .Short = "Create a product from uploaded images",
      .Example = "  velmora brandloom products create --title \"Sneaker\" --image <upload_id>\n"
                 "  velmora brandloom products create --title \"Sneaker\" --description \"Limited release\" "
                 "--image <upload_id>",
      .Run = [&ctx, createOpts](cli::Command& cmd, const std::vector<std::string>&) -> errs::Err {
        // Either one missing prints the help and exits with success, so a title without an image
        // sends nothing.
        if (createOpts->Title.empty() || createOpts->Images.empty()) {
          cmd.PrintHelp(ctx.out);
          return nullptr;
        }
        return runBLProductsCreate(ctx, *createOpts);
      },
  });
  create.Flags().StringVar(&createOpts->Title, "title", "", "product title (required)");
  create.Flags().StringVar(&createOpts->Description, "description", "", "product description");
  // The literal is split before the 1 because a hex escape takes every hex digit that follows;
  // joined, the last escape would be read as \xa51.
  create.Flags().StringArrayVar(&createOpts->Images, "image", {}, "uploaded image id (repeatable, \xe2\x89\xa5" "1)");

  addBLImportFetch(group, ctx,
                   {.Use = "fetch",
                    .Short = "Import a product from a web page",
                    .Example = "  velmora brandloom products fetch --url https://example.com/products/sneaker\n"
                               "  velmora brandloom products fetch --url https://example.com/products/sneaker --wait"},
                   "product page URL (required)", runBLProductsFetch);
}

}  // namespace velmora::cmd
