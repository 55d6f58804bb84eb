/*
 * Fetches workspaces, jobs, media, marketing items, projects and catalogues with preset queries
 * and prints them as JSON or as a table. The usual path is to load a client, request a page of 20,
 * convert the records and branch on ctx.json. Further pages are at most hinted at by a cursor
 * line; only the model and workflow catalogues are read to the end. The helpers in the unnamed
 * namespace hold what several lists share: the page shapes, the product filter, the project query
 * and the catalogue printer.
 */
#include "internal/cmd/lists_reference.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "internal/cmd/brandloom/brandloom.hpp"
#include "internal/cmd/mirra_id/mirra_id.hpp"
#include "internal/cmd/project/project.hpp"
#include "internal/cmd/shared/catalog_view.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/dates.hpp"
#include "internal/cmd/shared/job_record.hpp"
#include "internal/cmd/shared/paging.hpp"
#include "internal/cmd/upload/upload.hpp"
#include "internal/cmd/voices/voices.hpp"
#include "internal/cmd/website/website.hpp"
#include "internal/cmd/workflow/workflow.hpp"
#include "internal/cmd/workspace/workspace.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "sdk/client.hpp"

namespace velmora::cmd::reference {

namespace {

// The workspaces of the account, never scoped to one.
errs::Result<std::vector<sdk::api::Workspace>> workspaces(const Context& ctx, const config::Config& cfg) {
  auto client = unscopedSDK(ctx, cfg);
  if (!client) return errs::Fail(client.error());
  auto list = (*client)->Account.ListWorkspaces(ctx.http);
  if (!list) return errs::Fail(service::MapSDKError(list.error()));
  // A reply without items counts as an empty list and not as an error.
  return list->Items.value_or(std::vector<sdk::api::Workspace>{});
}

// The page of brand kits or ad references as --json prints it.
template <class Record>
struct BLPage {
  // Left empty by the initializers in adReferencesList and brandKitsList, which set only the
  // cursor and then append the converted records.
  std::vector<Record> Items;
  std::optional<double> Cursor;
  void encode(json::Writer& w) const {
    w.beginObject();
    json::Encode(w.key("items"), Items);
    w.key("total_count").int64(0);
    json::Encode(w.key("cursor"), Cursor);
    w.endObject();
  }
};

// A page of hooks or settings as --json prints it.
struct SetupPage {
  // Cursor stands before HasMore because setupList sets them with designated initializers, which
  // must follow the order of declaration.
  std::optional<double> Cursor;
  bool HasMore = false;
  std::vector<blSetupItem> Items;
  void encode(json::Writer& w) const {
    w.beginObject();
    json::Encode(w.key("cursor"), Cursor);
    w.key("has_more").boolean(HasMore);
    json::Encode(w.key("items"), Items);
    w.endObject();
  }
};

// The cursor line follows the table, and is skipped when the table fails or the page has no
// cursor.
errs::Err printBLPage(Context& ctx, const std::vector<render::Column>& cols, const std::vector<render::Row>& rows,
                      std::optional<double> cursor) {
  if (auto err = render::TableTo(ctx.out, cols, rows)) return err;
  if (cursor) printNextCursor(ctx, *cursor);
  return nullptr;
}

// The request does not name a type, so the filter runs on the fetched page: 20 products of which 5
// are of the wanted type give 5 records, in the service's order.
errs::Result<std::vector<sdk::api::MarketingProduct>> productsOfType(Context& ctx, std::string_view type) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return errs::Fail(client.error());
  sdk::api::ListMarketingProductsParams params;
  params.Size = 20;
  auto page = client->client->Brandloom.ListProducts(ctx.http, &params);
  if (!page) return errs::Fail(service::MapSDKError(page.error()));
  std::vector<sdk::api::MarketingProduct> out;
  for (auto& p : page->Items.value_or(std::vector<sdk::api::MarketingProduct>{})) {
    // Moving is fine here because value_or made a copy of the items, and the loop keeps that copy
    // alive until it ends.
    if (p.Type == type) out.push_back(std::move(p));
  }
  return out;
}

// Sends one project query and prints whatever record shape comes back. The table has no fixed
// columns; they are worked out from the keys in the reply.
errs::Err projectQuery(Context& ctx, const std::string& project, std::string_view kind, std::string_view request) {
  auto client = projectSDKClient(ctx, {});
  if (!client) return client.error();
  json::Value reply;
  // The request text is parsed before sending, so malformed JSON fails here without a query.
  auto body = json::Parse(request);
  if (!body) return body.error();
  // The sink writes the decoded answer into reply, which is why reply is declared first and read
  // only after this call succeeds.
  if (auto err = queryProjectSDK(*client->sdk, project, kind, *body, projectValueSink(reply))) return err;
  // JSON shows the reply as a whole, including fields that the table below does not use.
  if (ctx.json) return render::JSONTo(ctx.out, reply);

  // Gives list something lasting to refer to when the reply has no items array; the table is then
  // built from no records.
  static const json::Value kNone;
  const json::Value* items = reply.isObject() ? reply.find("items") : nullptr;
  const std::vector<json::Value>& list = items && items->isArray() ? items->items() : kNone.items();
  // The union of the keys of all items, in sorted order: items with {name, id} and {size, id} give
  // the columns id, name, size.
  std::set<std::string> keys;
  for (const auto& item : list) {
    if (!item.isObject()) continue;
    for (const auto& m : item.members()) keys.insert(m.key);
  }
  std::vector<render::Column> cols;
  for (const auto& k : keys) cols.push_back({k});
  std::vector<render::Row> rows;
  for (const auto& item : list) {
    render::Row row;
    // Walks the same set that made the columns, so the cells line up with the headers. A missing
    // key, a null or an item that is not an object gives an empty cell.
    for (const auto& k : keys) {
      const json::Value* v = item.isObject() ? item.find(k) : nullptr;
      if (!v || v->isNull()) {
        row.emplace_back();
      } else if (v->isString()) {
        row.push_back(v->str());
      } else {
        // Numbers, booleans, arrays and objects are shown as their JSON text; if that cannot be
        // produced the cell stays empty.
        row.push_back(json::Marshal(*v, json::Body()).value_or(""));
      }
    }
    rows.push_back(std::move(row));
  }
  // Without keys there would be no columns at all, so a single Items column stands in. Rows exist
  // only for items without fields and are blank: two empty objects give two blank rows.
  if (cols.empty()) {
    cols.push_back({"Items"});
    for (auto& row : rows) row = {""};
  }
  if (auto err = render::TableTo(ctx.out, cols, rows)) return err;
  const json::Value* cursor = reply.isObject() ? reply.find("cursor") : nullptr;
  // Only a non-empty string counts as a next page; a null or missing cursor prints nothing.
  if (cursor && cursor->isString() && !cursor->str().empty()) printNextCursor(ctx, "results", true, &cursor->str());
  return nullptr;
}

// The summary rows of model and workflow list, sorted by media type, then
// by name.
struct CatalogEntry {
  // Name is what the table shows and the sort uses, while the JSON form writes DisplayName and
  // leaves Name out. For models the two can differ, because modelList passes Name through
  // shownModelName.
  std::string JobType, Name, DisplayName, Type;
  void encode(json::Writer& w) const { encodeCatalogSummary(w, DisplayName, JobType, Type); }
};

// Every record of the labels, each page decoded whole.
errs::Result<std::vector<JobTypeCatalogItem>> catalogue(const Context& ctx, const sdk::Velmora& client,
                                                        const std::vector<std::string>& labels) {
  sdk::api::ListJobSetTypesParams params;
  // Label is optional and must hold a list before the loop can append to it.
  params.Label.emplace();
  for (const auto& l : labels) params.Label->emplace_back(l);
  params.Limit = 200;
  std::vector<JobTypeCatalogItem> out;
  // The callback fetches one page of up to 200 and returns its cursor, with which followCursors
  // asks for the next. An error on a later page fails the whole call, and the records gathered so
  // far are dropped.
  auto err = followCursors("Job types API",
                           [&](const std::optional<std::string>& cursor) -> errs::Result<std::optional<std::string>> {
                             // The same params object serves all pages; only the cursor changes,
                             // so labels and limit stay the same throughout.
                             params.Cursor = cursor;
                             auto resp = client.Raw.ListJobSetTypes(ctx.http, &params);
                             if (!resp) return errs::Fail(service::MapSDKError(resp.error()));
                             // A fresh page for each request, so that no items or cursor from the
                             // page before can remain.
                             JobTypeCatalogPage page;
                             if (auto e = decodeJobTypeResponse(*resp, page)) return errs::Fail(e);
                             for (auto& item : page.Items) out.push_back(std::move(item));
                             return page.Cursor;
                           });
  if (err) return errs::Fail(err);
  return out;
}

// Takes the entries by value because it reorders them. Sorting comes before the JSON branch, so
// both outputs have the same order.
errs::Err printCatalog(Context& ctx, std::vector<CatalogEntry> entries, std::string_view firstColumn) {
  // Entries with equal type and name keep the order in which they arrived.
  std::stable_sort(entries.begin(), entries.end(), [](const CatalogEntry& a, const CatalogEntry& b) {
    if (a.Type != b.Type) return a.Type < b.Type;
    // Strings are compared byte by byte, so capitals come first: "Zoom" stands before "alpha".
    return a.Name < b.Name;
  });
  if (ctx.json) return render::JSONTo(ctx.out, entries);
  std::vector<render::Row> rows;
  for (const auto& e : entries) rows.push_back({e.JobType, e.Name, e.Type});
  return render::TableTo(ctx.out, {{std::string(firstColumn)}, {"Name"}, {"Type"}}, rows);
}

}  // namespace

