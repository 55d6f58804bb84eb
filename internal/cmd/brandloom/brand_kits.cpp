/*
 * Lists brand kits, shows one, and creates one from a website URL, optionally waiting for the
 * import to end. SDK records are converted to blBrandKit first, and both the JSON and the tables
 * are built from that. Creation returns a kit at once; with the wait option its id is then polled
 * through fetchBrandKit until the status is final or the time limit passes, with progress drawn on
 * stderr. The get command uses the same lookup and the same Field/Value table.
 */
#include <cstdio>
#include <ostream>

#include "internal/cmd/brandloom/brandloom.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/cmd/shared/progress.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/terminal.hpp"
#include "internal/timeutil/timeutil.hpp"
#include "sdk/client.hpp"

namespace velmora::cmd {

// The values here are plain strings, so a detail the service left out is written as "", unlike the
// kit's own optional members, which are written as null.
void blBrandKitData::encode(json::Writer& w) const {
  w.beginObject();
  w.key("brand_name").string(BrandName);
  w.key("website_url").string(WebsiteURL);
  w.key("logo").string(Logo);
  w.key("business_overview").string(BusinessOverview);
  w.key("tagline").string(Tagline);
  w.key("industry").string(Industry);
  w.endObject();
}

void blBrandKitProgress::encode(json::Writer& w) const {
  w.beginObject();
  w.key("step").string(Step);
  w.key("step_label").string(StepLabel);
  w.key("step_index").int64(StepIndex);
  w.key("total_steps").int64(TotalSteps);
  w.key("progress").float64(Progress);
  w.key("status").string(Status);
  // The call to key runs first and hands back the writer, so Encode fills in the value for that
  // key: the text, or null when there is no error.
  json::Encode(w.key("error"), Error);
  w.key("at").string(At);
  w.endObject();
}

// Keys appear in the order of these calls, and the list test compares that order literally, so
// moving a line changes the output.
void blBrandKit::encode(json::Writer& w) const {
  w.beginObject();
  w.key("id").string(ID);
  w.key("status").string(Status);
  json::Encode(w.key("scrap_url"), ScrapURL);
  json::Encode(w.key("screenshot_url"), ScreenshotURL);
  json::Encode(w.key("data"), Data);
  json::Encode(w.key("error"), Error);
  json::Encode(w.key("latest_progress"), LatestProgress);
  json::Encode(w.key("job_set_id"), JobSetID);
  w.key("created_at").string(CreatedAt);
  w.key("updated_at").string(UpdatedAt);
  w.endObject();
}

// Optional members such as ScrapURL and Error are carried over as they are, while the texts inside
// Data collapse to "". blTime drops the fraction of a second and keeps the offset:
// 10:00:00.5+02:00 becomes 10:00:00+02:00.
blBrandKit blBrandKitFromSDK(const sdk::api::MarketingBrandKit& k) {
  blBrandKit out{
      .ID = k.Id.String(),
      .Status = k.Status.value,
      .ScrapURL = k.ScrapUrl,
      .ScreenshotURL = k.ScreenshotUrl,
      .Data =
          {
              .BrandName = k.Data.BrandName.value_or(""),
              .WebsiteURL = k.Data.WebsiteUrl.value_or(""),
              .Logo = k.Data.Logo.value_or(""),
              .BusinessOverview = k.Data.BusinessOverview.value_or(""),
              .Tagline = k.Data.Tagline.value_or(""),
              .Industry = k.Data.Industry.value_or(""),
          },
      .Error = k.Error,
      .CreatedAt = blTime(k.CreatedAt),
      .UpdatedAt = blTime(k.UpdatedAt),
  };
  // Without progress in the reply the member stays unset, which gives null in JSON, a dash in the
  // table and "queued 0%" while waiting.
  if (const auto& p = k.LatestProgress) {
    out.LatestProgress = blBrandKitProgress{
        .Step = p->Step,
        .StepLabel = p->StepLabel,
        .StepIndex = p->StepIndex,
        .TotalSteps = p->TotalSteps,
        .Progress = p->Progress,
        .Status = p->Status.value,
        .Error = p->Error,
        .At = blTime(p->At),
    };
  }
  return out;
}

namespace {

// The progress fraction as a whole percentage, rounded as printf rounds.
std::string progressPercent(double fraction) {
  char buf[32];
  // Exact halves go to the even number: 0.125 gives 12.5 and prints as 12%. snprintf cuts off
  // whatever does not fit in the buffer and still terminates it, so a huge fraction cannot overrun
  // it.
  std::snprintf(buf, sizeof buf, "%.0f%%", fraction * 100);
  return buf;
}

// These are the statuses that end a wait. Another value, including one this code does not know,
// keeps the polling going until the limit.
bool brandKitDone(std::string_view status) {
  return status == "completed" || status == "failed" || status == "canceled";
}

// The SDK error is mapped here, so the get command and the wait can both return it unchanged.
errs::Result<blBrandKit> fetchBrandKit(Context& ctx, const sdk::Velmora& client, std::string_view id) {
  auto kit = client.Brandloom.GetBrandKit(ctx.http, id);
  if (!kit) return errs::Fail(service::MapSDKError(kit.error()));
  return blBrandKitFromSDK(*kit);
}

// Polls at once and then every 2 seconds until the kit ends or the limit is
// reached; reaching it after a poll ends the wait, so a limit of 0 polls once.
errs::Result<blBrandKit> waitBrandKit(Context& ctx, const sdk::Velmora& client, std::string_view id,
                                      cli::Duration limit) {
  // The deadline is fixed once, before the first poll, so time spent in the requests counts
  // towards the limit as well as the sleeps.
  const auto deadline = timeutil::Add(ctx.now(), limit);
  // The line is drawn only when stderr is a terminal and JSON was not asked for. Each return below
  // clears it first, so the result or error starts on an empty line.
  ProgressLine line(ctx, !ctx.json && isStderrTerminal(ctx));
  for (;;) {
    auto kit = fetchBrandKit(ctx, client, id);
    // A failed lookup ends the wait at once, with no retry, and kit then holds the error that is
    // returned. The order of the test matters, because Status can be read only when the lookup
    // succeeded.
    if (!kit || brandKitDone(kit->Status)) {
      line.clear();
      return kit;
    }
    const auto& p = kit->LatestProgress;
    // A kit with no progress yet is shown as "queued 0%", whatever its status is. The id and step
    // are service text, so they go through TerminalText before reaching the terminal.
    line.update(text::TerminalText(kit->ID) + " " + text::TerminalText(p ? p->Step : "queued") + " " +
                progressPercent(p ? p->Progress : 0));
    // Checking after the poll and before the sleep means the reported status is fresh and no sleep
    // is followed by giving up unasked. The wait can therefore overrun: with a limit of 3 seconds
    // the polls at 0 and 2 go on, and the one at 4 ends it.
    if (ctx.now() >= deadline) {
      line.clear();
      return errs::Fail(errs::New(errs::KindAPI, "Timeout after " + cli::FormatDuration(limit) + "; last status " +
                                                     cli::Quote(kit->Status) + "."));
    }
    // Clock and sleep both come from ctx, which lets the tests run long waits without real time
    // passing.
    ctx.sleep(std::chrono::seconds(2));
  }
}

// Source URL is the kit's ScrapURL. The website URL and the job set id are not among the rows and
// appear only in JSON.
errs::Err printBrandKitTable(Context& ctx, const blBrandKit& k) {
  std::vector<render::Row> rows = {
      {"ID", k.ID},
      {"Status", k.Status},
      {"Source URL", blOrDash(k.ScrapURL)},
      {"Screenshot URL", blOrDash(k.ScreenshotURL)},
      {"Brand name", render::StringOrDash(k.Data.BrandName)},
      {"Logo", render::StringOrDash(k.Data.Logo)},
      {"Tagline", render::StringOrDash(k.Data.Tagline)},
      {"Business overview", render::StringOrDash(k.Data.BusinessOverview)},
      {"Industry", render::StringOrDash(k.Data.Industry)},
      {"Created at", render::Date(k.CreatedAt)},
      {"Updated at", render::Date(k.UpdatedAt)},
      {"Latest progress", k.LatestProgress ? k.LatestProgress->Step + " " + progressPercent(k.LatestProgress->Progress) +
                                                 " (" + k.LatestProgress->Status + ")"
                                           : std::string(render::kDash)},
  };
  // An error that is present but empty is treated like none, so no blank row is added.
  if (k.Error && !k.Error->empty()) rows.push_back({"Error", *k.Error});
  return render::TableTo(ctx.out, {{"Field"}, {"Value"}}, rows);
}

}  // namespace

// ---------------------------------------------------------------------------

errs::Err runBLBrandKitsList(Context& ctx, const BLPageOptions& opts) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  // The request below takes a pointer to params, so it has to stay alive until printListing
  // returns.
  auto params = blPageParams<sdk::api::ListMarketingBrandKitsParams>(opts);
  using sdk::api::MarketingBrandKit;
  using List = sdk::api::MarketingBrandKitList;
  const auto view = blPageView(ListView<MarketingBrandKit, List>{
      .columns = {{"ID"}, {"Status"}, {"Brand name"}, {"Source URL"}, {"Created at"}},
      .row =
          [](const MarketingBrandKit& item, const Emit& row) {
            const blBrandKit k = blBrandKitFromSDK(item);
            const std::string name = render::StringOrDash(k.Data.BrandName), source = blOrDash(k.ScrapURL),
                              created = render::Date(k.CreatedAt);
            row({k.ID, k.Status, name, source, created});
          },
      .item = [](json::Writer& w, const MarketingBrandKit& k) { blBrandKitFromSDK(k).encode(w); },
  });
  return printListing(ctx, view, [&](auto& items) -> errs::Result<sdk::ListReply<List>> {
    auto page = client->client->Brandloom.ListBrandKits(ctx.http, &params, items);
    if (!page) return errs::Fail(service::MapSDKError(page.error()));
    return page;
  });
}

