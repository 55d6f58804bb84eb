// Hooks and settings: the service's two kinds of setup item, listed alike.
#include <cmath>

#include "internal/cmd/brandloom/brandloom.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/gotext/gotext.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/quote.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::cmd {

// Keys go out in a fixed order and none is left out. The optional fields pass through
// json::Encode, which writes null for an absent value, while the plain strings are written as they
// are, so an empty prompt appears as "" and not as null.
void blSetupItem::encode(json::Writer& w) const {
  w.beginObject();
  w.key("id").string(ID);
  w.key("type").string(Type);
  w.key("name").string(Name);
  w.key("prompt").string(Prompt);
  json::Encode(w.key("job_id"), JobID);
  json::Encode(w.key("job_status"), JobStatus);
  w.key("is_pinned").boolean(IsPinned);
  json::Encode(w.key("thumbnail_url"), ThumbnailURL);
  json::Encode(w.key("video_url"), VideoURL);
  w.key("source").string(Source);
  w.endObject();
}

// Splitting on white space and joining with single spaces keeps a prompt on one table row,
// whatever line breaks or tabs it holds. Nothing but white space gives the dash. The limit counts
// code points and leaves out the dots, so a cut preview has 93 code points: 45 x, a blank line and
// 50 y join to 96, and the result is 45 x, a space, 44 y and "...".
std::string blSetupPromptPreview(std::string_view prompt) {
  constexpr std::size_t kMax = 90;
  std::string joined;
  for (auto word : text::Fields(prompt)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  if (joined.empty()) return std::string(render::kDash);
  // A text within the limit is returned byte for byte, so an invalid byte in it is kept; just the
  // cut path below rewrites them.
  if (text::RuneCount(joined) <= kMax) return joined;
  std::string out;
  std::size_t i = 0;
  // No end check is needed here: the early return above leaves only texts with more than kMax code
  // points, so i stays inside joined for all 90 steps.
  for (std::size_t n = 0; n < kMax; ++n) {
    auto r = text::DecodeRune(joined, i);
    text::AppendUTF8(out, r.cp);  // a cut text is rebuilt from code points: a bad byte becomes U+FFFD
    i += r.width;
  }
  return out + "...";
}

// Values as the flags deliver them. An empty Cursor or Search means "not given", and the cursor
// stays text until setupListParams parses it.
struct BLSetupListOptions {
  std::int64_t Size = 20;
  std::string Cursor;
  std::string Search;
};

// The table row and the JSON item both go through this conversion. A missing prompt becomes ""
// here, while the job and URL fields stay optional so that encode can still write null for them.
blSetupItem blSetupItemFromSDK(const sdk::api::MarketingSetupItem& item) {
  return {
      .ID = item.Id,
      .Type = item.Type.value,
      .Name = item.Name,
      .Prompt = item.Prompt.value_or(""),
      .JobID = item.JobId,
      .JobStatus = item.JobStatus,
      .IsPinned = item.IsPinned,
      .ThumbnailURL = item.ThumbnailUrl,
      .VideoURL = item.VideoUrl,
      .Source = item.Source,
  };
}

namespace {

// Builds the query without touching the network. Size goes in unconditionally, cursor and search
// only when non-empty, so --search "" equals leaving the flag out. The cursor travels as a number,
// not as the typed text: "12.50" is sent as 12.5.
errs::Result<sdk::api::ListMarketingSetupItemsParams> setupListParams(const BLSetupListOptions& opts) {
  sdk::api::ListMarketingSetupItemsParams params;
  params.Size = opts.Size;
  if (!opts.Cursor.empty()) {
    auto parsed = gotext::ParseFloat(opts.Cursor);
    // A cursor is a time stamp the service handed out: NaN and the
    // infinities are refused with the malformed ones.
    if (parsed.err != gotext::NumError::None || !std::isfinite(parsed.value)) {
      // This wording goes into the wrapped cause. "1e400" is out of range, and NaN or -Inf, which
      // parse without an error, fall under "invalid syntax".
      std::string why = parsed.err == gotext::NumError::Range ? "value out of range" : "invalid syntax";
      return errs::Fail(errs::Wrap(errs::KindUserInput, "Invalid cursor.",
                                   errs::Plain("parsing " + text::Quote(opts.Cursor) + ": " + why)));
    }
    params.Cursor = parsed.value;
  }
  if (!opts.Search.empty()) params.Search = opts.Search;
  return params;
}

}  // namespace

// The client is loaded before the cursor is parsed, so a missing workspace is reported ahead of a
// bad cursor. Any kind other than "hooks" lists settings.
errs::Err runBLSetupList(Context& ctx, std::string_view kind, const BLSetupListOptions& opts) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  auto params = setupListParams(opts);
  if (!params) return params.error();
  using sdk::api::MarketingSetupItem;
  using List = sdk::api::MarketingSetupItemList;
  const ListView<MarketingSetupItem, List> view{
      .columns = {{"ID"}, {"Name"}, {"Source"}, {"Type"}, {"Pinned"}, {"Prompt"}},
      .row =
          [](const MarketingSetupItem& item, const Emit& row) {
            const blSetupItem it = blSetupItemFromSDK(item);
            // The row call accepts views, as the pin mark shows, so the derived texts sit in
            // locals that outlive it.
            const std::string source = render::StringOrDash(it.Source), type = render::StringOrDash(it.Type),
                              prompt = blSetupPromptPreview(it.Prompt);
            row({it.ID, it.Name, source, type, it.IsPinned ? render::kCheck : std::string_view(), prompt});
          },
      .item = [](json::Writer& w, const MarketingSetupItem& item) { blSetupItemFromSDK(item).encode(w); },
      .page =
          [](json::Writer& w, const sdk::ListReply<List>& reply, const std::function<void()>& items) {
            w.beginObject();
            // An absent cursor is written as null. The items callback must run directly after its
            // key, because it supplies that key's value.
            json::Encode(w.key("cursor"), reply.rest.Cursor);
            w.key("has_more").boolean(reply.rest.HasMore);
            w.key("items");
            items();
            w.endObject();
          },
      .after =
          [](Context& c, const sdk::ListReply<List>& reply) {
            // Both conditions matter: the cursor is dereferenced here, and a cursor on the last
            // page leads nowhere.
            if (reply.rest.HasMore && reply.rest.Cursor) printNextCursor(c, *reply.rest.Cursor);
          },
  };
  const auto& brandloom = client->client->Brandloom;
  // The lambda borrows the client, the parameters and kind by reference, so it must not be kept
  // beyond this function.
  return printListing(ctx, view, [&](auto& items) -> errs::Result<sdk::ListReply<List>> {
    auto page = kind == "hooks" ? brandloom.ListHooks(ctx.http, &*params, items)
                                : brandloom.ListSettings(ctx.http, &*params, items);
    if (!page) return errs::Fail(service::MapSDKError(page.error()));
    return page;
  });
}

