/*
 * Uploads a local file to a project in stages: check the file, ask the service for an upload slot,
 * PUT the bytes to the slot's URL, then confirm the upload. The result records the stage reached,
 * so on failure the caller can tell which step stopped. Later stages depend on the slot's ID, URL
 * and content type, so each answer is checked before it is used. The size read at the start
 * governs both the announced length and the number of bytes streamed.
 */
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "internal/cmd/project/project.hpp"
#include "internal/cmd/shared/errors.hpp"
#include "internal/http/url.hpp"
#include "internal/service/project_sdk.hpp"
#include "internal/text/quote.hpp"
#include "internal/text/unicode.hpp"
#include "sdk/media.hpp"

namespace velmora::cmd {

namespace {

// The extensions the service takes for a project file.
constexpr std::array<std::string_view, 42> kFileExtensions = {
    "7z",  "aep", "bin", "bz2", "c",   "cpp",  "css", "csv",   "docx", "glb", "gltf", "go",   "gz",  "h",
    "htm", "html", "java", "js",  "json", "jsx", "md",  "mov",   "pdf",  "php", "pptx", "py",   "rar", "rb",
    "rs",  "skill", "svg", "tar", "tgz", "ts",  "tsx", "txt",   "xlsx", "xml", "xz",   "yaml", "yml", "zip",
};

// Wraps the cause when there is one; checks on an answer's content have none and get a fresh API
// error.
errs::Err apiError(std::string msg, errs::Err cause = nullptr) {
  return cause ? errs::Err(errs::Wrap(errs::KindAPI, std::move(msg), std::move(cause)))
               : errs::Err(errs::New(errs::KindAPI, std::move(msg)));
}

// What the slot request answers with.
struct UploadSlot {
  std::string ID;
  std::string URL;
  std::string UploadURL;
  std::string ContentType;

  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    // A null answer leaves the fields empty instead of failing here; the caller's checks on ID and
    // UploadURL decide what happens next.
    if (v.isNull()) return nullptr;
    if (!v.isObject()) return c.mismatch(v, "object");
    // Members are decoded in turn and the first failure ends the loop, so a failed slot may be
    // partly filled.
    for (auto [key, field] : {std::pair{"id", &ID}, {"url", &URL}, {"upload_url", &UploadURL},
                              {"content_type", &ContentType}}) {
      if (auto e = decodeMember(c, v, key, *field)) return e;
    }
    return nullptr;
  }
};

// Hands the transport exactly size bytes of the file: a file that turned
// shorter fails the upload, one that grew is cut at the size announced.
class SizedReader : public http::BodyReader {
 public:
  SizedReader(std::unique_ptr<sdk::FileSource> file, std::int64_t size) : file_(std::move(file)), left_(size) {}
  errs::Result<size_t> Read(char* buf, size_t n) override {
    // With size 10 and an 8-byte buffer the reads give 8, then 2, then 0 as the end of the body.
    // An empty file reports its end on the first call.
    if (left_ <= 0) return 0;
    n = static_cast<size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), left_));
    auto got = file_->Read(buf, n);
    if (!got) return got;
    // Passing this zero on would look like a normal end of body although fewer bytes than the
    // announced length were sent.
    if (*got == 0) return errs::Fail(errs::Plain("upload file ended before its size"));
    left_ -= static_cast<std::int64_t>(*got);
    return got;
  }

 private:
  std::unique_ptr<sdk::FileSource> file_;
  std::int64_t left_;
};

// Not sdk::CheckUploadURL: that one also refuses a host of only a port
// ("https://:443/"), which here gets as far as the PUT.
bool usableUploadURL(const std::string& raw) {
  auto u = http::Parse(raw);
  if (!u || u->User || u->Host.empty()) return false;
  return u->Scheme == "https" || u->Scheme == "http";
}

}  // namespace

errs::Err ProjectFileConfirmation::decode(json::DecodeContext& c, const json::Value& v) {
  // Null leaves out unchanged; with the fresh object uploadGenericFile passes, Status stays empty
  // and fails its comparison with "uploaded".
  if (v.isNull()) return nullptr;
  if (!v.isObject()) return c.mismatch(v, "object");
  if (auto e = decodeMember(c, v, "id", ID)) return e;
  return decodeMember(c, v, "status", Status);
}

errs::Err confirmProjectUpload(service::ProjectSDK& sdk, const std::string& fileInputID,
                               ProjectFileConfirmation& out) {
  return sdk.Call([&](sdk::Velmora& v) { return v.Files.Confirm(http::Context(), fileInputID); },
                  service::Into(out));
}