// Joins two sources: the workspaces come from the service, while the selected mark comes from the
// loaded configuration.
errs::Err workspaceList(Context& ctx) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return cfg.error();
  auto list = workspaces(ctx, *cfg);
  if (!list) return list.error();
  if (ctx.json) {
    std::vector<WorkspaceJSON> shown;
    // Stores a pointer into list, so list must stay alive and unchanged until the JSON has been
    // written.
    for (const auto& w : *list) shown.push_back({&w, isSelected(w, *cfg)});
    return render::JSONTo(ctx.out, shown);
  }
  std::vector<render::Row> rows;
  for (const auto& w : *list) {
    rows.push_back({w.Id.String(), std::string(displayName(w)), w.PlanType.value, render::formatCredits(w.Credits),
                    render::Bool(isSelected(w, *cfg))});
  }
  return render::TableTo(ctx.out, {{"ID"}, {"Name"}, {"Plan"}, {"Credits"}, {"Selected"}}, rows);
}

// Looks up the configured workspace in the account's list. An id that the list does not contain
// ends in the same message as no selection, and the command still succeeds.
errs::Err workspaceStatus(Context& ctx) {
  auto cfg = ctx.services->LoadConfig();
  if (!cfg) return cfg.error();
  // With no id configured there is nothing to look up, so the request is skipped.
  if (!cfg->WorkspaceID.empty()) {
    auto list = workspaces(ctx, *cfg);
    if (!list) return list.error();
    for (const auto& w : *list) {
      if (isSelected(w, *cfg)) return printSelectedWorkspace(ctx, w);
    }
  }
  ctx.out << "No workspace selected.\n";
  return nullptr;
}

