/*
 * Lists one page of references as a table or as JSON. The flags become the query parameters, and
 * the reply's items pass through FailReasons into the listing's own sink. On the way it records in
 * a flag of runMirraList whether an item has a fail reason, and the view reads that flag to choose
 * between four and five columns. The flag therefore has its final value only once the items have
 * gone through.
 */
#include "internal/cmd/mirra_id/mirra_id.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"

namespace velmora::cmd {

struct MirraListOptions {
  bool Mirra2 = false;
  bool MirraCinematic = false;
  std::int64_t Size = 20;
};

namespace {

// Unlike create, no type flag is needed: with neither given, the query asks for Mirra 2
// references, 20 to a page. Mirra2 itself is not read, since it names that same default.
sdk::api::ListMirrasParams mirraListParams(const MirraListOptions& opts) {
  sdk::api::ListMirrasParams params;
  params.ReferenceType = sdk::api::ListMirrasParamsReferenceType(
      opts.MirraCinematic ? sdk::api::ListMirrasParamsReferenceType::MirraCinematic
                          : sdk::api::ListMirrasParamsReferenceType::Mirra2);
  params.Size = opts.Size;
  return params;
}

bool hasFailReason(const sdk::api::MirraDetail& d) { return d.FailReason && !d.FailReason->empty(); }

// Hands the items on to a listing's sink, noting whether an item of the
// reply's item list (the last one, when it has several) has a fail reason.
class FailReasons final : public sdk::ItemSink<sdk::api::MirraDetail> {
 public:
  FailReasons(sdk::ItemSink<sdk::api::MirraDetail>& to, bool& any) : to_(to), any_(any) {}
  void start(bool again) override {
    // A restarted list replaces what came before, so a reason seen in the dropped items must not
    // keep the column.
    any_ = false;
    to_.start(again);
  }
  void item(const sdk::api::MirraDetail& d) override {
    any_ = any_ || hasFailReason(d);
    to_.item(d);
  }
  bool enough() override { return to_.enough(); }

 private:
  sdk::ItemSink<sdk::api::MirraDetail>& to_;
  bool& any_;
};

}  // namespace

errs::Err runMirraList(Context& ctx, const MirraListOptions& opts) {
  auto sdk = loadWorkspaceSDKClient(ctx);
  if (!sdk) return sdk.error();
  // Only the first page is shown.
  const auto params = mirraListParams(opts);
  using sdk::api::MirraDetail;
  using sdk::api::MirraList;
  // The fail reason gets a column when any reference has one.
  bool anyFailed = false;
  // Every row carries five cells, with a dash for no reason, because a row may be built before a
  // later item shows that the fifth column is needed.
  const ListView<MirraDetail, MirraList> view{
      .columns = {{"ID"}, {"Name"}, {"Type"}, {"Status"}, {"Fail reason"}},
      .row =
          [](const MirraDetail& d, const Emit& row) {
            // The row gets a view into these characters, so they must stay in a local until the
            // call returns.
            const auto id = d.Id.Chars();
            const std::string reason = render::StringOrDash(d.FailReason.value_or(""));
            row({std::string_view(id.data(), id.size()), d.Name ? std::string_view(*d.Name) : std::string_view(),
                 d.Type, d.Status.value, reason});
          },
      .shownColumns = [&]() -> std::size_t { return anyFailed ? 5 : 4; },
      .item = [](json::Writer& out, const MirraDetail& d) { mirraRefFromDetail(d).encode(out); },
  };
  return printListing(ctx, view, [&](auto& items) -> errs::Result<sdk::ListReply<MirraList>> {
    // The wrapper holds references to the sink and to anyFailed, so it must not outlive this call.
    FailReasons noted(items, anyFailed);
    auto list = sdk->client->Mirras.List(ctx.http, noted, &params);
    if (!list) return errs::Fail(service::MapSDKError(list.error()));
    return list;
  });
}

void addMirraList(cli::Command& group, Context& ctx) {
  auto opts = std::make_shared<MirraListOptions>();
  auto& cmd = group.AddCommand({
      .Use = "list",
      .Short = "List custom Mirra references",
      .Example = "  velmora mirra-id list\n  velmora mirra-id list --size 50",
      .Run = [&ctx, opts](cli::Command&, const std::vector<std::string>&) { return runMirraList(ctx, *opts); },
  });
  cmd.Flags().BoolVar(&opts->Mirra2, "mirra-2", false, "list Mirra 2.0 references");
  cmd.Flags().BoolVar(&opts->MirraCinematic, "mirra-cinematic", false, "list Mirra Cinematic references");
  cmd.Flags().IntVar(&opts->Size, "size", 20, "page size");
  cmd.MarkFlagsMutuallyExclusive({"mirra-2", "mirra-cinematic"});
}

}  // namespace velmora::cmd