errs::Err runBLBrandKitsGet(Context& ctx, const std::string& id) {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  auto kit = fetchBrandKit(ctx, *client->client, id);
  if (!kit) return kit.error();
  if (ctx.json) return render::JSONTo(ctx.out, *kit);
  return printBrandKitTable(ctx, *kit);
}

struct BLBrandKitsFetchOptions {
  std::string URL;
  bool Wait = false;
  // The two minutes are repeated as the flag's default, so change both together.
  cli::Duration Timeout = std::chrono::minutes(2);
};

errs::Err runBLBrandKitsFetch(Context& ctx, const BLBrandKitsFetchOptions& opts) {
  // This comes before the client is loaded, so a missing URL is reported even when no workspace is
  // selected.
  if (opts.URL.empty()) return errs::New(errs::KindUserInput, "Flag --url is required.");
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return client.error();
  const auto& sdkClient = *client->client;

  sdk::api::MarketingBrandKitCreateRequest body;
  // Source is fixed to "url" and the URL is passed on as typed; apart from the empty check,
  // nothing here judges its form.
  body.Source = "url";
  body.Url = opts.URL;
  auto created = sdkClient.Brandloom.CreateBrandKit(ctx.http, body);
  if (!created) return service::MapSDKError(created.error());
  auto kit = blBrandKitFromSDK(*created);
  // Without the wait the kit is printed as the create call returned it, usually unfinished: just
  // the id for people, the full record for JSON.
  if (!opts.Wait) {
    if (ctx.json) return render::JSONTo(ctx.out, kit);
    ctx.out << kit.ID << "\n";
    return nullptr;
  }

  // The status in the create reply is not consulted, so at least one lookup follows even if the
  // kit is already final.
  auto last = waitBrandKit(ctx, sdkClient, kit.ID, opts.Timeout);
  if (!last) return last.error();
  // The record carries the status, so a failed import still prints and succeeds.
  if (ctx.json) return render::JSONTo(ctx.out, *last);
  // Only "failed" becomes an error. A canceled kit falls through to the table and succeeds. With
  // no error text the message simply ends after the colon and space.
  if (last->Status == "failed") {
    return errs::New(errs::KindAPI, "Brand kit fetch failed: " + last->Error.value_or(""));
  }
  return printBrandKitTable(ctx, *last);
}