// JSON prints the service's items directly; for the table they are first converted to the Job
// records that printJobTable takes.
errs::Err generateListVideo(Context& ctx) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  sdk::api::ListJobsParams params;
  params.Size = 20;
  params.Type = sdk::api::ListJobsParamsType::Video;
  auto resp = client->client->Jobs.List(ctx.http, &params);
  if (!resp) return service::MapSDKError(resp.error());
  if (ctx.json) return render::JSONTo(ctx.out, resp->Items);
  std::vector<Job> jobs;
  for (const auto& j : resp->Items.value_or(std::vector<sdk::api::Job>{})) jobs.push_back(jobFromSDK(j));
  return printJobTable(ctx, jobs);
}

errs::Err uploadListAudio(Context& ctx) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  sdk::api::ListMediaParams params;
  params.Type = sdk::api::ListMediaParamsType::Audio;
  params.Size = 20;
  auto list = client->client->Media.List(ctx.http, params);
  if (!list) return service::MapSDKError(list.error());
  // Prints the whole reply, cursor included, so the line about more uploads is needed only after
  // the table.
  if (ctx.json) return render::JSONTo(ctx.out, *list);
  std::vector<render::Row> rows;
  for (const auto& m : list->Items.value_or(std::vector<sdk::api::MediaItem>{})) {
    rows.push_back({m.Id.String(), m.Type.value, listedDate(m.CreatedAt), m.Url});
  }
  if (auto err = render::TableTo(ctx.out, {{"ID"}, {"Type"}, {"Date"}, {"URL"}}, rows)) return err;
  // The word "audio" must match the type in the request above, since the cursor belongs to that
  // filtered list.
  printMoreUploads(ctx, "audio", list->Cursor);
  return nullptr;
}

