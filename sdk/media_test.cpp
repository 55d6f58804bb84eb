/*
 * Exercises the upload path twice over: MediaTest runs the client on a scripted in-memory
 * transport, and MediaOverHTTP runs it against two local servers, one for the service and one for
 * storage. A test scripts the slot, PUT and confirmation replies, runs an upload, then inspects
 * the returned value or error together with the recorded requests. The request count matters as
 * much as the result, since it shows at which step a failed upload stopped: none before the slot,
 * one before the PUT, two before the confirmation.
 */
#include "sdk/media.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "sdk/memory_test_fixture.hpp"
#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::sdk::testing {
namespace {

namespace fs = std::filesystem;
using testsupport::FakeService;
using testsupport::RecordedRequest;
using testsupport::Reply;
using testsupport::TempDir;

constexpr const char* kMedia = "00000000-0000-4000-8000-0000000000d4";
// The same UUID as kMedia with a capital D. The slot reply uses this form while the expectations
// use kMedia, so the tests also cover that ids are sent and returned in lower case.
constexpr const char* kMediaUpper = "00000000-0000-4000-8000-0000000000D4";
const std::string kSlotPath = "/qel/developer/v2alpha/media";
const std::string kConfirmPath = std::string("/qel/developer/v2alpha/media/") + kMedia + "/confirm";

// The arguments are pasted into the JSON unescaped, so they must not contain quotes or
// backslashes.
std::string SlotJSON(const std::string& uploadURL, const std::string& contentType = "image/png") {
  return std::string(R"({"content_type":")") + contentType + R"(","id":")" + kMediaUpper +
         R"(","type":"image","upload_url":")" + uploadURL + R"(","url":"https://cdn.invalid/m"})";
}

std::string ConfirmJSON(const std::string& status) {
  return std::string(R"({"id":")") + kMedia + R"(","status":")" + status + "\"}";
}

std::string Bytes(size_t n) {
  std::string s;
  // Steps by 7 modulo 256: 0, 7, 14 and so on, with index 37 giving 3. As 7 and 256 share no
  // factor, 256 consecutive bytes hold each value once, zero bytes included, so shifted, cut or
  // text-mangled bodies do not compare equal.
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(i * 7 % 256));
  return s;
}

// A source that can tell nothing about its size.
class Unmeasurable : public UploadSource {
 public:
  // Overriding Read alone leaves Remaining at nullopt and Seekable at false, the one combination
  // ReaderLen refuses.
  errs::Result<size_t> Read(char*, size_t) override { return size_t{0}; }
};

// Claims more bytes than it has.
class Short : public UploadSource {
 public:
  errs::Result<size_t> Read(char* buf, size_t n) override {
    size_t k = std::min(n, data_.size() - pos_);
    std::copy_n(data_.data() + pos_, k, buf);
    pos_ += k;
    return k;
  }
  // ReaderLen takes this number as it is, so the PUT declares 100 bytes while Read runs dry after
  // 50.
  std::optional<int64_t> Remaining() const override { return 100; }

 private:
  std::string data_ = Bytes(50);
  size_t pos_ = 0;
};

class MediaTest : public MemoryClientTest {
 protected:
  // The query stands for a signature; tests search error texts for "secret" to prove that it does
  // not leak.
  const std::string storage = "http://127.0.0.1:7/bucket/obj?X-Sig=secret";

  // Scripts all three steps with success as the default, so a test overrides just the reply it is
  // about.
  void Script(const std::string& confirmStatus = "uploaded", Reply put = Reply::Text(200, "")) {
    t->on("POST", kSlotPath, Reply::Json(200, SlotJSON(storage)));
    t->on("PUT", "/bucket/obj", put);
    t->on("POST", kConfirmPath, Reply::Json(200, ConfirmJSON(confirmStatus)));
  }

  CreateUploadInput Image() {
    CreateUploadInput in;
    in.Type = "image";
    return in;
  }

  TempDir dir;
};

