/*
 * Lists job types page by page and renders their names, parameters and constraints. readJobTypes
 * sends one request per cursor and feeds the decoded records to a KeptJobTypes sink, which stores
 * what its keep function adds; the full listing and the row listing differ in that function. For
 * the parameter table, usage hints must be attached before renderResolvedParams runs, because it
 * looks at the Usage texts to decide whether to show the CLI column.
 */
#include "internal/cmd/shared/catalog_view.hpp"

#include <algorithm>
#include <ostream>

#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/paging.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/terminal.hpp"
#include "sdk/listing.hpp"

namespace velmora::cmd {

namespace {

// The part of the query that stays the same from page to page; readJobTypes sets Cursor for each
// request.
sdk::api::ListJobSetTypesParams jobTypeParams(const std::vector<std::string>& labels, std::string_view mediaType) {
  sdk::api::ListJobSetTypesParams params;
  // Creates the list before the loop adds to it, so Label is set even when labels is empty.
  params.Label.emplace();
  for (const auto& l : labels) params.Label->emplace_back(l);
  params.Limit = 200;
  // An empty media type leaves Type unset, so the listing is not narrowed by type.
  if (!mediaType.empty()) params.Type = sdk::api::ListJobSetTypesParamsType(std::string(mediaType));
  return params;
}

// The usage hints that follow from a parameter's name alone.
std::string nameUsage(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> kHints[] = {
      {"input_image", "use --image <path-or-id>"},
      {"input_images", "use repeated --image"},
      {"start_image", "use --start-image <path-or-id>"},
      {"end_image", "use --end-image <path-or-id>"},
      {"video", "use --video <path-or-id>"},
      {"input_video", "use --video <path-or-id>"},
      {"image_references", "use repeated --image-references (or --image)"},
      {"video_references", "use repeated --video-references (or --video)"},
      {"audio_references", "use repeated --audio-references (or --audio)"},
  };
  // Names must match in full: "video" gets a hint, "video_url" does not.
  for (const auto& [n, hint] : kHints) {
    if (n == name) return std::string(hint);
  }
  // These two hints are built at run time from BinName(), so they cannot sit in the table of
  // string views.
  if (name == "voice_id") return "use a voice id from: " + errs::BinName() + " voices list";
  if (name == "voice_type") return "use the voice's type from: " + errs::BinName() + " voices list";
  return "";
}

// Strings are shown bare and other values as JSON, so "auto" gives auto and a default of null
// gives null. The dash stands for no default, or for one that cannot be encoded.
std::string defaultCell(const std::optional<json::Value>& def) {
  if (!def) return std::string(render::kDash);
  if (def->isString()) return def->str();
  auto encoded = json::Marshal(*def);
  return encoded ? *encoded : std::string(render::kDash);
}

std::string typeCell(const schema::ResolvedParam& p) {
  if (p.Enum.empty()) return p.Type;
  std::string out;
  // The comma is added once out has text: "1k" and "2k" give 1k, then 1k,2k.
  for (const auto& e : p.Enum) out += (out.empty() ? "" : ",") + e;
  return out;
}

}  // namespace

errs::Err JobTypeCatalogPage::decode(json::DecodeContext& c, json::View v) {
  if (!v.isObject() && !v.isNull()) return c.mismatch(v, "object");
  // Filled by position from the key list below: f[0] is items and f[1] is cursor. The two orders
  // must match.
  json::View f[2];
  if (auto e = c.fields(v, {"items", "cursor"}, f)) return e;
  if (f[0]) {
    // Ends with this block, so the cursor is not decoded inside the scope of "items".
    auto scope = c.field("items");
    if (auto e = json::Decode(c, f[0], Items)) return e;
  }
  if (f[1]) {
    auto scope = c.field("cursor");
    if (auto e = json::Decode(c, f[1], Cursor)) return e;
  }
  return nullptr;
}

// Takes the same two keys as decode; a new key belongs in both.
errs::Err JobTypeCatalogPage::read(json::Reader& r, const json::FieldHook* hook) {
  static constexpr json::Field kFields[] = {
      json::FieldOf<&JobTypeCatalogPage::Items>("items"),
      json::FieldOf<&JobTypeCatalogPage::Cursor>("cursor"),
  };
  static constexpr json::KeyIndex kKeys(kFields);
  return json::ReadRecord(r, this, "object", kFields, kKeys, hook);
}

namespace {

// Every record of the labels, page by page, handed to items: each page's
// item list starts anew (start(false)).
errs::Err readJobTypes(const http::Context& ctx, const sdk::Velmora& client, const std::vector<std::string>& labels,
                       std::string_view mediaType, sdk::ItemSink<JobTypeCatalogItem>& items) {
  // Lives outside the lambda, which captures it by reference and replaces just the cursor on each
  // call.
  auto params = jobTypeParams(labels, mediaType);
  return followCursors("Job types API",
                       [&](const std::optional<std::string>& cursor) -> errs::Result<std::optional<std::string>> {
                         params.Cursor = cursor;
                         auto resp = client.Raw.ListJobSetTypes(ctx, &params);
                         if (!resp) return errs::Fail(service::MapSDKError(resp.error()));
                         // Must come before the body is read as a list, since an error reply does
                         // not hold a page.
                         if (auto e = checkJobTypeResponse(*resp)) return errs::Fail(e);
                         // The records go to the sink, and page->rest keeps the cursor. If a page
                         // fails after some records were handed over, both callers return the
                         // error and drop the sink.
                         auto page = sdk::ReadListReply<JobTypeCatalogPage>(resp->body, "items", items);
                         if (!page) return errs::Fail(jobTypeDecodeError(page.error()));
                         return std::move(page->rest.Cursor);
                       });
}

// Keeps what keep(record, out) adds to out of each record, across the pages;
// a page whose item list comes again keeps only the last one's.
template <class R, class Keep>
class KeptJobTypes final : public sdk::ItemSink<JobTypeCatalogItem> {
 public:
  explicit KeptJobTypes(Keep keep) : keep_(std::move(keep)) {}
  // With 200 entries kept before a page, mark_ is 200. If the page adds 3 and its list then comes
  // again, out is cut from 203 back to 200 and filled anew. mark_ counts entries kept, not records
  // received, so this also holds when keep_ skips some.
  void start(bool again) override {
    if (again) {
      // Vector resize can also grow, so R must be default-constructible even though this call is
      // meant to shrink.
      out.resize(mark_);
    } else {
      mark_ = out.size();
    }
  }
  // keep_ gets the whole vector, so it may add nothing for a record.
  void item(const JobTypeCatalogItem& item) override { keep_(item, out); }