// The records are converted before the JSON branch, so both outputs are built from the same refs.
errs::Err mirraList(Context& ctx) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  sdk::api::ListMirrasParams params;
  params.ReferenceType = sdk::api::ListMirrasParamsReferenceType(sdk::api::ListMirrasParamsReferenceType::Mirra2);
  params.Size = 20;
  auto list = client->client->Mirras.List(ctx.http, &params);
  if (!list) return service::MapSDKError(list.error());
  std::vector<mirraRef> refs;
  for (const auto& d : list->Items.value_or(std::vector<sdk::api::MirraDetail>{})) refs.push_back(mirraRefFromDetail(d));
  if (ctx.json) return render::JSONTo(ctx.out, refs);

  // The reason column appears only when at least one record has a non-empty reason; an absent
  // reason and an empty one count the same.
  const bool anyFailed =
      std::any_of(refs.begin(), refs.end(), [](const mirraRef& r) { return !r.FailReason.value_or("").empty(); });
  std::vector<render::Column> cols{{"ID"}, {"Name"}, {"Type"}, {"Status"}};
  if (anyFailed) cols.push_back({"Fail reason"});
  std::vector<render::Row> rows;
  for (const auto& r : refs) {
    rows.push_back({r.ID, r.Name, r.Type, r.Status});
    // Must follow the same condition as the header, so that rows and columns both have five
    // entries or both have four. Records without a reason get the placeholder.
    if (anyFailed) rows.back().push_back(render::StringOrDash(r.FailReason.value_or("")));
  }
  return render::TableTo(ctx.out, cols, rows);
}

// Voices are reference elements of one category; the request narrows to that category and asks for
// the newest first.
errs::Err voicesList(Context& ctx) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  sdk::api::ListReferenceElementsParams params;
  params.Category = sdk::api::ReferenceElementType(sdk::api::ReferenceElementType::Voice);
  params.Size = 20;
  params.SortBy = sdk::api::ListReferenceElementsParamsSortBy(sdk::api::ListReferenceElementsParamsSortBy::CreatedAt);
  params.Order = sdk::api::ListReferenceElementsParamsOrder(sdk::api::ListReferenceElementsParamsOrder::Desc);
  auto list = client->client->References.List(ctx.http, &params);
  if (!list) return service::MapSDKError(list.error());
  if (ctx.json) return render::JSONTo(ctx.out, *list);
  std::vector<render::Row> rows;
  for (const auto& v : list->Items.value_or(std::vector<sdk::api::ReferenceElement>{})) {
    rows.push_back({v.Id.String(), voiceName(v), voiceType(v), v.Status.value});
  }
  if (auto err = render::TableTo(ctx.out, {{"ID"}, {"Name"}, {"Voice Type"}, {"Status"}}, rows)) return err;
  // Reached only for the table, because the JSON output above already contains the cursor.
  printMoreVoices(ctx, list->Cursor);
  return nullptr;
}