TEST_F(MediaTest, UploadFileSendsTheSlotTheBytesAndTheConfirmation) {
  Script();
  const std::string data = Bytes(3000);
  // The upper-case extension checks that it reaches the query unchanged, as PNG.
  auto path = dir.Write("photo.PNG", data);
  auto in = Image();
  in.Filename = "my photo.PNG";
  auto got = client->Media.UploadFile(kCtx, path, in);
  ASSERT_TRUE(got) << got.error()->text();
  // The slot reply spelled this id with a capital D.
  EXPECT_EQ(got->Id.String(), kMedia);
  EXPECT_EQ(got->Type, "media_input");
  EXPECT_EQ(got->MediaRef(), (std::map<std::string, std::string>{{"id", kMedia}, {"type", "media_input"}}));

  auto reqs = t->requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "POST");
  // The extension comes from the path and the filename from the input, with its space encoded as a
  // plus sign.
  EXPECT_EQ(reqs[0].target, kSlotPath + "?type=image&extension=PNG&filename=my+photo.PNG");
  EXPECT_EQ(reqs[0].body, "");
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok");
  // The PUT: exactly the slot's content type, none of the client's headers.
  EXPECT_EQ(reqs[1].method, "PUT");
  EXPECT_EQ(reqs[1].url, storage);
  // Compares the whole header list, so one extra header, such as a token or user agent, fails the
  // test.
  EXPECT_EQ(reqs[1].headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "image/png"}}));
  EXPECT_EQ(reqs[1].body, data);
  EXPECT_EQ(reqs[2].method, "POST");
  EXPECT_EQ(reqs[2].target, kConfirmPath + "?type=image");
  EXPECT_EQ(reqs[2].header("Authorization"), "Bearer tok");
  EXPECT_EQ(reqs[2].header("User-Agent"), "test-agent/1");
  EXPECT_TRUE(t->Unmet().empty());
}

TEST_F(MediaTest, SlotParametersFromTheInputAndThePath) {
  struct Case {
    const char* name;
    std::string file;  // under the temporary directory
    std::string extension;
    std::string type;
    std::string chat;
    std::string query;  // "" when nothing may be sent
  };
  const Case cases[] = {
      {"no dot in the last element", "photos.old/README", "", "image", "", "type=image"},
      {"last dot only, case kept", "clip.final.MOV", "", "video", "", "type=video&extension=MOV"},
      {"given extension wins", "photo.png", "jpeg", "image", "", "type=image&extension=jpeg"},
      {"chat ignored for images", "a.png", "", "image", "not-a-uuid", "type=image&extension=png"},
      {"chat of a document", "doc.pdf", "", "file", "00000000-0000-4000-8000-00000000CCCC",
       "type=file&extension=pdf&chat_id=00000000-0000-4000-8000-00000000cccc"},
      {"bad chat of a document", "doc.pdf", "", "file", "not-a-uuid", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the requests of the previous case, so that the counts and indexes below start from
    // zero again.
    t->clear_journal();
    Script();
    CreateUploadInput in;
    in.Type = c.type;
    in.Extension = c.extension;
    in.ChatID = c.chat;
    auto got = client->Media.UploadFile(kCtx, dir.Write(c.file, "x"), in);
    // An empty query marks the case that must fail on its chat id. The error has to arise before
    // the slot request, hence the count of zero.
    if (c.query.empty()) {
      auto e = VErr(got);
      ASSERT_TRUE(e);
      EXPECT_EQ(e->Message, "invalid id: " + c.chat);
      EXPECT_EQ(e->ErrorType, "invalid_request");
      EXPECT_EQ(t->request_count(), 0u);
      continue;
    }
    ASSERT_TRUE(got) << got.error()->text();
    auto reqs = t->requests();
    ASSERT_EQ(reqs.size(), 3u);
    // The chat id given as CCCC is expected as cccc, because it is parsed and printed again rather
    // than copied.
    EXPECT_EQ(reqs[0].query, c.query);
    // The confirmation repeats the type alone; extension and chat id belong to the slot request.
    EXPECT_EQ(reqs[2].query, "type=" + c.type);
  }
}

TEST_F(MediaTest, TheBytesFromTheSourcesPositionOn) {
  const std::string data = Bytes(100);
  BytesSource mem(data);
  char skip[10];
  // Leaves 90 of the 100 bytes unread, which is what Remaining then reports.
  ASSERT_EQ(*mem.Read(skip, 10), 10u);
  auto file = FileSource::Open(dir.Write("f.bin", data));
  ASSERT_TRUE(file);
  // Puts the file at 40, so 60 bytes are to be sent. This case takes the seeking branch of
  // ReaderLen and would fail if the position were not restored after measuring.
  ASSERT_EQ(*(*file)->Seek(40, SEEK_SET), 40);

  struct Case {
    const char* name;
    UploadSource* src;
    std::string sent;
  };
  const Case cases[] = {{"in memory, 10 read", &mem, data.substr(10)}, {"file at 40", file->get(), data.substr(40)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t->clear_journal();
    Script();
    auto got = client->Media.Upload(kCtx, *c.src, Image());
    ASSERT_TRUE(got) << got.error()->text();
    auto reqs = t->requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].body, c.sent);
  }
  // The file source was neither closed nor rewound by the upload.
  EXPECT_EQ(*(*file)->Seek(0, SEEK_CUR), 100);
}

