/*
 * Fetches one reference by ID and prints it as a table of fields and values, or as the JSON record
 * under --json. Both forms start from the same mirraRef, so the ID is printed in its canonical
 * form whatever case was typed.
 */
#include "internal/cmd/mirra_id/mirra_id.hpp"
#include "internal/cmd/shared/args.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"

namespace velmora::cmd {

struct MirraGetOptions {
  std::string ID;
};

errs::Err runMirraGet(Context& ctx, const MirraGetOptions& opts) {
  auto sdk = loadWorkspaceSDKClient(ctx);
  if (!sdk) return sdk.error();
  auto detail = sdk->client->Mirras.Get(ctx.http, opts.ID);
  if (!detail) return service::MapSDKError(detail.error());
  mirraRef ref = mirraRefFromDetail(*detail);
  if (ctx.json) return render::JSONTo(ctx.out, ref);
  // The creation time is left to the JSON form.
  std::vector<render::Row> rows{{"ID", ref.ID}, {"Name", ref.Name}, {"Type", ref.Type}, {"Status", ref.Status}};
  // A missing and an empty reason both leave the row out; the JSON form keeps them apart as null
  // and an empty string.
  if (ref.FailReason && !ref.FailReason->empty()) rows.push_back({"Fail reason", *ref.FailReason});
  return render::TableTo(ctx.out, {{"Field"}, {"Value"}}, rows);
}

void addMirraGet(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "get <id>",
      .Short = "Show one custom Mirra reference",
      .Example = "  velmora mirra-id get <mirra_id>\n  velmora mirra-id get <mirra_id> --json",
      .Args = cli::MaximumNArgs(1),
      .Run = helpOrRun(ctx, [&ctx](const std::string& id) { return runMirraGet(ctx, {.ID = id}); }),
  });
}

}  // namespace velmora::cmd
