/*
 * Lists earlier uploads of one kind, one page per call. The flags fill a shared options object,
 * which becomes the request's parameters; the shared listing code then fetches the page and prints
 * it as a table or as JSON through the view built here. After a table with more to come, a line
 * gives the command for the next page.
 */
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/cursor_page.hpp"
#include "internal/cmd/shared/dates.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/cmd/upload/upload.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/text/terminal.hpp"

namespace velmora::cmd {

struct UploadListOptions {
  bool Image = false;
  bool Video = false;
  bool Audio = false;
  std::int64_t Size = 20;
  std::string Cursor;
};

namespace {

// Images unless another kind is asked for.
std::string_view uploadType(const UploadListOptions& opts) {
  // Video is tested before audio, but the order never decides anything from the command line,
  // where the flags exclude each other. Image is also the answer when no flag is set, so --image
  // only spells out the default.
  return opts.Video   ? sdk::api::ListMediaParamsType::Video
         : opts.Audio ? sdk::api::ListMediaParamsType::Audio
                      : sdk::api::ListMediaParamsType::Image;
}

sdk::api::ListMediaParams uploadListParams(const UploadListOptions& opts) {
  sdk::api::ListMediaParams params;
  params.Type = uploadType(opts);
  params.Size = opts.Size;
  // An empty cursor is left out of the query, so --cursor "" asks for the first page.
  if (!opts.Cursor.empty()) params.Cursor = opts.Cursor;
  return params;
}

}  // namespace

void printMoreUploads(Context& ctx, std::string_view type, const std::optional<std::string>& cursor) {
  // A missing and an empty cursor both mean the last page. The cursor comes from the service, so
  // control characters in it are made visible before it reaches the terminal.
  if (cursor && !cursor->empty()) {
    ctx.out << "\nMore uploads available. Next page: velmora upload list --" << type << " --cursor "
            << text::TerminalText(*cursor) << "\n";
  }
}

errs::Err runUploadList(Context& ctx, const UploadListOptions& opts) {
  auto sdk = loadWorkspaceSDKClient(ctx);
  if (!sdk) return sdk.error();
  using sdk::api::MediaItem;
  using sdk::api::MediaListResponse;
  const ListView<MediaItem, MediaListResponse> view{
      .columns = {{"ID"}, {"Type"}, {"Date"}, {"URL"}},
      .row =
          [](const MediaItem& m, const Emit& row) {
            // The row holds views, so the id's characters and the date text stay in locals that
            // live until row has been called.
            const auto id = m.Id.Chars();
            const std::string date = listedDate(m.CreatedAt);
            row({std::string_view(id.data(), id.size()), m.Type.value, date, m.Url});
          },
      .item = [](json::Writer& out, const MediaItem& m) { m.encode(out); },
      .page = cursorPage<MediaListResponse>(),
      .after = [&](Context& c, const sdk::ListReply<MediaListResponse>& reply) {
        printMoreUploads(c, uploadType(opts), reply.rest.Cursor);
      },
  };
  const auto params = uploadListParams(opts);
  return printListing(ctx, view, [&](auto& items) -> errs::Result<sdk::ListReply<MediaListResponse>> {
    auto list = sdk->client->Media.List(ctx.http, items, params);
    // SDK errors are mapped here, inside the fetch, so printListing passes on an error that is
    // already in the command's terms.
    if (!list) return errs::Fail(service::MapSDKError(list.error()));
    return list;
  });
}

void addUploadList(cli::Command& group, Context& ctx) {
  // The flags keep raw pointers into the options, and the Run closure shares ownership, so the
  // object outlives this function for as long as the command can run.
  auto opts = std::make_shared<UploadListOptions>();
  auto& cmd = group.AddCommand({
      .Use = "list",
      .Short = "List uploaded media IDs",
      .Example = "  velmora upload list\n  velmora upload list --audio\n  velmora upload list --video --size 50",
      .Run = [&ctx, opts](cli::Command&, const std::vector<std::string>&) { return runUploadList(ctx, *opts); },
  });
  cmd.Flags().BoolVar(&opts->Image, "image", false, "image uploads only");
  cmd.Flags().BoolVar(&opts->Video, "video", false, "video uploads only");
  cmd.Flags().BoolVar(&opts->Audio, "audio", false, "audio uploads only");
  cmd.Flags().IntVar(&opts->Size, "size", 20, "page size");
  cmd.Flags().StringVar(&opts->Cursor, "cursor", "", "pagination cursor");
  cmd.MarkFlagsMutuallyExclusive({"image", "video", "audio"});
}

}  // namespace velmora::cmd
