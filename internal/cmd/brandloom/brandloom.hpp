#pragma once
// `brandloom` (aliases `marketing`, `bl`): the marketing product's assets in
// the selected workspace. Service records are never printed as they come:
// each is converted into one of the records below first, and --json prints
// those (every key always written, absent values as null, lists never null).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"
#include "internal/render/output.hpp"
#include "sdk/api/generated/models_brandloom.hpp"

namespace velmora::sdk {
class Velmora;
}

namespace velmora::cmd {

// ---------------------------------------------------------------------------
// Ad formats and ad references.

struct blAdFormatMedia {
  std::string ThumbnailURL;
  std::string URL;
  void encode(json::Writer& w) const;
};

struct blAdFormat {
  std::string ID;
  std::string Name;
  std::string Type;
  std::int64_t Priority = 0;
  std::optional<blAdFormatMedia> Media;  // the service's media is not carried over
  void encode(json::Writer& w) const;
};

struct blAdReference {
  std::string ID;
  std::optional<std::string> VideoInputID;
  std::optional<std::string> JobID;
  std::optional<std::string> SourcePlatform;
  std::string Status;
  std::optional<std::string> FailReason;
  std::optional<std::string> VideoS3URL;
  std::optional<std::string> VideoThumbnailURL;
  std::optional<double> VideoDurationSeconds;
  std::optional<std::string> AvatarID;
  std::optional<std::string> ProductID;
  std::string CreatedAt;
  std::string UpdatedAt;
  void encode(json::Writer& w) const;
};
blAdReference blAdReferenceFromSDK(const sdk::api::MarketingAdReference& r);

// ---------------------------------------------------------------------------
// Brand kits.

struct blBrandKitData {
  std::string BrandName;
  std::string WebsiteURL;
  std::string Logo;
  std::string BusinessOverview;
  std::string Tagline;
  std::string Industry;
  void encode(json::Writer& w) const;
};

struct blBrandKitProgress {
  std::string Step;
  std::string StepLabel;
  std::int64_t StepIndex = 0;
  std::int64_t TotalSteps = 0;
  double Progress = 0;  // a fraction
  std::string Status;
  std::optional<std::string> Error;
  std::string At;
  void encode(json::Writer& w) const;
};

struct blBrandKit {
  std::string ID;
  std::string Status;
  std::optional<std::string> ScrapURL;
  std::optional<std::string> ScreenshotURL;
  blBrandKitData Data;
  std::optional<std::string> Error;
  std::optional<blBrandKitProgress> LatestProgress;
  std::optional<std::string> JobSetID;  // always null
  std::string CreatedAt;
  std::string UpdatedAt;
  void encode(json::Writer& w) const;
};
blBrandKit blBrandKitFromSDK(const sdk::api::MarketingBrandKit& k);

// ---------------------------------------------------------------------------
// Avatars, hooks and settings.

struct blAvatar {
  std::string ID;
  std::string Name;
  std::string Type;
  std::string Gender;
  std::string PreviewURL;
  void encode(json::Writer& w) const;
};
blAvatar blAvatarFromSDK(const sdk::api::MarketingAvatar& a);

struct blSetupItem {
  std::string ID;
  std::string Type;
  std::string Name;
  std::string Prompt;
  std::optional<std::string> JobID;
  std::optional<std::string> JobStatus;
  bool IsPinned = false;
  std::optional<std::string> ThumbnailURL;
  std::optional<std::string> VideoURL;
  std::string Source;
  void encode(json::Writer& w) const;
};
blSetupItem blSetupItemFromSDK(const sdk::api::MarketingSetupItem& item);

// The prompt on one line: white-space runs become one space, ends trimmed;
// "—" when nothing is left, the first 90 code points and "..." when longer.
std::string blSetupPromptPreview(std::string_view prompt);

// ---------------------------------------------------------------------------
// Products ("physical") and web products ("web"): one service record.

struct blProductMedia {
  std::string URL;
  bool IsPrimary = false;
  void encode(json::Writer& w) const;
};

struct blProduct {
  std::string ID;
  std::string Title;
  std::string Status;
  std::string ScrapeURLDomain;
  std::string FailReason;
  std::vector<blProductMedia> Medias;
  void encode(json::Writer& w) const;
};
blProduct blProductFromSDK(const sdk::api::MarketingProduct& p);

struct blWebproductMedia {
  std::string URL;
  std::string Type;  // the media's viewport
  void encode(json::Writer& w) const;
};

struct blWebproduct {
  std::string ID;
  std::string Title;
  std::string Status;
  std::string URL;
  std::string FailReason;
  std::string FaviconURL;
  std::vector<blWebproductMedia> Medias;
  void encode(json::Writer& w) const;
};
blWebproduct blWebproductFromSDK(const sdk::api::MarketingProduct& p);

// What `products fetch` and `webproducts fetch` share: the import request,
// the wait and the output; toJSON prints the command's own record.
struct BLImportFetchOptions {
  std::string URL;
  bool Wait = false;
  cli::Duration Timeout{0};
};
using BLProductJSON = errs::Err (*)(Context& ctx, const sdk::api::MarketingProduct& p);
errs::Err runBLImportFetch(Context& ctx, const BLImportFetchOptions& opts, std::string_view source,
                           BLProductJSON toJSON);
// Registers a fetch command: its flags, and the help when --url is empty.
using BLImportFetchRun = errs::Err (*)(Context& ctx, const BLImportFetchOptions& opts);
void addBLImportFetch(cli::Command& group, Context& ctx, cli::CommandSpec spec, std::string_view urlHelp,
                      BLImportFetchRun run);

// ---------------------------------------------------------------------------
// Shared by the family.

// --size and --cursor of the ad-reference and brand-kit lists, and the
// request parameters they make: the size always, the cursor as typed when
// given.
struct BLPageOptions {
  std::int64_t Size = 20;
  std::string Cursor;
};
void addBLPageFlags(cli::Command& list, BLPageOptions& opts);
template <class P>
P blPageParams(const BLPageOptions& opts) {
  P p;
  p.Size = opts.Size;
  if (!opts.Cursor.empty()) p.Cursor = opts.Cursor;
  return p;
}

// The first page of products of every type, each handed to items: the
// products and webproducts lists show the items of their own type only.
errs::Result<sdk::ListReply<sdk::api::MarketingProductList>> listBLProducts(
    Context& ctx, std::int64_t limit, sdk::ItemSink<sdk::api::MarketingProduct>& items);
// "Next cursor: <cursor>" on standard error: the shortest plain decimal
// text of the number, never an exponent.
void printNextCursor(Context& ctx, double cursor);

// view as a page of brand kits or ad references shows it: with --json
// {"items": [...], "total_count": 0, "cursor": ...} (the service's reply has
// no count), and after the table the "Next cursor" line when the page has a
// cursor.
template <class T, class Env>
ListView<T, Env> blPageView(ListView<T, Env> view) {
  view.page = [](json::Writer& w, const sdk::ListReply<Env>& reply, const std::function<void()>& items) {
    w.beginObject();
    w.key("items");
    items();
    w.key("total_count").int64(0);
    json::Encode(w.key("cursor"), reply.rest.Cursor);
    w.endObject();
  };
  view.after = [](Context& ctx, const sdk::ListReply<Env>& reply) {
    if (reply.rest.Cursor) printNextCursor(ctx, *reply.rest.Cursor);
  };
  return view;
}

// A service time as RFC 3339 at whole seconds in the offset it came in.
std::string blTime(const sdk::api::DateTime& t);
// The value, or "—" when absent or empty.
std::string blOrDash(const std::optional<std::string>& v);
void addBrandloom(cli::Command& root, Context& ctx);
void addBLAdFormats(cli::Command& group, Context& ctx);
void addBLAdReferences(cli::Command& group, Context& ctx);
void addBLBrandKits(cli::Command& group, Context& ctx);
void addBLAvatars(cli::Command& group, Context& ctx);
void addBLHooks(cli::Command& group, Context& ctx);
void addBLSettings(cli::Command& group, Context& ctx);
void addBLProducts(cli::Command& group, Context& ctx);
void addBLWebproducts(cli::Command& group, Context& ctx);

}  // namespace velmora::cmd