TEST_F(MediaTest, SourcesThatCannotBeSentSendNothingOrNoTruncatedBody) {
  Script();
  Unmeasurable none;
  auto e = VErr(client->Media.Upload(kCtx, none, Image()));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->ErrorType, "invalid_request");
  // The message has to point the caller to UploadFile as a way out.
  EXPECT_NE(e->Message.find("UploadFile"), std::string::npos);
  EXPECT_EQ(t->request_count(), 0u);

  // Local paths must name regular files; a FIFO must not hang the open.
  std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Three ways to fail in FileSource::Open: the missing file fails at open itself, while the FIFO
  // and the directory open without error and are refused by the regular-file check.
  for (const std::string& path : {dir / "missing.png", fifo, dir / ""}) {
    SCOPED_TRACE(path);
    auto f = VErr(client->Media.UploadFile(kCtx, path, Image()));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Message, "failed to open " + path);
    EXPECT_EQ(f->ErrorType, "invalid_request");
    // The message is the same for all three paths; the particular reason is in the cause.
    EXPECT_TRUE(f->cause);
  }
  EXPECT_EQ(t->request_count(), 0u);

  Short shortSource;
  auto s = VErr(client->Media.Upload(kCtx, shortSource, Image()));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Message, "request failed (no response received)");
  // Status 0 marks an error without an HTTP answer behind it.
  EXPECT_EQ(s->Status, 0);
  // Only the slot was asked for: no PUT went through, nothing was confirmed.
  EXPECT_EQ(t->request_count(), 1u);
}

TEST_F(MediaTest, StorageAndConfirmationFailures) {
  Script("uploaded", Reply::Text(403, "<Error><Code>AccessDenied</Code></Error>", "application/xml"));
  auto e = VErr(client->Media.UploadFile(kCtx, dir.Write("a.png", "x"), Image()));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->text(), "velmora: failed to PUT media bytes to upload_url: 403 (status 403)");
  EXPECT_EQ(e->Body, "<Error><Code>AccessDenied</Code></Error>");
  // The storage's 403 is kept as the error's status, so callers can match it like a 403 from the
  // service.
  EXPECT_TRUE(errs::Is(e, ErrForbidden()));
  // Slot and PUT; a refused PUT must not be confirmed.
  EXPECT_EQ(t->request_count(), 2u);

  // "Uploaded" with a capital letter is in the list because the status comparison is exact.
  for (const char* status : {"nsfw", "not_ready", "error", "Uploaded"}) {
    SCOPED_TRACE(status);
    t->clear_journal();
    Script(status);
    auto c = VErr(client->Media.UploadFile(kCtx, dir.Write("a.png", "x"), Image()));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->text(), std::string("velmora: uploaded media ") + kMedia + " is not usable (status \"" + status + "\")");
    // The confirmation itself was answered with 200, so the error carries no HTTP status.
    EXPECT_EQ(c->Status, 0);
    EXPECT_EQ(t->request_count(), 3u);  // never retried
  }

  // A transport failure of the PUT: the address shows without its query.
  t->clear_journal();
  Script();
  t->fail("PUT", "/bucket/obj", http::FailureKind::Connect);
  auto f = VErr(client->Media.UploadFile(kCtx, dir.Write("a.png", "x"), Image()));
  ASSERT_TRUE(f && f->cause);
  EXPECT_EQ(f->Message, "request failed (no response received)");
  EXPECT_EQ(f->cause->text().find("secret"), std::string::npos) << f->cause->text();
  // The failed PUT is counted as well, so two means that no confirmation followed.
  EXPECT_EQ(t->request_count(), 2u);
}