errs::Err putProjectFileBytes(Context& ctx, const std::string& url, std::shared_ptr<http::BodyReader> body,
                              std::int64_t size, const std::string& contentType) {
  http::Request req;
  req.method = "PUT";
  req.url = url;
  req.headers.Add("Content-Type", contentType);
  // In HTTP this makes the PUT conditional on nothing existing at the target yet, so an existing
  // object is not overwritten.
  req.headers.Add("If-None-Match", "*");
  req.stream = std::move(body);
  // Must equal what body delivers; SizedReader keeps the two in step.
  req.content_length = size;
  http::ClientOptions opts;
  opts.timeout = service::kServiceTimeout;
  // A redirect is not followed, so a 3xx answer reaches the status check below and counts as a
  // failed upload.
  opts.follow_redirects = false;
  auto resp = ctx.services->Transport(opts)->RoundTrip(req, http::Context());
  if (!resp) {
    auto te = errs::As<http::TransportError>(resp.error());
    // Separates a request that could not be formed from a transfer that failed, so the message
    // points at the right step.
    if (te && te->kind == http::FailureKind::InvalidRequest) {
      return apiError("Could not build file upload request.", resp.error());
    }
    return apiError("Could not upload file bytes.", resp.error());
  }
  if (resp->status < 200 || resp->status > 299) {
    return apiError("File byte upload failed (HTTP " + std::to_string(resp->status) + ").");
  }
  return nullptr;
}

ProjectUpload uploadGenericFile(Context& ctx, service::ProjectSDK& sdk, const std::string& path) {
  // Stage is moved on just before each step begins, so an early return leaves the name of the step
  // that failed.
  ProjectUpload up{.Stage = "validate"};
  struct stat st{};
  // Local checks come first so that an unusable path or extension never creates a slot. A symbolic
  // link to a regular file passes, because stat follows links.
  if (::stat(path.c_str(), &st) != 0) {
    up.Err = userError("Could not read upload file.", errs::Plain("stat " + path + ": " + std::strerror(errno)));
    return up;
  }
  if (!S_ISREG(st.st_mode)) {
    up.Err = userError("Upload source must be a regular file.");
    return up;
  }
  const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  const auto dot = name.rfind('.');
  // Takes the text after the last dot, in lower case: "a/Data.TAR.GZ" gives "gz". A name with no
  // dot gives an empty extension, which the list does not hold.
  const std::string ext = dot == std::string::npos ? "" : text::ToLower(name.substr(dot + 1));
  if (std::find(kFileExtensions.begin(), kFileExtensions.end(), ext) == kFileExtensions.end()) {
    up.Err = userError("File extension " + text::Quote(ext) + " is not supported for project uploads.");
    return up;
  }

  up.Stage = "create_slot";
  json::Value request = json::Value::object();
  request.set("extension", ext);
  request.set("name", name);
  UploadSlot slot;
  up.Err = createProjectUploadSDK(sdk, request, service::Into(slot));
  if (up.Err) return up;
  if (!sdk::api::UUID::Parse(slot.ID)) {
    up.Err = apiError("File upload slot did not include a valid file ID.");
    return up;
  }
  // Set as soon as the ID is known to be valid, so failures from here on still tell the caller
  // which file entry was created.
  up.FileInputID = slot.ID;
  if (!usableUploadURL(slot.UploadURL)) {
    up.Err = apiError("File upload slot did not include a valid upload URL.");
    return up;
  }

  up.Stage = "upload";
  auto file = sdk::FileSource::Open(path);
  if (!file) {
    up.Err = userError("Could not open upload file.", file.error());
    return up;
  }
  // Reuses the size from stat instead of measuring again, so the reader's limit and the content
  // length below cannot differ.
  auto body = std::make_shared<SizedReader>(std::move(*file), static_cast<std::int64_t>(st.st_size));
  up.Err = putProjectFileBytes(ctx, slot.UploadURL, body, static_cast<std::int64_t>(st.st_size), slot.ContentType);
  body.reset();  // closes the file
  if (up.Err) return up;

  up.Stage = "confirm";
  ProjectFileConfirmation confirmation;
  up.Err = confirmProjectUpload(sdk, slot.ID, confirmation);
  if (up.Err) return up;
  // A confirmation that decodes without error is not enough: it must name the same file and report
  // it as uploaded before the stage becomes "complete".
  if (confirmation.ID != slot.ID || confirmation.Status != "uploaded") {
    up.Err = apiError("File confirmation did not match the expected file ID and uploaded status.");
    return up;
  }
  up.Stage = "complete";
  return up;
}

}  // namespace velmora::cmd