// One page of transactions: JSON prints it as received, while the table keeps four fields of each
// record.
errs::Err accountTransactions(Context& ctx) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  sdk::api::ListTransactionsParams params;
  params.Size = 20;
  auto page = client->client->Account.ListTransactions(http::Context(), &params);
  if (!page) return service::MapSDKError(page.error());
  if (ctx.json) return render::JSONTo(ctx.out, *page);
  std::vector<render::Row> rows;
  for (const auto& t : page->Items.value_or(std::vector<sdk::api::Transaction>{})) {
    // Credits is converted to double, the type that formatCredits is given elsewhere in the
    // program.
    rows.push_back({listedDate(t.CreatedAt), t.DisplayName, render::formatCredits(static_cast<double>(t.Credits)),
                    t.Action});
  }
  return render::TableTo(ctx.out, {{"Date"}, {"Model"}, {"Credits"}, {"Action"}}, rows);
}

// An empty type lists all formats. The type is not sent to the service; it is compared exactly
// with each style that comes back.
errs::Err adFormatsList(Context& ctx, std::string_view type) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  auto list = client->client->Brandloom.ListImageStyles(ctx.http);
  if (!list) return service::MapSDKError(list.error());
  std::vector<blAdFormat> formats;
  for (const auto& s : list->Items.value_or(std::vector<sdk::api::MarketingImageStyle>{})) {
    // Filtering happens before the JSON branch, so both outputs hold the same formats.
    if (!type.empty() && s.Type != type) continue;
    formats.push_back({.ID = s.Id, .Name = s.Name, .Type = s.Type, .Priority = s.Priority});
  }
  if (ctx.json) return render::JSONTo(ctx.out, formats);
  std::vector<render::Row> rows;
  // Priority is only shown: the rows keep the order in which the service returned them.
  for (const auto& f : formats) rows.push_back({f.ID, f.Name, f.Type, std::to_string(f.Priority)});
  return render::TableTo(ctx.out, {{"ID"}, {"Name"}, {"Type"}, {"Priority"}}, rows);
}

// The converted records go into a BLPage, from which both the JSON and the table are made; the
// cursor travels with them to printBLPage.
errs::Err adReferencesList(Context& ctx) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  sdk::api::ListMarketingAdReferencesParams params;
  params.Size = 20;
  auto page = client->client->Brandloom.ListAdReferences(ctx.http, &params);
  if (!page) return service::MapSDKError(page.error());
  BLPage<blAdReference> resp{.Cursor = page->Cursor};
  for (const auto& r : page->Items.value_or(std::vector<sdk::api::MarketingAdReference>{})) {
    resp.Items.push_back(blAdReferenceFromSDK(r));
  }
  if (ctx.json) return render::JSONTo(ctx.out, resp);
  std::vector<render::Row> rows;
  for (const auto& r : resp.Items) rows.push_back({r.ID, r.Status, blOrDash(r.SourcePlatform), blOrDash(r.VideoS3URL)});
  return printBLPage(ctx, {{"ID"}, {"Status"}, {"Platform"}, {"Video"}}, rows, resp.Cursor);
}

// Works like adReferencesList with brand kits as the records. The brand name is read from the
// kit's nested Data, the other cells from the kit itself.
errs::Err brandKitsList(Context& ctx) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  sdk::api::ListMarketingBrandKitsParams params;
  params.Size = 20;
  auto page = client->client->Brandloom.ListBrandKits(ctx.http, &params);
  if (!page) return service::MapSDKError(page.error());
  BLPage<blBrandKit> resp{.Cursor = page->Cursor};
  for (const auto& k : page->Items.value_or(std::vector<sdk::api::MarketingBrandKit>{})) {
    resp.Items.push_back(blBrandKitFromSDK(k));
  }
  if (ctx.json) return render::JSONTo(ctx.out, resp);
  std::vector<render::Row> rows;
  for (const auto& k : resp.Items) {
    rows.push_back({k.ID, k.Status, render::StringOrDash(k.Data.BrandName), blOrDash(k.ScrapURL),
                    render::Date(k.CreatedAt)});
  }
  return printBLPage(ctx, {{"ID"}, {"Status"}, {"Brand name"}, {"Source URL"}, {"Created at"}}, rows, resp.Cursor);
}