TEST_F(MediaTest, UploadAddressesOtherThanPlainHTTPAreRefusedBeforeSending) {
  const std::string target = dir / "written-by-upload";
  // One address for each reason to refuse: a file scheme, userinfo, another scheme, no host, no
  // scheme, and a percent sign not followed by two hex digits. Each has a signature in its query,
  // so the check on the error text applies to them all.
  for (const std::string& url : {"file://" + target + "?X-Sig=secret", std::string("http://user:pw@127.0.0.1:7/o?X-Sig=secret"),
                                 std::string("ftp://127.0.0.1/o?X-Sig=secret"), std::string("http:///o?X-Sig=secret"),
                                 std::string("/relative/o?X-Sig=secret"), std::string("http://127.0.0.1:7/%zz?X-Sig=secret")}) {
    SCOPED_TRACE(url);
    t->clear_journal();
    t->on("POST", kSlotPath, Reply::Json(200, SlotJSON(url)));
    auto e = VErr(client->Media.UploadFile(kCtx, dir.Write("a.png", "x"), Image()));
    ASSERT_TRUE(e && e->cause);
    EXPECT_EQ(e->Message, "request failed (no response received)");
    EXPECT_EQ(e->cause->text().find("secret"), std::string::npos) << e->cause->text();
    // Leaving out the query is not enough for the address with userinfo; its password must not
    // show either.
    EXPECT_EQ(e->cause->text().find(":pw@"), std::string::npos) << e->cause->text();
    EXPECT_EQ(t->request_count(), 1u);  // the slot only
  }
  // The file address named this path, so its absence shows that nothing was written locally.
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(MediaTest, ImportListAndFiles) {
  t->on("POST", "/qel/developer/v2alpha/media/import",
        Reply::Json(200, std::string(R"({"id":")") + kMedia + R"(","status":"pending","type":"video","url":"u"})"));
  t->on("GET", kSlotPath, Reply::Json(200, R"({"items":[{"type":"image"}],"cursor":null})"));
  t->on("POST", "/qel/developer/v1alpha/files",
        Reply::Json(200, std::string(R"({"content_type":"application/pdf","id":")") + kMedia +
                             R"(","upload_url":"http://127.0.0.1:7/f","url":"u"})"));
  t->on("POST", "/qel/developer/v1alpha/files/{id}/confirm",
        Reply::Json(200, std::string(R"({"id":")") + kMedia + R"(","status":"uploaded"})"));

  api::ImportMediaRequest imp;
  imp.Url = "https://example.invalid/v.mp4";
  auto imported = client->Media.Import(kCtx, imp);
  ASSERT_TRUE(imported);
  // The reference names the kind of input, not the kind of media.
  EXPECT_EQ(imported->MediaRef().at("type"), "media_input");  // although the import is a video
  api::ListMediaParams lp;
  lp.Type = "image";
  lp.Size = 2;
  auto listed = client->Media.List(kCtx, lp);
  ASSERT_TRUE(listed);
  api::FileUploadCreateRequest fc;
  fc.Extension = "pdf";
  fc.Name = "a.pdf";
  auto slot = client->Files.CreateUpload(kCtx, fc);
  ASSERT_TRUE(slot);
  EXPECT_EQ(slot->UploadUrl, "http://127.0.0.1:7/f");
  // Passed in upper case; the request target checked below has it in lower case.
  auto confirmed = client->Files.Confirm(kCtx, kMediaUpper);
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->Status, "uploaded");
  auto bad = VErr(client->Files.Confirm(kCtx, "f-1"));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->Message, "invalid id: f-1");

  auto reqs = t->requests();
  // Import, list, slot and one confirmation. The call with "f-1" adds nothing, because a malformed
  // id is refused before sending.
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].body, R"({"url":"https://example.invalid/v.mp4"})");
  EXPECT_EQ(reqs[1].target, kSlotPath + "?type=image&size=2");
  EXPECT_EQ(reqs[2].body, R"({"extension":"pdf","name":"a.pdf"})");
  EXPECT_EQ(reqs[3].target, std::string("/qel/developer/v1alpha/files/") + kMedia + "/confirm");
  EXPECT_EQ(reqs[3].body, "");
}

TEST_F(MediaTest, AnAnswerFromAnotherAddressIsRefused) {
  // A transport that follows redirects itself: an answer from another
  // address is refused, and nothing is confirmed.
  Script("uploaded", Reply::Text(200, "ok").AnsweredFrom("http://127.0.0.1:7/elsewhere"));
  // The PUT is answered with 200, so the status check alone would accept it; the changed path is
  // what gives the redirect away.
  auto f = VErr(client->Media.UploadFile(kCtx, dir.Write("a.bin", "abc"), Image()));
  ASSERT_TRUE(f && f->cause);
  EXPECT_EQ(f->Message, "request failed (no response received)");
  EXPECT_NE(f->cause->text().find("redirect"), std::string::npos);
  auto reqs = t->requests();
  ASSERT_EQ(reqs.size(), 2u);  // the slot and the PUT
  EXPECT_EQ(reqs[1].method, "PUT");
}

// Over real connections: the service and the storage are two origins.
class MediaOverHTTP : public ::testing::Test {
 protected:
  void SetUp() override { client = Make(std::make_shared<http::Client>()); }

