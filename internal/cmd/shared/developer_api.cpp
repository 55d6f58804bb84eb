/*
 * Talks to the developer API through a gateway client that the caller supplies. Media goes up in
 * three steps (slot, PUT, confirm), can be looked up again by id, and image generations are
 * started here and their jobs polled until they end. Replies are decoded into small records whose
 * decode methods share one pattern: decodeKey for each member, with developerRecord picking the
 * error. The functions keep no state between calls, and each returns the first failure it meets
 * without retrying.
 */
#include "internal/cmd/shared/developer_api.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <unordered_set>

#include "internal/cmd/shared/job_record.hpp"
#include "internal/cmd/shared/media.hpp"
#include "internal/http/url.hpp"
#include "internal/text/quote.hpp"
#include "internal/timeutil/timeutil.hpp"
#include "sdk/media.hpp"

namespace velmora::cmd {

namespace {

constexpr std::string_view kMediaPath = "/developer/v2alpha/media";
// With 100 items asked for per page, a lookup reads at most 10 x 100 = 1000 uploads; an older one
// is reported as not found.
constexpr int kMediaLookupPages = 10;

// The text after the last "." of the path's last element, case kept; "" when
// that element has no "." or ends with one.
std::string uploadExtension(std::string_view path) {
  // Cutting at the last slash first keeps a dot in a directory out of it: "/x/a.b/photo" gives "",
  // while "/x/photo.PNG" gives "PNG".
  auto slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = base.rfind('.');
  if (dot == std::string_view::npos) return "";
  return std::string(base.substr(dot + 1));
}

// Wraps the parameters as {"params": ...}. It holds a reference, so the value must outlive the
// request that encodes it.
struct paramsBody {
  const json::Value& params;
  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("params").value(params);
    w.endObject();
  }
};

}  // namespace

// Callers pass the decodeKey calls in a braced list, which runs all of them, left to right, before
// this body starts. A bad member therefore does not stop later ones from being decoded, and a
// wrong type for the whole record takes precedence over any member's error.
errs::Err developerRecord(json::DecodeContext& c, const json::Value& v, std::initializer_list<errs::Err> fields) {
  if (!v.isNull() && !v.isObject()) return c.mismatch(v, "object");
  for (const auto& e : fields) {
    if (e) return e;
  }
  return nullptr;
}

errs::Err developerMediaUploadSlot::decode(json::DecodeContext& c, const json::Value& v) {
  return developerRecord(c, v, {decodeKey(c, v, "id", ID), decodeKey(c, v, "type", Type), decodeKey(c, v, "url", URL),
                     decodeKey(c, v, "upload_url", UploadURL), decodeKey(c, v, "content_type", ContentType)});
}

// A reply without "status" leaves Status empty, which the upload accepts as done.
errs::Err developerMediaConfirmation::decode(json::DecodeContext& c, const json::Value& v) {
  return developerRecord(c, v, {decodeKey(c, v, "id", ID), decodeKey(c, v, "status", Status)});
}

errs::Err developerMediaItem::decode(json::DecodeContext& c, const json::Value& v) {
  return developerRecord(c, v, {decodeKey(c, v, "id", ID), decodeKey(c, v, "type", Type), decodeKey(c, v, "url", URL)});
}

errs::Err developerMediaListResponse::decode(json::DecodeContext& c, const json::Value& v) {
  return developerRecord(c, v, {decodeKey(c, v, "items", Items), decodeKey(c, v, "cursor", Cursor)});
}

errs::Err developerGenerationJob::decode(json::DecodeContext& c, const json::Value& v) {
  return developerRecord(c, v, {decodeKey(c, v, "id", ID), decodeKey(c, v, "job_type", JobType), decodeKey(c, v, "credits", Credits)});
}

errs::Err developerJob::decode(json::DecodeContext& c, const json::Value& v) {
  return developerRecord(c, v, {decodeKey(c, v, "id", ID), decodeKey(c, v, "status", Status), decodeKey(c, v, "display_name", DisplayName),
                     decodeKey(c, v, "job_type", JobType), decodeKey(c, v, "result_url", ResultURL),
                     decodeKey(c, v, "min_result_url", MinResultURL), decodeKey(c, v, "thumbnail_url", ThumbnailURL),
                     decodeKey(c, v, "params", Params)});
}