  std::vector<R> out;

 private:
  Keep keep_;
  std::size_t mark_ = 0;  // where the current page's records start
};

}  // namespace

errs::Result<std::vector<JobTypeCatalogItem>> listJobTypesWithClient(const http::Context& ctx,
                                                                     const sdk::Velmora& client,
                                                                     const std::vector<std::string>& labels,
                                                                     std::string_view mediaType) {
  auto add = [](const JobTypeCatalogItem& item, std::vector<JobTypeCatalogItem>& out) { out.push_back(item); };
  KeptJobTypes<JobTypeCatalogItem, decltype(add)> all(add);
  if (auto err = readJobTypes(ctx, client, labels, mediaType, all)) return errs::Fail(err);
  // The move is needed because out is a member of a local, which a plain return would copy.
  return std::move(all.out);
}

errs::Result<std::vector<JobTypeCatalogItem>> listJobTypes(const Context& ctx, const std::vector<std::string>& labels,
                                                           std::string_view mediaType) {
  auto client = loadSDKClient(ctx);
  if (!client) return errs::Fail(client.error());
  // The local client owns the shared pointer behind this reference and must stay alive until the
  // listing returns.
  return listJobTypesWithClient(ctx.http, *client->client, labels, mediaType);
}

errs::Result<std::vector<CatalogRow>> listCatalogRows(const http::Context& ctx, const sdk::Velmora& client,
                                                      const std::vector<std::string>& labels,
                                                      std::string_view mediaType,
                                                      const std::function<bool(const JobTypeCatalogItem&)>& keep) {
  auto add = [&keep](const JobTypeCatalogItem& item, std::vector<CatalogRow>& out) {
    // An empty std::function throws when called, so keep is tested before use; without one, each
    // record gives a row.
    if (keep && !keep(item)) return;
    // Just three texts are kept per record, so the schemas do not pile up across the pages.
    out.push_back({item.normalizedJobType(), item.DisplayName, item.Type});
  };
  KeptJobTypes<CatalogRow, decltype(add)> rows(add);
  if (auto err = readJobTypes(ctx, client, labels, mediaType, rows)) return errs::Fail(err);
  return std::move(rows.out);
}

sdk::ListReply<CatalogRows> handCatalogRows(std::vector<CatalogRow>& rows,
                                            const std::function<bool(const CatalogRow&, const CatalogRow&)>& less,
                                            sdk::ItemSink<CatalogRow>& items) {
  // Reorders the caller's vector in place. less must be a strict ordering, false for two equal
  // rows; a "less or equal" test would break the sort.
  std::stable_sort(rows.begin(), rows.end(), less);
  // Called even when rows is empty, so the sink still sees a list begin.
  items.start(false);
  for (const auto& row : rows) items.item(row);
  return {.items = true};
}

// The result may be a view of displayName, so that text has to outlive it.
std::string_view shownModelName(std::string_view jobType, std::string_view displayName) {
  return jobType == "brain_activity" ? "Buzzmeter" : displayName;
}

void encodeCatalogSummary(json::Writer& w, std::string_view displayName, std::string_view jobType,
                          std::string_view type) {
  w.beginObject();
  w.key("display_name").string(displayName);
  w.key("job_type").string(jobType);
  w.key("type").string(type);
  w.endObject();
}

void printCatalogHeader(Context& ctx, std::string_view name, std::string_view jobType, std::string_view mediaType) {
  ctx.out << text::TerminalText(name) << " (" << text::TerminalText(jobType) << ", " << text::TerminalText(mediaType)
          << ")\n\n";
}

// Works on its own copy of the list. The hint for "medias" depends on the model's rules, while the
// others follow from the name; an empty hint leaves an existing Usage alone.
std::vector<schema::ResolvedParam> attachParamUsage(std::vector<schema::ResolvedParam> params, const ContractRules& rules) {
  for (auto& p : params) {
    std::string hint = p.Name == "medias" ? mediaUsageFromRules(rules) : nameUsage(p.Name);
    if (!hint.empty()) p.Usage = std::move(hint);
  }
  return params;
}

// Works by text search, not by evaluating the rule. The first rule that contains both pieces,
// spacing included, decides, and without one the general hint is given.
std::string mediaUsageFromRules(const ContractRules& rules) {
  const schema::ContractRule* found = nullptr;
  if (rules) {
    for (const auto& r : *rules) {
      if (r.CEL.find("params.medias") != std::string::npos &&
          r.CEL.find(".role == \"image\"") != std::string::npos) {
        found = &r;
        break;
      }
    }
  }
  if (!found) return "use --image/--video/--audio";
  const std::string& cel = found->CEL;
  // Tested first, as the narrowest case: size(params.medias) == 1 && params.medias[0].role ==
  // "image" asks for exactly one image.
  if (cel.find("size(params.medias) == 1") != std::string::npos) return "use exactly one --image <path-or-id>";
  // A rule with neither .all( nor a minimum of one, such as params.medias.exists(m, m.role ==
  // "image"), gets the plain hint. With params.medias.all(m, m.role == "image") the code falls
  // through to "one or more".
  if (cel.find(".all(") == std::string::npos && cel.find("size(params.medias) >= 1") == std::string::npos) {
    return "use --image <path-or-id>";
  }
  return "use one or more --image";
}

// Changes params in place and overwrites an existing Usage, so it has the last word when run after
// attachParamUsage. Other job types are left untouched.
void attachBrandloomPresetUsage(std::string_view jobType, std::vector<schema::ResolvedParam>& params) {
  if (jobType != "brandloom_2_image" && jobType != "brandloom_v2_video") return;
  for (auto& p : params) {
    if (p.Name == "preset_id" || p.Name == "mode_id") {
      p.Usage = "use the matching type from: velmora preset list brandloom-v2 --json";
    }
  }
}

errs::Err renderResolvedParams(Context& ctx, const std::vector<schema::ResolvedParam>& params) {
  bool withUsage = false;
  // Looks at all parameters before the first row is built, because the header and the rows must
  // agree on the number of columns.
  for (const auto& p : params) withUsage = withUsage || !p.Usage.empty();
  std::vector<render::Column> cols{{"Param"}, {"Type"}, {"Default"}, {"Required"}};
  if (withUsage) cols.push_back({"CLI"});
  std::vector<render::Row> rows;
  rows.reserve(params.size());
  for (const auto& p : params) {
    render::Row row{p.Name, typeCell(p), defaultCell(p.Default), p.Required ? "yes" : ""};
    // Added even when this parameter has no hint, so that each row has five cells like the header.
    if (withUsage) row.push_back(p.Usage);
    rows.push_back(std::move(row));
  }
  return render::TableTo(ctx.out, cols, rows);
}

void renderContractRules(Context& ctx, const ContractRules& rules) {
  // Returns before the heading, so an absent list and an empty one both print nothing.
  if (!rules || rules->empty()) return;
  ctx.out << "\nCONSTRAINTS\n";
  for (const auto& r : *rules) ctx.out << "- " << text::TerminalText(r.Message.empty() ? r.CEL : r.Message) << "\n";
}

}  // namespace velmora::cmd
