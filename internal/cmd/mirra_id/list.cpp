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

sdk::api::ListMirrasParams mirraListParams(const MirraListOptions& opts) {
  sdk::api::ListMirrasParams params;
  params.ReferenceType = sdk::api::ListMirrasParamsReferenceType(
      opts.MirraCinematic ? sdk::api::ListMirrasParamsReferenceType::MirraCinematic
                          : sdk::api::ListMirrasParamsReferenceType::Mirra2);
  params.Size = opts.Size;
  return params;
}

}  // namespace

errs::Err runMirraList(Context& ctx, const MirraListOptions& opts) {
  auto sdk = loadWorkspaceSDKClient(ctx);
  if (!sdk) return sdk.error();
  // Only the first page is shown.
  auto params = mirraListParams(opts);
  using sdk::api::MirraDetail;
  auto asJSON =
      listingJSON<MirraDetail>(ctx, [](json::Writer& w, const MirraDetail& d) { mirraRefFromDetail(d).encode(w); });
  auto list = sdk->client->Mirras.ListInPlace(ctx.http, &params);
  if (!list) return service::MapSDKError(list.error());
  if (ctx.json) return asJSON.print(ctx, *list);

  // The fail reason gets a column when any reference has one.
  auto failed = anyListingItem<MirraDetail>(
      *list, [](const MirraDetail& d) { return !mirraRefFromDetail(d).FailReason.value_or("").empty(); });
  if (!failed) return failed.error();
  const bool anyFailed = *failed;
  std::vector<render::Column> cols{{"ID"}, {"Name"}, {"Type"}, {"Status"}};
  if (anyFailed) cols.push_back({"Fail reason"});
  return printListingTable<MirraDetail>(ctx, *list, cols, [&](const MirraDetail& d, auto&& row) {
    const mirraRef r = mirraRefFromDetail(d);
    const std::string reason = anyFailed ? render::StringOrDash(r.FailReason.value_or("")) : "";
    row({r.ID, r.Name, r.Type, r.Status, reason});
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
