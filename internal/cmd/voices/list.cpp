#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/voices/voices.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {

struct VoicesListOptions {
  std::int64_t Size = 20;
  std::string Cursor;
};

errs::Err runVoicesList(Context& ctx, const VoicesListOptions& opts) {
  auto sdk = loadWorkspaceSDKClient(ctx);
  if (!sdk) return sdk.error();
  // The page size's range is the service's to enforce.
  sdk::api::ListReferenceElementsParams params;
  params.Category = sdk::api::ReferenceElementType(sdk::api::ReferenceElementType::Voice);
  params.Size = opts.Size;
  params.SortBy = sdk::api::ListReferenceElementsParamsSortBy(sdk::api::ListReferenceElementsParamsSortBy::CreatedAt);
  params.Order = sdk::api::ListReferenceElementsParamsOrder(sdk::api::ListReferenceElementsParamsOrder::Desc);
  if (!opts.Cursor.empty()) params.Cursor = opts.Cursor;
  auto list = sdk->client->References.List(ctx.http, &params);
  if (!list) return service::MapSDKError(list.error());
  if (ctx.json) return render::JSONTo(ctx.out, *list);

  std::vector<render::Row> rows;
  for (const auto& v : list->Items.value_or(std::vector<sdk::api::ReferenceElement>{})) {
    rows.push_back({v.Id.String(), voiceName(v), voiceType(v), v.Status.value});
  }
  if (auto err = render::TableTo(ctx.out, {{"ID"}, {"Name"}, {"Voice Type"}, {"Status"}}, rows)) return err;
  if (list->Cursor && !list->Cursor->empty()) {
    ctx.out << "\nMore voices available. Next page: velmora voices list --cursor "
            << text::TerminalText(*list->Cursor) << "\n";
  }
  return nullptr;
}

void addVoicesList(cli::Command& group, Context& ctx) {
  auto opts = std::make_shared<VoicesListOptions>();
  auto& cmd = group.AddCommand({
      .Use = "list",
      .Short = "List available voices",
      .Example = "  velmora voices list\n  velmora voices list --size 50\n  velmora voices list --cursor <cursor>\n"
                 "  velmora voices list --json",
      .Run = [&ctx, opts](cli::Command&, const std::vector<std::string>&) { return runVoicesList(ctx, *opts); },
  });
  cmd.Flags().IntVar(&opts->Size, "size", 20, "page size (1-100)");
  cmd.Flags().StringVar(&opts->Cursor, "cursor", "", "pagination cursor");
}

}  // namespace velmora::cmd
