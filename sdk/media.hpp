#pragma once
// Media reach the service in three steps: an upload slot from the service, a
// plain PUT of the bytes to the slot's presigned storage address, and a
// confirmation that checks them. Only a confirmed upload can be referenced in
// generation parameters.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "sdk/api/generated/enums.hpp"
#include "sdk/api/generated/models_common.hpp"
#include "sdk/api/generated/models_media.hpp"
#include "sdk/api/generated/params.hpp"
#include "sdk/listing.hpp"
#include "sdk/options.hpp"
#include "sdk/paging.hpp"

namespace velmora::sdk {

class Velmora;

struct CreateUploadInput {
  api::CreateMediaUploadParamsType Type;  // "image", "video", "audio" or "file"; also the confirmation's type
  std::string Extension;                  // without the dot; may be empty
  std::string ChatID;                     // a UUID; used only with Type "file"
  std::string Filename;                   // may be empty
};

// {"id": the record's id, "type": "media_input"}, whatever kind it names.
struct MediaUploadSlot : api::MediaUploadSlot {
  std::map<std::string, std::string> MediaRef() const;
};
struct MediaInput : api::MediaInput {
  std::map<std::string, std::string> MediaRef() const;
};
struct MediaImport : api::MediaImport {
  std::map<std::string, std::string> MediaRef() const;
};

// Bytes to upload. The size must be known before sending: a source tells
// how many unread bytes it holds, or can seek; anything else is refused.
class UploadSource : public http::BodyReader {
 public:
  // Unread bytes of an in-memory source; nullopt when it cannot tell.
  virtual std::optional<int64_t> Remaining() const { return std::nullopt; }
  virtual bool Seekable() const { return false; }
  // lseek's contract (SEEK_SET, SEEK_CUR, SEEK_END): the new position.
  virtual errs::Result<int64_t> Seek(int64_t offset, int whence);
};

// An in-memory source.
class BytesSource : public UploadSource {
 public:
  explicit BytesSource(std::string data) : data_(std::move(data)) {}
  errs::Result<size_t> Read(char* buf, size_t n) override;
  std::optional<int64_t> Remaining() const override { return static_cast<int64_t>(data_.size() - pos_); }

 private:
  std::string data_;
  size_t pos_ = 0;
};

// An open regular file, read as it is sent (never loaded whole).
class FileSource : public UploadSource {
 public:
  // Opens without following the path into a FIFO's or device's wait;
  // anything but a regular file is refused.
  static errs::Result<std::unique_ptr<FileSource>> Open(const std::string& path);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  errs::Result<size_t> Read(char* buf, size_t n) override;
  bool Seekable() const override { return true; }
  errs::Result<int64_t> Seek(int64_t offset, int whence) override;

 private:
  explicit FileSource(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// How many bytes the source still holds, from its current position on.
errs::Result<int64_t> ReaderLen(UploadSource& src);

// Presigned addresses come from the service: only an http(s) address with a
// host and without userinfo is sent to (anything else could write local
// files or carry credentials). Null when url may be used; the message shows
// the address without its query.
errs::Err CheckUploadURL(const std::string& url);

class MediaResource {
 public:
  explicit MediaResource(Velmora* client) : c(client) {}

  // POST /developer/v2alpha/media with the slot's parameters in the query.
  // A ChatID that is not a UUID fails before sending, with Type "file" only.
  errs::Result<MediaUploadSlot> CreateUpload(const http::Context& ctx, const CreateUploadInput& in,
                                             const std::vector<Option>& opts = {}) const;
  // mediaID must be a UUID; otherwise nothing is sent.
  errs::Result<api::MediaConfirmation> Confirm(const http::Context& ctx, std::string_view mediaID,
                                               const api::ConfirmMediaUploadParamsType& type,
                                               const std::vector<Option>& opts = {}) const;
  errs::Result<MediaImport> Import(const http::Context& ctx, const api::ImportMediaRequest& body,
                                   const std::vector<Option>& opts = {}) const;
  errs::Result<api::MediaListResponse> List(const http::Context& ctx, const api::ListMediaParams& params,
                                            const std::vector<Option>& opts = {}) const;
  // The same reply read item by item into items (sdk/listing.hpp).
  errs::Result<ListReply<api::MediaListResponse>> List(const http::Context& ctx, ItemSink<api::MediaItem>& items,
                                                       const api::ListMediaParams& params,
                                                       const std::vector<Option>& opts = {}) const;
  // The pager must not outlive the client.
  AutoPager<api::MediaItem> ListAutoPaging(const http::Context& ctx, api::ListMediaParams params,
                                           const std::vector<Option>& opts = {}) const;

  // Slot, PUT, confirmation. The PUT sends exactly ReaderLen(src) bytes from
  // the source's position with the slot's content type, through the client's
  // HTTP client but none of its headers (no token, user agent, agent,
  // workspace or per-call header); it follows no redirect and only a 2xx
  // answer counts. Only http(s) upload addresses with a host and without
  // userinfo are used. The source is not closed.
  errs::Result<MediaInput> Upload(const http::Context& ctx, UploadSource& src, const CreateUploadInput& in,
                                  const std::vector<Option>& opts = {}) const;
  // Upload of a local regular file; an empty Extension is taken from the
  // path's last element.
  errs::Result<MediaInput> UploadFile(const http::Context& ctx, const std::string& path, CreateUploadInput in,
                                      const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

}  // namespace velmora::sdk