// Absent, null and empty URLs are all skipped, so a job with only a thumbnail yields that,
// whatever its status.
std::string developerJob::bestURL() const {
  for (const auto* url : {&ResultURL, &MinResultURL, &ThumbnailURL}) {
    if (*url && !(*url)->empty()) return **url;
  }
  return "";
}

// Compares exactly, case included. Any other status, an empty or unknown one too, keeps a wait
// polling.
bool isDeveloperTerminalStatus(std::string_view status) {
  static constexpr std::array<std::string_view, 5> terminal{"completed", "failed", "nsfw", "canceled", "ip_detected"};
  for (auto s : terminal) {
    if (s == status) return true;
  }
  return false;
}

// The order of requests is fixed: the slot supplies the id, address and content type that the PUT
// and the confirmation need. The file is opened only after the slot is granted, so an unreadable
// path still costs one request, and a failure in any step leaves the later ones unsent.
errs::Result<DeveloperMedia> uploadFileWithDeveloperAPI(const Context& ctx, const service::Client& gw,
                                                        const std::string& path, std::string_view mediaType) {
  service::Call slotCall{.Method = "POST", .Path = std::string(kMediaPath)};
  slotCall.Query.Set("type", std::string(mediaType));
  if (auto ext = uploadExtension(path); !ext.empty()) slotCall.Query.Set("extension", ext);
  developerMediaUploadSlot slot;
  slotCall.Out = service::Into(slot);
  if (auto err = gw.Do(ctx.http, slotCall)) return errs::Fail(err);

  // Opened without waiting on a FIFO or device; only a regular file is sent.
  auto file = sdk::FileSource::Open(path);
  if (!file) return errs::Fail(errs::Wrap(errs::KindUserInput, "Failed to open " + path + ".", file.error()));
  std::shared_ptr<sdk::FileSource> source = std::move(*file);
  // The size comes from the opened file itself, not from a second look at the path, so it belongs
  // to the same file that is sent.
  auto size = source->Seek(0, SEEK_END);
  errs::Err statErr = size ? nullptr : size.error();
  if (!statErr) {
    // Back to the start, or the PUT would begin reading at the end of the file.
    if (auto back = source->Seek(0, SEEK_SET); !back) statErr = back.error();
  }
  if (statErr) return errs::Fail(errs::Wrap(errs::KindGeneric, "Failed to stat " + path + ".", statErr));

  // The content type is the one the slot named, not one worked out from the local file.
  if (auto err = gw.PutStream(ctx.http, {.URL = slot.UploadURL, .Body = source, .Size = *size,
                                         .ContentType = slot.ContentType})) {
    return errs::Fail(err);
  }

  // The id is the service's; escaped so that it stays one path segment.
  service::Call confirmCall{.Method = "POST",
                            .Path = std::string(kMediaPath) + "/" + http::PathSegment(slot.ID) + "/confirm"};
  confirmCall.Query.Set("type", std::string(mediaType));
  developerMediaConfirmation confirmation;
  confirmCall.Out = service::Into(confirmation);
  if (auto err = gw.Do(ctx.http, confirmCall)) return errs::Fail(err);
  // Only a status that is present and differs from "uploaded" is a failure; "{}" passes.
  if (!confirmation.Status.empty() && confirmation.Status != "uploaded") {
    return errs::Fail(errs::New(errs::KindGeneric, "Uploaded media " + slot.ID + " is not usable yet (status " +
                                                       text::Quote(confirmation.Status) + ")."));
  }
  return DeveloperMedia{.ID = slot.ID, .Type = slot.Type, .URL = slot.URL};
}

// Any stat failure, not just a missing file, gives the caller's notFound text. Checking here,
// before the upload, means a bad path or a non-image is turned away without asking for a slot.
errs::Result<DeveloperMedia> uploadDeveloperImage(const Context& ctx, const service::Client& gw,
                                                  const std::string& path, std::string notFound,
                                                  std::string_view command) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errs::Fail(errs::New(errs::KindUserInput, std::move(notFound)));
  auto kind = detectMedia(path);
  if (!kind) return errs::Fail(kind.error());
  if (kind->kind != "image") {
    return errs::Fail(errs::New(errs::KindUserInput, std::string(command) + " only accepts image inputs; got " +
                                                         kind->kind + " for " + path));
  }
  return uploadFileWithDeveloperAPI(ctx, gw, path, "image");
}

