/*
 * Fetches one page of voices and prints it. The flags registered by addVoicesList fill a shared
 * options object, voicesListParams turns that into a query, and runVoicesList gives printListing a
 * view that says how to show a row, encode an item and finish a page. The next page is never
 * fetched here: the user is shown a command carrying the cursor.
 */
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/cursor_page.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/cmd/voices/voices.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {

struct VoicesListOptions {
  std::int64_t Size = 20;
  std::string Cursor;
};

namespace {

sdk::api::ListReferenceElementsParams voicesListParams(const VoicesListOptions& opts) {
  // The page size's range is the service's to enforce.
  sdk::api::ListReferenceElementsParams params;
  // The endpoint lists reference elements, so this category is what narrows the reply to voices.
  params.Category = sdk::api::ReferenceElementType(sdk::api::ReferenceElementType::Voice);
  params.Size = opts.Size;
  params.SortBy = sdk::api::ListReferenceElementsParamsSortBy(sdk::api::ListReferenceElementsParamsSortBy::CreatedAt);
  params.Order = sdk::api::ListReferenceElementsParamsOrder(sdk::api::ListReferenceElementsParamsOrder::Desc);
  // Without a cursor the member stays unset, so a plain `voices list` sends category, size,
  // sort_by and order only.
  if (!opts.Cursor.empty()) params.Cursor = opts.Cursor;
  return params;
}

}  // namespace

void printMoreVoices(Context& ctx, const std::optional<std::string>& cursor) {
  if (cursor && !cursor->empty()) {
    ctx.out << "\nMore voices available. Next page: velmora voices list --cursor " << text::TerminalText(*cursor)
            << "\n";
  }
}

errs::Err runVoicesList(Context& ctx, const VoicesListOptions& opts) {
  auto sdk = loadWorkspaceSDKClient(ctx);
  if (!sdk) return sdk.error();
  const auto params = voicesListParams(opts);
  using sdk::api::ReferenceElement;
  using sdk::api::ReferenceElementList;
  const ListView<ReferenceElement, ReferenceElementList> view{
      .columns = {{"ID"}, {"Name"}, {"Voice Type"}, {"Status"}},
      .row =
          [](const ReferenceElement& v, const Emit& row) {
            // The ID cell is a view into this local, so it has to live until row returns.
            const auto id = v.Id.Chars();
            const std::string name = voiceName(v), type = voiceType(v);
            row({std::string_view(id.data(), id.size()), name, type, v.Status.value});
          },
      .item = [](json::Writer& out, const ReferenceElement& v) { v.encode(out); },
      .page = cursorPage<ReferenceElementList>([](json::Writer& w, const ReferenceElementList& rest) {
        // Total is optional in the reply and its key is written only when the service sent one.
        if (rest.Total) w.key("total").int64(*rest.Total);
      }),
      .after = [](Context& c, const sdk::ListReply<ReferenceElementList>& reply) {
        printMoreVoices(c, reply.rest.Cursor);
      },
  };
  return printListing(ctx, view, [&](auto& items) -> errs::Result<sdk::ListReply<ReferenceElementList>> {
    auto list = sdk->client->References.List(ctx.http, items, &params);
    if (!list) return errs::Fail(service::MapSDKError(list.error()));
    return list;
  });
}

void addVoicesList(cli::Command& group, Context& ctx) {
  // The Run callback shares ownership, which keeps the addresses bound to the flags valid after
  // this function returns.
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
