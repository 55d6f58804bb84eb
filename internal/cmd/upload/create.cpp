/*
 * Uploads one local file in three steps: the service hands out a slot for the detected kind and
 * extension, the bytes go by PUT to the slot's presigned address, and a confirmation settles
 * whether the id can be used. A failed step ends the command, so the id is printed only once the
 * service answers that the media is uploaded. Detection comes before the client is loaded, so an
 * unknown extension costs no request. The file itself is opened after the slot exists, so a
 * missing file costs one.
 */
#include "internal/cmd/shared/args.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/upload/upload.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "internal/service/services.hpp"
#include "internal/text/quote.hpp"
#include "internal/text/unicode.hpp"
#include "sdk/media.hpp"

namespace velmora::cmd {

namespace {

// Only this much of a refusal's body is shown.
constexpr size_t kUploadErrorBodyLimit = 2048;

// What --json prints. URL is the slot's Url, not the presigned UploadUrl that took the bytes.
struct UploadCreated {
  std::string ID;
  std::string Type;
  std::string URL;

  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("id").string(ID);
    w.key("type").string(Type);
    w.key("url").string(URL);
    w.endObject();
  }
};

}  // namespace

errs::Err uploadToPresignedURL(Context& ctx, const std::string& uploadURL, const std::string& path,
                               const std::string& contentType) {
  // Regular files only: a FIFO would block the open, a directory fail mid-stream.
  auto file = sdk::FileSource::Open(path);
  if (!file) return errs::Wrap(errs::KindUserInput, "Failed to open " + path + ".", file.error());
  // The length is needed up front because it becomes the request's content_length. It is read
  // before the source is moved into the request below.
  auto size = sdk::ReaderLen(**file);
  if (!size) return errs::Wrap(errs::KindGeneric, "Failed to stat " + path + ".", size.error());
  // An address the SDK rejects ends the upload here, before any byte is sent.
  if (auto bad = sdk::CheckUploadURL(uploadURL)) {
    return errs::Wrap(errs::KindGeneric, "Failed to create upload request.", bad);
  }

  http::Request req;
  req.method = "PUT";
  req.url = uploadURL;
  req.headers.Add("Content-Type", contentType);
  // The request takes over the open file; the local handle must not be used after this.
  req.stream = std::shared_ptr<sdk::FileSource>(std::move(*file));
  req.content_length = *size;
  // A redirect would move the bytes somewhere the service did not name, or
  // end as a bodiless GET that reads as success: it is the answer instead.
  http::ClientOptions o;
  o.timeout = service::kServiceTimeout;
  o.follow_redirects = false;
  auto resp = ctx.services->Transport(o)->RoundTrip(req, ctx.http);
  if (!resp) return errs::Wrap(errs::KindGeneric, "Failed to upload media bytes.", resp.error());
  if (resp->status >= 200 && resp->status <= 299) return nullptr;

  // The cut comes before the trim, so a body of blanks only ends up empty and the message stops at
  // the status, as in "403 Forbidden".
  std::string body = text::TrimSpace(std::string_view(resp->body).substr(0, kUploadErrorBodyLimit));
  if (body.empty()) return errs::New(errs::KindGeneric, "Failed to upload media bytes: " + resp->status_text);
  return errs::New(errs::KindGeneric, "Failed to upload media bytes: " + resp->status_text + ": " + body);
}

struct UploadCreateOptions {
  std::string Path;
};

errs::Err runUploadCreate(Context& ctx, const UploadCreateOptions& opts) {
  // What the file is decides the slot's kind; its content type is the slot's.
  auto media = detectUploadCreateMedia(opts.Path);
  if (!media) return media.error();
  auto sdk = loadWorkspaceSDKClient(ctx);
  if (!sdk) return sdk.error();

  // The extension goes as written, without its dot.
  std::string ext = pathExtension(opts.Path);
  if (!ext.empty()) ext.erase(0, 1);
  auto slot = sdk->client->Media.CreateUpload(ctx.http, {.Type = media->kind, .Extension = ext});
  if (!slot) return service::MapSDKError(slot.error());
  // The kind comes from detection, but the content type sent is the one the slot names, even where
  // the two differ.
  if (auto err = uploadToPresignedURL(ctx, slot->UploadUrl, opts.Path, slot->ContentType)) return err;

  const std::string id = slot->Id.String();
  auto confirmed = sdk->client->Media.Confirm(ctx.http, id, sdk::api::ConfirmMediaUploadParamsType(media->kind));
  if (!confirmed) return service::MapSDKError(confirmed.error());
  // Any other status, such as "processing", is an error although the bytes have arrived; the
  // message carries the id.
  if (confirmed->Status != sdk::api::MediaConfirmationStatus::Uploaded) {
    return errs::New(errs::KindGeneric, "Uploaded media " + id + " is not usable yet (status " +
                                            text::Quote(confirmed->Status.value) + ").");
  }
  if (ctx.json) return render::JSONTo(ctx.out, UploadCreated{id, media->kind, slot->Url});
  ctx.out << id << "\n";
  return nullptr;
}

void addUploadCreate(cli::Command& group, Context& ctx) {
  // Up to one argument is accepted, not exactly one, so that a bare `upload create` reaches
  // helpOrRun and prints the help.
  group.AddCommand({
      .Use = "create <file>",
      .Short = "Upload a local media or document file",
      .Example = "  velmora upload create ./reference.png\n  velmora upload create ./clip.mp4\n"
                 "  velmora upload create ./source.pdf",
      .Args = cli::MaximumNArgs(1),
      .Run = helpOrRun(ctx, [&ctx](const std::string& id) { return runUploadCreate(ctx, {.Path = id}); }),
  });
}

}  // namespace velmora::cmd