errs::Result<DeveloperMedia> findDeveloperMediaByID(const Context& ctx, const service::Client& gw,
                                                    std::string_view id, std::string_view mediaType) {
  // One call object serves all pages: type and size stay, and only the cursor and the output
  // change.
  service::Call call{.Method = "GET", .Path = std::string(kMediaPath)};
  call.Query.Set("type", std::string(mediaType));
  call.Query.Set("size", "100");
  // A cursor the service gave before would only bring pages already read.
  std::unordered_set<std::string> cursors;
  for (int page = 0; page < kMediaLookupPages; ++page) {
    // Fresh for each page, because decodeKey leaves absent members alone: a reused record would
    // keep the previous page's cursor when the new reply has none. Out must then be pointed at the
    // new record each time.
    developerMediaListResponse resp;
    call.Out = service::Into(resp);
    if (auto err = gw.Do(ctx.http, call)) return errs::Fail(err);
    for (const auto& item : resp.Items) {
      if (item.ID == id) return DeveloperMedia{.ID = item.ID, .Type = item.Type, .URL = item.URL};
    }
    // insert reports false for a cursor seen before. With replies a, b, a the third insert fails,
    // so the walk stops after three requests instead of going round until the page limit.
    if (!resp.Cursor || resp.Cursor->empty() || !cursors.insert(*resp.Cursor).second) break;
    call.Query.Set("cursor", *resp.Cursor);
  }
  return errs::Fail(errs::New(errs::KindUserInput, "Image upload " + text::Quote(id) +
                                                       " was not found in recent uploads. Use a local file path or run " +
                                                       errs::BinName() + " upload list --image."));
}

// The model is escaped into a single path segment. A reply without an id is an error even when the
// request succeeded, since the caller would have nothing to poll.
errs::Result<developerGenerationJob> createDeveloperImageGeneration(const Context& ctx, const service::Client& gw,
                                                                    std::string_view model,
                                                                    const json::Value& params) {
  developerGenerationJob job;
  service::Call call{.Method = "POST",
                     .Path = "/developer/v2alpha/images/" + http::PathSegment(model) + "/generations",
                     .Body = paramsBody{params},
                     .Out = service::Into(job)};
  if (auto err = gw.Do(ctx.http, call)) return errs::Fail(err);
  if (job.ID.empty()) return errs::Fail(errs::New(errs::KindAPI, "Image generation did not return a job id."));
  return job;
}

errs::Result<developerJob> getDeveloperJob(const Context& ctx, const service::Client& gw, std::string_view id) {
  developerJob job;
  service::Call call{.Method = "GET", .Path = "/developer/v2alpha/jobs/" + http::PathSegment(id), .Out = service::Into(job)};
  if (auto err = gw.Do(ctx.http, call)) return errs::Fail(err);
  return job;
}

// A failed poll ends the wait at once. With a 6s limit and a 3s interval, polls fall at 0s, 3s and
// 6s, and the last one finds the deadline reached.
errs::Result<developerJob> waitDeveloperJob(const Context& ctx, const service::Client& gw, std::string_view id,
                                            cli::Duration timeout, cli::Duration interval) {
  // The largest duration is a valid limit, so the sum must not wrap round to a deadline in the
  // past.
  const auto deadline = timeutil::Add(ctx.now(), timeout);
  for (;;) {
    auto job = getDeveloperJob(ctx, gw, id);
    if (!job) return job;
    if (isDeveloperTerminalStatus(job->Status)) return job;
    // A clock that stands still between polls still ends a zero limit.
    if (ctx.now() >= deadline) {
      return errs::Fail(errs::New(errs::KindAPI, "timeout after " + cli::FormatDuration(timeout) + "; last status " +
                                                     text::Quote(job->Status)));
    }
    // The sleep is not cut to the time left, so a long interval can run past the limit before the
    // final poll. A zero interval polls without pause.
    if (interval > cli::Duration::zero()) ctx.sleep(interval);
  }
}

// Parameters that are null, not an object, or an empty object leave the text empty, and so does a
// failure to marshal them.
Job jobFromDeveloperAPI(const developerJob& job) {
  Job r{.ID = job.ID,
        .Status = job.Status,
        .DisplayName = job.DisplayName,
        .JobSetType = job.JobType,
        .ResultURL = job.bestURL()};
  if (job.Params.isObject() && !job.Params.empty()) {
    if (auto text = json::Marshal(job.Params)) r.Params.text = std::move(*text);
  }
  return r;
}

}  // namespace velmora::cmd