  std::shared_ptr<Velmora> Make(std::shared_ptr<http::RoundTripper> transport) {
    // The token, user agent and two extra headers are set so that their absence from the PUT means
    // something; without them the header check on the storage side would pass trivially.
    auto v = New({WithBaseURL(api.url("/qel")), WithHTTPClient(std::move(transport)), WithUserAgent("test-agent/1"),
                  WithHeader("x-vl-mcp-client-name", "tester"), WithHeader("vl-workspace-id", "ws-1"),
                  WithAPIKeyFunc([](const http::Context&) -> errs::Result<std::string> { return std::string("tok"); })});
    EXPECT_TRUE(v);
    return v ? *v : nullptr;
  }

  void Script(const std::string& uploadURL) {
    api.on("POST", kSlotPath, Reply::Json(200, SlotJSON(uploadURL, "application/octet-stream")));
    api.on("POST", kConfirmPath, Reply::Json(200, ConfirmJSON("uploaded")));
  }

  FakeService api;
  FakeService storage;
  std::shared_ptr<Velmora> client;
  TempDir dir;
  CreateUploadInput in{.Type = "image"};
};

TEST_F(MediaOverHTTP, ThePutCarriesOnlyTheContentTypeAndLength) {
  Script(storage.url("/bucket/obj?X-Sig=secret"));
  storage.on("PUT", "/bucket/obj", Reply::Text(200, ""));
  // 262144 bytes, read from the file while being sent; the comparison below covers content and
  // order over the full length.
  const std::string data = Bytes(256 * 1024);
  auto got = client->Media.UploadFile(http::Context(), dir.Write("big.bin", data), in);
  ASSERT_TRUE(got) << got.error()->text();
  auto puts = storage.requests();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].target, "/bucket/obj?X-Sig=secret");
  EXPECT_EQ(puts[0].body, data);
  EXPECT_EQ(puts[0].header("Content-Length"), std::to_string(data.size()));
  EXPECT_EQ(puts[0].header("Content-Type"), "application/octet-stream");
  // A list of permitted names rather than forbidden ones, so any header that is added to the PUT
  // later fails here. Host, Content-Length and Accept-Encoding are allowed beside the slot's
  // content type.
  for (const auto& [name, value] : puts[0].headers) {
    EXPECT_TRUE(name == "Host" || name == "Content-Length" || name == "Content-Type" || name == "Accept-Encoding")
        << name << ": " << value;
  }
  auto calls = api.requests();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].header("Authorization"), "Bearer tok");
  EXPECT_EQ(calls[1].header("vl-workspace-id"), "ws-1");
}

TEST_F(MediaOverHTTP, RedirectsFromStorageAreNotFollowed) {
  // The redirect target answers both methods with 200, so a client that followed would get a
  // success and raise the storage's request count, whether it kept PUT or switched to GET.
  storage.on("GET", "/elsewhere", Reply::Text(200, "ok"));
  storage.on("PUT", "/elsewhere", Reply::Text(200, "ok"));
  // A plain client is given a twin that does not follow.
  Script(storage.url("/bucket/obj?X-Sig=secret"));
  // A 307 asks the client to repeat the same method and body at the new address, which would send
  // the media there.
  storage.on("PUT", "/bucket/obj", Reply::Redirect(307, storage.url("/elsewhere")));
  auto e = errs::As<VelmoraError>(client->Media.UploadFile(http::Context(), dir.Write("a.bin", "abc"), in).error());
  ASSERT_TRUE(e);
  // The redirect surfaces as an ordinary non-2xx answer: 307 minus 200 is 107, outside the
  // accepted range.
  EXPECT_EQ(e->Message, "failed to PUT media bytes to upload_url: 307");
  EXPECT_EQ(e->Status, 307);
  EXPECT_EQ(storage.request_count(), 1u);  // nothing went to the new address
  EXPECT_EQ(api.request_count(), 1u);  // the slot, no confirmation
}

TEST_F(MediaOverHTTP, AShortSourceNeverArrivesAsAnUpload) {
  Script(storage.url("/bucket/obj"));
  storage.on("PUT", "/bucket/obj", Reply::Text(200, ""));
  Short src;
  auto got = client->Media.Upload(http::Context(), src, in);
  ASSERT_FALSE(got);
  auto e = errs::As<VelmoraError>(got.error());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, "request failed (no response received)");
  // Over a real connection the body breaks off after 50 of the 100 declared bytes, and the storage
  // must not record that as a request.
  EXPECT_EQ(storage.request_count(), 0u);

  // And a file address is not written to.
  const std::string target = dir / "target";
  // Repeats the file address check with the real HTTP client, where no in-memory transport stands
  // between the address and the file system.
  Script("file://" + target);
  ASSERT_FALSE(client->Media.UploadFile(http::Context(), dir.Write("a.bin", "abc"), in));
  EXPECT_FALSE(fs::exists(target));
}

}  // namespace
}  // namespace velmora::sdk::testing