errs::Err runBLHooksList(Context& ctx, const BLSetupListOptions& opts) { return runBLSetupList(ctx, "hooks", opts); }
errs::Err runBLSettingsList(Context& ctx, const BLSetupListOptions& opts) {
  return runBLSetupList(ctx, "settings", opts);
}

namespace {

using SetupListRun = errs::Err (*)(Context&, const BLSetupListOptions&);

// `hooks` and `settings`: a group with one list command each.
void addSetupGroup(cli::Command& parent, Context& ctx, const std::string& kind, std::string_view searchExample,
                   SetupListRun run) {
  auto& group = parent.AddCommand({
      .Use = kind,
      .Short = "Manage Brandloom " + kind,
      .Example = "  velmora brandloom " + kind + " list\n  velmora brandloom " + kind + " list --search " +
                 std::string(searchExample) + " --size 50",
  });
  // The flags write into this object and the run closure reads it later; shared ownership keeps it
  // alive after this function returns. ctx is held by reference and has to outlive the command
  // tree.
  auto opts = std::make_shared<BLSetupListOptions>();
  auto& list = group.AddCommand({
      .Use = "list",
      .Short = "List Brandloom " + kind,
      .Example = "  velmora brandloom " + kind + " list\n  velmora brandloom " + kind + " list --search " +
                 std::string(searchExample) + " --cursor <cursor>",
      .Run = [&ctx, run, opts](cli::Command&, const std::vector<std::string>&) { return run(ctx, *opts); },
  });
  // The default repeats the initial value of BLSetupListOptions::Size; change the two together.
  list.Flags().IntVar(&opts->Size, "size", 20, "custom item page size; preset items may also be returned");
  list.Flags().StringVar(&opts->Cursor, "cursor", "", "pagination cursor");
  list.Flags().StringVar(&opts->Search, "search", "", "search by name or prompt");
}

}  // namespace

// The kind given here only names the group and fills its help texts. The runner decides what is
// listed, so the two must be paired correctly.
void addBLHooks(cli::Command& parent, Context& ctx) { addSetupGroup(parent, ctx, "hooks", "sale", runBLHooksList); }
void addBLSettings(cli::Command& parent, Context& ctx) {
  addSetupGroup(parent, ctx, "settings", "office", runBLSettingsList);
}

}  // namespace velmora::cmd