// The JSON here is a plain array of avatars without a cursor, unlike the page object that
// brandKitsList prints.
errs::Err avatarsList(Context& ctx) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  sdk::api::ListMarketingAvatarsParams params;
  params.Size = 20;
  auto page = client->client->Brandloom.ListAvatars(ctx.http, &params);
  if (!page) return service::MapSDKError(page.error());
  std::vector<blAvatar> avatars;
  for (const auto& a : page->Items.value_or(std::vector<sdk::api::MarketingAvatar>{})) {
    avatars.push_back(blAvatarFromSDK(a));
  }
  if (ctx.json) return render::JSONTo(ctx.out, avatars);
  std::vector<render::Row> rows;
  for (const auto& a : avatars) rows.push_back({a.ID, a.Name, a.Type, render::StringOrDash(a.Gender)});
  return render::TableTo(ctx.out, {{"ID"}, {"Name"}, {"Type"}, {"Gender"}}, rows);
}

// Serves both hooks and settings, which share one page type and one table. Only the exact word
// "hooks" selects hooks; other kinds list the settings.
errs::Err setupList(Context& ctx, std::string_view kind) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  sdk::api::ListMarketingSetupItemsParams params;
  params.Size = 20;
  const auto& brandloom = client->client->Brandloom;
  auto page = kind == "hooks" ? brandloom.ListHooks(ctx.http, &params) : brandloom.ListSettings(ctx.http, &params);
  if (!page) return service::MapSDKError(page.error());
  SetupPage resp{.Cursor = page->Cursor, .HasMore = page->HasMore};
  for (const auto& item : page->Items.value_or(std::vector<sdk::api::MarketingSetupItem>{})) {
    resp.Items.push_back(blSetupItemFromSDK(item));
  }
  if (ctx.json) return render::JSONTo(ctx.out, resp);
  std::vector<render::Row> rows;
  for (const auto& it : resp.Items) {
    // The pinned cell holds a check mark or nothing, and the prompt is shortened to a preview for
    // the table; the JSON above goes through the item's own encoding.
    rows.push_back({it.ID, it.Name, render::StringOrDash(it.Source), render::StringOrDash(it.Type),
                    it.IsPinned ? std::string(render::kCheck) : "", blSetupPromptPreview(it.Prompt)});
  }
  auto err = render::TableTo(ctx.out, {{"ID"}, {"Name"}, {"Source"}, {"Type"}, {"Pinned"}, {"Prompt"}}, rows);
  if (err) return err;
  // Needs both the flag and a cursor, so a cursor on the last page prints nothing. printBLPage
  // differs here: it goes by the cursor alone.
  if (page->HasMore && page->Cursor) printNextCursor(ctx, *page->Cursor);
  return nullptr;
}

// Shows the products of type "physical" from the page that productsOfType fetched; webproductsList
// does the same for "web" with its own record and columns.
errs::Err productsList(Context& ctx) {
  auto items = productsOfType(ctx, "physical");
  if (!items) return items.error();
  std::vector<blProduct> products;
  for (const auto& p : *items) products.push_back(blProductFromSDK(p));
  if (ctx.json) return render::JSONTo(ctx.out, products);
  std::vector<render::Row> rows;
  for (const auto& p : products) rows.push_back({p.ID, p.Title, p.Status, render::StringOrDash(p.ScrapeURLDomain)});
  return render::TableTo(ctx.out, {{"ID"}, {"Title"}, {"Status"}, {"Domain"}}, rows);
}