void addBLBrandKits(cli::Command& parent, Context& ctx) {
  auto& group = parent.AddCommand({
      .Use = "brand-kits",
      .Aliases = {"brand-kit", "bk"},
      .Short = "Brandloom brand kits",
      .Example = "  velmora brandloom brand-kits list\n"
                 "  velmora brandloom brand-kits fetch --url https://example.com --wait\n"
                 "  velmora brandloom brand-kits get <id>",
  });

  auto listOpts = std::make_shared<BLPageOptions>();
  auto& list = group.AddCommand({
      .Use = "list",
      .Short = "List brand kits",
      .Example = "  velmora brandloom brand-kits list\n"
                 "  velmora brandloom brand-kits list --size 50 --cursor <cursor>",
      .Run = [&ctx, listOpts](cli::Command&, const std::vector<std::string>&) {
        return runBLBrandKitsList(ctx, *listOpts);
      },
  });
  addBLPageFlags(list, *listOpts);

  // ExactArgs(1) is what allows the callback to read args[0] without checking the size.
  group.AddCommand({
      .Use = "get <id>",
      .Short = "Fetch a brand kit",
      .Example = "  velmora brandloom brand-kits get <id>",
      .Args = cli::ExactArgs(1),
      .Run = [&ctx](cli::Command&, const std::vector<std::string>& args) { return runBLBrandKitsGet(ctx, args[0]); },
  });

  // The flags below write into this object and the callback reads it later, so the callback's
  // shared copy has to keep it alive.
  auto fetchOpts = std::make_shared<BLBrandKitsFetchOptions>();
  auto& fetch = group.AddCommand({
      .Use = "fetch",
      .Short = "Create a brand kit from a website URL",
      .Example = "  velmora brandloom brand-kits fetch --url https://example.com\n"
                 "  velmora brandloom brand-kits fetch --url https://example.com --wait",
      .Run = [&ctx, fetchOpts](cli::Command&, const std::vector<std::string>&) {
        return runBLBrandKitsFetch(ctx, *fetchOpts);
      },
  });
  fetch.Flags().StringVar(&fetchOpts->URL, "url", "", "website URL (required)");
  fetch.Flags().BoolVar(&fetchOpts->Wait, "wait", false, "block until the kit is completed or failed");
  // The limit is read only together with --wait; otherwise it has no effect.
  fetch.Flags().DurationVar(&fetchOpts->Timeout, "timeout", std::chrono::minutes(2), "wait timeout");
}

}  // namespace velmora::cmd
