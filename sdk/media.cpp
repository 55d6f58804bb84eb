/*
 * Moves media bytes from a caller's source into storage and turns the result into a reference that
 * requests can carry. Upload is the centre: ReaderLen measures the source, CreateUpload obtains a
 * slot, CheckUploadURL vets its address, the upload client PUTs the bytes, and Confirm must report
 * the upload as usable before an id is returned. UploadFile puts FileSource in front of that path.
 * Calls to the service go through the client's Raw interface with editors built from the per-call
 * options, while the PUT bypasses both.
 */
#include "sdk/media.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/http/url.hpp"
#include "internal/text/quote.hpp"
#include "sdk/client.hpp"
#include "sdk/listing.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

namespace {

constexpr std::string_view kMediaInput = "media_input";

errs::Err osError(const std::string& op, int err) { return errs::Plain(op + ": " + std::strerror(err)); }

// Hands the caller's source to the HTTP client without giving it away.
class Borrowed : public http::BodyReader {
 public:
  // Keeps a reference, so the source must outlive the request that streams from it. The shared
  // pointer in the request owns this wrapper, not the source.
  explicit Borrowed(UploadSource& src) : src_(src) {}
  errs::Result<size_t> Read(char* buf, size_t n) override { return src_.Read(buf, n); }

 private:
  UploadSource& src_;
};

// A transport that follows redirects itself answers from another address.
bool answeredElsewhere(const std::string& asked, const std::string& answered) {
  // An empty address means the transport reported none, which counts as no redirect.
  if (answered.empty()) return false;
  auto a = http::Parse(asked);
  auto b = http::Parse(answered);
  // An address that cannot be parsed cannot be compared, so it counts as a different one.
  if (!a || !b) return true;
  // The query is left out of the comparison: /bucket/obj?x=1 answered from /bucket/obj on the same
  // origin still matches, /elsewhere does not.
  return http::Origin(*a) != http::Origin(*b) || a->EscapedPath() != b->EscapedPath();
}

// The text after the last "." of the path's last element; "" when none.
std::string extensionOf(std::string_view path) {
  // Cutting to the last element first keeps a dot in a directory name out: "photos.old/README"
  // gives "", "clip.final.MOV" gives "MOV".
  std::string_view base = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  auto dot = base.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(base.substr(dot + 1));
}

std::map<std::string, std::string> mediaRef(const api::UUID& id) { return SourceRef(id, std::string(kMediaInput)); }

}  // namespace

errs::Err CheckUploadURL(const std::string& raw) {
  // The messages below quote this form, because the query of a presigned address holds its
  // signature.
  const std::string shown = http::WithoutQuery(raw);
  auto u = http::Parse(raw);
  if (!u) return errs::Plain("upload_url " + text::Quote(shown) + " is not a valid URL");
  if (u->Scheme != "http" && u->Scheme != "https") {
    return errs::Plain("upload_url " + text::Quote(shown) + " refused: only http and https addresses are used");
  }
  if (u->Hostname().empty()) return errs::Plain("upload_url " + text::Quote(shown) + " refused: no host");
  if (u->User) return errs::Plain("upload_url " + text::Quote(shown) + " refused: it carries userinfo");
  return nullptr;
}

std::map<std::string, std::string> MediaUploadSlot::MediaRef() const { return mediaRef(Id); }
std::map<std::string, std::string> MediaInput::MediaRef() const { return mediaRef(Id); }
std::map<std::string, std::string> MediaImport::MediaRef() const { return mediaRef(Id); }

// Default for sources that leave Seekable false; ReaderLen checks Seekable first and so does not
// get here for them.
errs::Result<int64_t> UploadSource::Seek(int64_t, int) { return errs::Fail(errs::Plain("source cannot seek")); }

errs::Result<size_t> BytesSource::Read(char* buf, size_t n) {
  // pos_ never passes the size, so the subtraction cannot wrap. Once all is read k is 0, which
  // signals the end of the data.
  size_t k = std::min(n, data_.size() - pos_);
  std::memcpy(buf, data_.data() + pos_, k);
  pos_ += k;
  return k;
}

