/*
 * Holds what the mirra-id commands share: the conversion of SDK replies into a mirraRef, its JSON
 * form, and the step from image arguments to media inputs. Image resolution takes the uploader as
 * a function, and resolveMirraImages supplies the one that uses the SDK client. The command group
 * is put together here too, with its subcommands added by the deferred callback.
 */
#include "internal/cmd/mirra_id/mirra_id.hpp"

#include <map>

#include "internal/cmd/shared/ids.hpp"
#include "internal/cmd/shared/media.hpp"
#include "internal/cmd/shared/uploads.hpp"
#include "internal/text/quote.hpp"

namespace velmora::cmd {

namespace {

// RFC 3339 without the fraction, as the service's time was given.
std::string wholeSeconds(sdk::api::DateTime t) {
  // Only the fraction is dropped, so 12:30:45.123+03:00 becomes 12:30:45+03:00. A time that can't
  // be formatted gives an empty string, not an error.
  t.nanosecond = 0;
  auto s = t.Format();
  return s ? *s : std::string();
}

// The create reply and the detail reply are different SDK types with the same field names, so one
// template keeps their conversions alike. A null name becomes an empty string, but a missing fail
// reason stays missing.
template <class R>
mirraRef mirraRefFrom(const R& r) {
  return mirraRef{
      .ID = r.Id.String(),
      .Name = r.Name.value_or(""),
      .Type = r.Type,
      .Status = r.Status.value,
      .FailReason = r.FailReason,
      .CreatedAt = wholeSeconds(r.CreatedAt),
  };
}

}  // namespace

void mirraRef::encode(json::Writer& w) const {
  w.beginObject();
  w.key("id").string(ID);
  w.key("name").string(Name);
  w.key("type").string(Type);
  w.key("status").string(Status);
  w.key("fail_reason");
  if (FailReason) {
    w.string(*FailReason);
  } else {
    w.null();
  }
  w.key("created_at").string(CreatedAt);
  w.endObject();
}

mirraRef mirraRefFromDetail(const sdk::api::MirraDetail& d) { return mirraRefFrom(d); }
mirraRef mirraRefFromCreated(const sdk::api::Mirra& m) { return mirraRefFrom(m); }

errs::Result<std::vector<sdk::api::MediaInput>> resolveMirraImagesWithUploader(const std::vector<std::string>& images,
                                                                               const MirraUploader& upload) {
  std::vector<sdk::api::MediaInput> out;
  // Maps the path text to its media id for this call only. The arguments a.png, a UUID, a.png,
  // b.jpg give two uploads and four inputs; ./a.png would count as another path.
  std::map<std::string, std::string> uploaded;
  for (const auto& arg : images) {
    std::string id;
    // The UUID test comes first, so a file whose bare name has the shape of a UUID is taken as an
    // id and not uploaded.
    if (isUUIDShaped(arg)) {
      id = arg;
    } else if (!isUploadableFile(arg)) {
      return errs::Fail(
          errs::New(errs::KindUserInput, "Image " + text::Quote(arg) + " is neither a UUID nor an existing file path."));
    } else if (auto it = uploaded.find(arg); it != uploaded.end()) {
      id = it->second;
    } else {
      auto media = detectMedia(arg);
      if (!media) return errs::Fail(media.error());
      if (media->kind != "image") {
        return errs::Fail(
            errs::New(errs::KindUserInput, "Mirra training accepts images only, got " + text::Quote(arg) + "."));
      }
      auto got = upload(arg, media->kind);
      if (!got) return errs::Fail(got.error());
      id = uploaded.emplace(arg, *got).first->second;
    }
    // Given and uploaded ids both pass through here, so an id that can't be converted ends the
    // resolution as well.
    auto in = sdkMediaInput(id, "media_input");
    if (!in) return errs::Fail(in.error());
    out.push_back(std::move(*in));
  }
  return out;
}

errs::Result<std::vector<sdk::api::MediaInput>> resolveMirraImages(const Context& ctx, const sdk::Velmora& client,
                                                                   const std::vector<std::string>& images) {
  return resolveMirraImagesWithUploader(images, [&](const std::string& path, std::string_view kind) {
    return uploadFileWithSDK(ctx.http, client, path, kind);
  });
}

void addMirraID(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "mirra-id",
      .Short = "Train and manage Mirra refs",
      .Long = "Create custom Mirra character references from uploaded images, list existing references, inspect one "
              "reference, or wait for training to finish.",
      .Example = "  velmora mirra-id create --name Demo --mirra-2 --image ./demo1.png --image ./demo2.jpg --image "
                 "./demo3.png --image ./demo4.jpg --image ./demo5.png\n"
                 "  velmora mirra-id create --name Demo --mirra-cinematic --image <upload_id> --image ./demo2.jpg\n"
                 "  velmora mirra-id list\n"
                 "  velmora mirra-id wait <mirra_id>",
  }).Defer([&ctx](cli::Command& group) {
    addMirraCreate(group, ctx);
    addMirraList(group, ctx);
    addMirraGet(group, ctx);
    addMirraWait(group, ctx);
  });
}

}  // namespace velmora::cmd