errs::Err webproductsList(Context& ctx) {
  auto items = productsOfType(ctx, "web");
  if (!items) return items.error();
  std::vector<blWebproduct> products;
  for (const auto& p : *items) products.push_back(blWebproductFromSDK(p));
  if (ctx.json) return render::JSONTo(ctx.out, products);
  std::vector<render::Row> rows;
  for (const auto& p : products) {
    // Title and URL may be missing on a web product and then show the placeholder, whereas
    // productsList prints its title as it is.
    rows.push_back({p.ID, render::StringOrDash(p.Title), p.Status, render::StringOrDash(p.URL)});
  }
  return render::TableTo(ctx.out, {{"ID"}, {"Title"}, {"Status"}, {"URL"}}, rows);
}

// The request is fixed JSON text that the compiler does not check; a typing error in it shows up
// only when projectQuery parses it.
errs::Err projectList(Context& ctx) { return projectQuery(ctx, "", "projects", R"({"operation":"list","size":20})"); }

errs::Err projectFoldersList(Context& ctx, const std::string& project) {
  // The project's id is used twice: as the project the query runs in and as the folder_id whose
  // children are listed.
  return projectQuery(ctx, project, "folders",
                      R"({"operation":"children","folder_id":")" + project + R"(","size":20})");
}

errs::Err projectAssetsList(Context& ctx, const std::string& project) {
  // The two literals are joined into one JSON text, so the comma that ends the first is needed.
  // Assets are asked for newest first, whether liked or not.
  return projectQuery(ctx, project, "assets",
                      R"({"operation":"list","size":20,"only_liked":false,"order_by":"created_at",)"
                      R"("ordering":"desc"})");
}

// Lists catalogue records labelled model or app. All of them are converted before printing, so
// output appears only when the whole catalogue could be read.
errs::Err modelList(Context& ctx) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  auto items = catalogue(ctx, *client->client, {"model", "app"});
  if (!items) return items.error();
  std::vector<CatalogEntry> entries;
  for (const auto& item : *items) {
    auto m = item.model();
    // One record that cannot be converted fails the whole list, rather than being left out
    // silently.
    if (!m) return m.error();
    // The table name comes from shownModelName, while the unchanged DisplayName is kept for the
    // JSON.
    entries.push_back({m->JobType, std::string(shownModelName(m->JobType, m->DisplayName)), m->DisplayName, m->Type});
  }
  return printCatalog(ctx, std::move(entries), "Job Type");
}

// Uses loadSDKClient where modelList uses loadWorkspaceSDKClient, and reads the records labelled
// chain.
errs::Err workflowList(Context& ctx) {
  auto client = loadSDKClient(ctx);
  if (!client) return client.error();
  auto items = catalogue(ctx, *client->client, {"chain"});
  if (!items) return items.error();
  std::vector<CatalogEntry> entries;
  for (const auto& item : *items) {
    // The label alone is not enough: records whose type is not a workflow type are passed over
    // before their job type is checked.
    if (!isWorkflowType(item.Type)) continue;
    std::string jobType = item.normalizedJobType();
    // The job type is the name under which a workflow is run, so a workflow without one is
    // reported as an error and not listed blank.
    if (jobType.empty()) return errs::New(errs::KindAPI, "Workflow response is missing job_type.");
    entries.push_back({jobType, item.DisplayName, item.DisplayName, item.Type});
  }
  return printCatalog(ctx, std::move(entries), "Workflow");
}

// The request runs inside callWebsites, which hands the callback the websites resource. There is
// no JSON branch here; printWebsiteReply receives both the reply and the finished rows.
errs::Err websiteList(Context& ctx) {
  auto reply = callWebsites(ctx, [&](const sdk::WebsitesResource& w) { return w.List(ctx.http); });
  if (!reply) return reply.error();
  std::vector<render::Row> rows;
  for (const auto& site : reply->Websites.value_or(std::vector<sdk::api::WebsiteListItem>{})) {
    rows.push_back({site.WebsiteId.String(), cell(site.Name), cell(site.Slug), cell(site.Url),
                    checkCell(site.ProductionDeployed)});
  }
  return printWebsiteReply(ctx, *reply, {{"Website ID"}, {"Name"}, {"Slug"}, {"URL"}, {"Prod"}}, rows);
}

}  // namespace velmora::cmd::reference