errs::Result<std::unique_ptr<FileSource>> FileSource::Open(const std::string& path) {
  // Non-blocking, so that a FIFO does not hang the open; refused below anyway.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errs::Fail(osError("open " + path, errno));
  struct stat st {};
  // Examines the open descriptor rather than the path, so the file checked is the file that will
  // be read even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) {
    // close may overwrite errno, so it is saved first.
    int err = errno;
    ::close(fd);
    return errs::Fail(osError("stat " + path, err));
  }
  // A read-only open also succeeds on a directory or a FIFO; this test is what turns them away.
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return errs::Fail(errs::Plain(path + " is not a regular file"));
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // The constructor is private, hence the plain new. From here the object owns the descriptor and
  // closes it.
  return std::unique_ptr<FileSource>(new FileSource(fd));
}

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

errs::Result<size_t> FileSource::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<size_t>(got);
    // EINTR means a signal arrived before any byte was read, so repeating the call loses nothing.
    if (errno != EINTR) return errs::Fail(osError("read", errno));
  }
}

errs::Result<int64_t> FileSource::Seek(int64_t offset, int whence) {
  off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (pos < 0) return errs::Fail(osError("seek", errno));
  return static_cast<int64_t>(pos);
}

errs::Result<int64_t> ReaderLen(UploadSource& src) {
  // The source's own count wins and is not verified; a wrong one shows up later, when the body
  // does not match the declared length.
  if (auto n = src.Remaining()) return *n;
  if (src.Seekable()) {
    auto cur = src.Seek(0, SEEK_CUR);
    if (!cur) return errs::Fail(NewValidationError("failed to measure upload size", cur.error()));
    auto end = src.Seek(0, SEEK_END);
    if (!end) return errs::Fail(NewValidationError("failed to measure upload size", end.error()));
    // Measuring moved the position to the end; without this step the PUT would find nothing to
    // read. For a 100-byte file at position 40, cur is 40, end is 100 and the result is 60.
    if (auto back = src.Seek(*cur, SEEK_SET); !back) {
      return errs::Fail(NewValidationError("failed to measure upload size", back.error()));
    }
    return *end - *cur;
  }
  return errs::Fail(NewValidationError(
      "cannot determine the upload size: pass an in-memory reader or buffer, an open file or another seekable "
      "source, or use UploadFile with a path",
      nullptr));
}

errs::Result<MediaUploadSlot> MediaResource::CreateUpload(const http::Context& ctx, const CreateUploadInput& in,
                                                          const std::vector<Option>& opts) const {
  api::CreateMediaUploadParams p;
  p.Type = in.Type;
  if (!in.Extension.empty()) p.Extension = in.Extension;
  // For other types ChatID is neither parsed nor sent, so even a malformed one does no harm there.
  if (in.Type == api::CreateMediaUploadParamsType::File && !in.ChatID.empty()) {
    auto chat = ParseUUID(in.ChatID);
    if (!chat) return errs::Fail(chat.error());
    p.ChatId = *chat;
  }
  if (!in.Filename.empty()) p.Filename = in.Filename;
  auto editors = c->Editors(opts);
  return Do<MediaUploadSlot>([&] { return c->Raw.CreateMediaUpload(ctx, &p, editors); });
}

errs::Result<api::MediaConfirmation> MediaResource::Confirm(const http::Context& ctx, std::string_view mediaID,
                                                            const api::ConfirmMediaUploadParamsType& type,
                                                            const std::vector<Option>& opts) const {
  api::ConfirmMediaUploadParams p;
  p.Type = type;
  auto editors = c->Editors(opts);
  return DoByID<api::MediaConfirmation>(
      mediaID, [&](const api::UUID& id) { return c->Raw.ConfirmMediaUpload(ctx, id, &p, editors); });
}

errs::Result<MediaImport> MediaResource::Import(const http::Context& ctx, const api::ImportMediaRequest& body,
                                                const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<MediaImport>([&] { return c->Raw.ImportMediaUrl(ctx, nullptr, body, editors); });
}

errs::Result<api::MediaListResponse> MediaResource::List(const http::Context& ctx, const api::ListMediaParams& params,
                                                         const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::MediaListResponse>([&] { return c->Raw.ListMedia(ctx, &params, editors); });
}

errs::Result<ListReply<api::MediaListResponse>> MediaResource::List(const http::Context& ctx,
                                                                    ItemSink<api::MediaItem>& items,
                                                                    const api::ListMediaParams& params,
                                                                    const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  // The lambda must pass on the editors it is handed, e, not the outer ones, since DoList supplies
  // them for the call. "items" is the reply field whose elements go to the sink.
  return DoList<api::MediaListResponse>([&](const api::Editors& e) { return c->Raw.ListMedia(ctx, &params, e); },
                                        editors, "items", items);
}

AutoPager<api::MediaItem> MediaResource::ListAutoPaging(const http::Context& ctx, api::ListMediaParams params,
                                                        const std::vector<Option>& opts) const {
  using P = api::ListMediaParams;
  // Each page is fetched through List with the params the pager passes in. The options are
  // captured by value, but this is captured as a pointer, so the resource has to stay alive while
  // paging.
  return ItemsCursorPager<P, api::MediaListResponse>(
      ctx, &params, [this, opts](const http::Context& x, const P* p) { return List(x, *p, opts); });
}

errs::Result<MediaInput> MediaResource::Upload(const http::Context& ctx, UploadSource& src,
                                               const CreateUploadInput& in, const std::vector<Option>& opts) const {
  // Measured before the slot is requested, so a source of unknown size fails without any request.
  auto size = ReaderLen(src);
  if (!size) return errs::Fail(size.error());
  auto slot = CreateUpload(ctx, in, opts);
  if (!slot) return errs::Fail(slot.error());

  if (auto bad = CheckUploadURL(slot->UploadUrl)) return errs::Fail(NewTransportError(bad));
  http::Request req;
  req.method = "PUT";
  req.url = slot->UploadUrl;
  // Exactly the slot's content type, also when it is empty.
  req.headers.Add("Content-Type", slot->ContentType);
  req.stream = std::make_shared<Borrowed>(src);
  // The length promised to the transport; a source that ends sooner makes the PUT fail instead of
  // storing a truncated object.
  req.content_length = *size;
  auto resp = c->uploadClient()->RoundTrip(req, ctx);
  if (!resp) return errs::Fail(NewTransportError(resp.error()));
  // Comes before the status check because a 200 from another address says nothing about the slot's
  // storage.
  if (answeredElsewhere(req.url, resp->url)) {
    return errs::Fail(NewTransportError(
        errs::Plain("the upload to " + http::WithoutQuery(req.url) + " was redirected; uploads follow no redirect")));
  }
  // One comparison covers both ends of the 2xx range: 204 gives 4 and passes, 307 gives 107 and
  // fails, and 199 gives -1, which wraps to a huge unsigned value and fails too.
  if (static_cast<unsigned>(resp->status - 200) >= 100) {
    auto e = std::make_shared<VelmoraError>();
    e->Message = "failed to PUT media bytes to upload_url: " + std::to_string(resp->status);
    e->Status = resp->status;
    e->Body = resp->body;
    return errs::Fail(e);
  }

  auto confirmed = Confirm(ctx, slot->Id.String(), api::ConfirmMediaUploadParamsType(in.Type.value), opts);
  if (!confirmed) return errs::Fail(confirmed.error());
  // A successful confirmation call can still carry a status that rules the media out, so the
  // status itself decides.
  if (confirmed->Status != api::MediaConfirmationStatus::Uploaded) {
    auto e = std::make_shared<VelmoraError>();
    e->Message = "uploaded media " + slot->Id.String() + " is not usable (status " +
                 text::Quote(confirmed->Status.value) + ")";
    return errs::Fail(e);
  }
  MediaInput out;
  out.Id = slot->Id;
  out.Type = std::string(kMediaInput);
  return out;
}

errs::Result<MediaInput> MediaResource::UploadFile(const http::Context& ctx, const std::string& path,
                                                   CreateUploadInput in, const std::vector<Option>& opts) const {
  auto file = FileSource::Open(path);
  if (!file) return errs::Fail(NewValidationError("failed to open " + path, file.error()));
  // Changes the by-value copy, so the caller's input stays as it was. An extension given by the
  // caller takes precedence.
  if (in.Extension.empty()) in.Extension = extensionOf(path);
  // file lives until this call returns, which keeps the descriptor open for the whole PUT.
  return Upload(ctx, **file, in, opts);
}

}  // namespace velmora::sdk
