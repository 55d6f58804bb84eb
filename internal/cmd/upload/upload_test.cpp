// The upload commands in process, over the in-memory transport.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "internal/cmd/upload/upload.hpp"

namespace velmora::cmd {
namespace {

using testing::Reply;

using testing::kWorkspace;
constexpr const char* kMediaPath = "/developer/v2alpha/media";
// The service answers with upper-case hex in the id, while the commands print and send it in lower
// case. The next two constants hold that lower-case form, so the tests also check the conversion.
constexpr const char* kSlotID = "0A1B2C3D-0000-4000-8000-000000000101";
constexpr const char* kUploadID = "0a1b2c3d-0000-4000-8000-000000000101";
constexpr const char* kConfirmPath = "/developer/v2alpha/media/0a1b2c3d-0000-4000-8000-000000000101/confirm";

// The slot's content type differs from the detected one on purpose: the
// slot's is the one sent.
std::string uploadSlot(std::string_view type) {
  // The upload address and the public url differ in host and path, so a mix-up of the two would
  // show in the recorded requests or in the JSON output.
  return std::string(R"({"content_type":"application/x-slot","id":")") + kSlotID + R"(","type":")" +
         std::string(type) +
         R"(","upload_url":"https://storage.velmora.test/put/1?X-Sig=secret","url":"https://cdn.velmora.test/m/1"})";
}

class UploadTest : public testing::WorkspaceCommandTest {
 protected:
  // Writes the file into the fixture's temporary home and returns its full path, ready to be a
  // command argument.
  std::string file(const std::string& name, const std::string& content) {
    testsupport::WriteFile(f.home / name, content);
    return f.home / name;
  }
};

TEST(DetectUploadCreateMedia, DocumentsFirstThenMedia) {
  // The upper-case names check that case is ignored for documents and media alike; mp3 and JPG are
  // not in the document table and so reach detectMedia.
  const struct {
    const char* path;
    const char* kind;
    const char* mime;
  } cases[] = {
      {"notes.YAML", "file", "text/plain"},
      {"dir/brief.pdf", "file", "application/pdf"},
      {"deck.PPTX", "file", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"notes.mp3", "audio", "audio/mpeg"},
      {"photo.JPG", "image", "image/jpeg"},
  };
  for (const auto& c : cases) {
    auto got = detectUploadCreateMedia(c.path);
    ASSERT_TRUE(got.has_value()) << c.path;
    EXPECT_EQ(got->kind, c.kind) << c.path;
    EXPECT_EQ(got->mime, c.mime) << c.path;
  }
  // Only the last extension counts: the name is judged by ".gz", not by ".tar.gz".
  auto gz = detectUploadCreateMedia("archive.tar.gz");
  ASSERT_FALSE(gz.has_value());
  EXPECT_EQ(errs::As<errs::Error>(gz.error())->Msg, "Cannot detect media type from extension \".gz\".");
}

// Slot with the extension as written, the bytes with the slot's content type
// and nothing else of the caller's, the confirmation, then the id.
TEST_F(UploadTest, CreateSlotPutConfirmAndOutput) {
  // The three routes follow the order of the command: slot, bytes, confirmation. The confirm path
  // is scripted with the lower-case id, so a request with the id as received would not match it.
  f.transport->on("POST", kMediaPath, Reply::Json(200, uploadSlot("image")));
  f.transport->on("PUT", "/put/1", Reply::Text(200, ""));
  f.transport->on("POST", kConfirmPath, Reply::Json(200, std::string(R"({"id":")") + kUploadID + R"(","status":"uploaded"})"));
  const std::string photo = file("photo.JPG", "jpeg bytes");
  auto r = f.execute({"upload", "create", photo});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kUploadID) + "\n");
  EXPECT_EQ(r.err, "");
  auto reqs = f.requests();
  ASSERT_EQ(reqs.size(), 3u);
  // The extension keeps its upper case here, although detection lower-cases it for its lookup.
  EXPECT_EQ(reqs[0].query, "type=image&extension=JPG");
  EXPECT_TRUE(reqs[0].has_header("Authorization"));
  EXPECT_EQ(reqs[1].url, "https://storage.velmora.test/put/1?X-Sig=secret");
  EXPECT_EQ(reqs[1].body, "jpeg bytes");
  // One header in all means that the token sent with the slot request did not go along to the
  // storage host.
  ASSERT_EQ(reqs[1].headers.size(), 1u) << reqs[1].headers[0].first;
  EXPECT_EQ(reqs[1].header("Content-Type"), "application/x-slot");
  EXPECT_EQ(reqs[2].query, "type=image");
  EXPECT_EQ(f.unmet(), "");

  // A document goes as kind "file"; --json gives id, type and url in order.
  f.transport->clear_journal();
  // Clearing the journal makes the request indices start at 0 again. Only the slot answer is
  // scripted anew, for its type; the PUT and the confirmation are answered by the routes set up
  // above.
  f.transport->on("POST", kMediaPath, Reply::Json(200, uploadSlot("file")));
  const std::string notes = file("notes.YAML", "a: 1\n");
  auto js = f.execute({"upload", "create", notes, "--json"});
  ASSERT_EQ(js.code, 0) << js.err;
  // The text is compared exactly, so key order and indentation are part of what is checked. The
  // url is the public one, without the signed query of the upload address.
  EXPECT_EQ(js.out, std::string("{\n  \"id\": \"") + kUploadID +
                        "\",\n  \"type\": \"file\",\n  \"url\": \"https://cdn.velmora.test/m/1\"\n}\n");
  EXPECT_EQ(f.requests()[0].query, "type=file&extension=YAML");
  EXPECT_EQ(f.requests()[2].query, "type=file");
}

TEST_F(UploadTest, CreateFailures) {
  const std::string png = file("a.png", "png");
  const std::string dir = f.home / "d.png";
  // The directory and the FIFO have a .png name so that they pass detection and fail only when the
  // file is opened.
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  const std::string fifo = f.home / "f.png";
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // 2053 bytes: the limit of 2048 keeps the x's and drops exactly " tail".
  const std::string longBody = std::string(2048, 'x') + " tail";
  // The request count shows how far a run got: 0 stops at detection, 1 after the slot, 2 after the
  // PUT and 3 after the confirmation. Exit code 4 goes with mistakes in the user's input, 1 with
  // failures of the upload itself.
  const struct {
    std::string path;
    std::vector<Reply> put;   // none: no PUT expected
    std::string confirmed;    // confirmation status; "" for no confirmation
    int code;
    std::string err;
    size_t requests;
  } cases[] = {
      {f.home / "archive.tar.gz", {}, "", 4, "Error: Cannot detect media type from extension \".gz\".\n", 0},
      {f.home / "missing.png", {}, "", 4, "Error: Failed to open " + (f.home / "missing.png") + ".\n", 1},
      {dir, {}, "", 4, "Error: Failed to open " + dir + ".\n", 1},
      {fifo, {}, "", 4, "Error: Failed to open " + fifo + ".\n", 1},
      {png, {Reply::Text(403, " \n\t ")}, "", 1, "Error: Failed to upload media bytes: 403 Forbidden\n", 2},
      {png, {Reply::Text(500, longBody)}, "", 1,
       "Error: Failed to upload media bytes: 500 Internal Server Error: " + std::string(2048, 'x') + "\n", 2},
      // A redirect from storage is the answer, not a new place to send to.
      {png, {Reply::Redirect(307, "https://elsewhere.test/put")}, "", 1,
       "Error: Failed to upload media bytes: 307 Temporary Redirect\n", 2},
      {png, {Reply::Text(200, "")}, "processing", 1,
       std::string("Error: Uploaded media ") + kUploadID + " is not usable yet (status \"processing\").\n", 3},
  };
  for (const auto& c : cases) {
    // The journal is emptied for each case, so the count at the end covers this run alone.
    f.transport->clear_journal();
    f.transport->on("POST", kMediaPath, Reply::Json(200, uploadSlot("image")));
    // A case without PUT answers expects the run to end before any bytes are sent, which its count
    // of 0 or 1 confirms.
    if (!c.put.empty()) f.transport->on("PUT", "/put/1", c.put);
    if (!c.confirmed.empty()) {
      f.transport->on("POST", kConfirmPath,
                      Reply::Json(200, std::string(R"({"id":")") + kUploadID + R"(","status":")" + c.confirmed + "\"}"));
    }
    auto r = f.execute({"upload", "create", c.path});
    EXPECT_EQ(r.code, c.code) << c.path;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(f.requests().size(), c.requests) << c.err;
  }
}

// Help needs no configuration; the workspace is checked before any request.
TEST_F(UploadTest, HelpAndMissingWorkspace) {
  // A configuration that does not parse would fail any command that loads it, so exit code 0 shows
  // that help is printed without reading it.
  testsupport::WriteFile(f.configPath(), "{broken");
  auto help = f.execute({"upload", "create"});
  EXPECT_EQ(help.code, 0) << help.err;
  EXPECT_TRUE(help.out.starts_with("Upload a local media or document file\n")) << help.out;
  auto group = f.execute({"upload"});
  EXPECT_EQ(group.code, 0) << group.err;
  EXPECT_TRUE(group.out.starts_with("Upload local image, video, audio, or document files")) << group.out;

  f.selectWorkspace("");
  const std::string png = file("a.png", "png");
  // Both commands are given valid arguments, so the absent workspace is the one thing left to stop
  // them.
  for (std::vector<std::string> args : {std::vector<std::string>{"upload", "create", png}, {"upload", "list"}}) {
    auto r = f.execute(args);
    EXPECT_EQ(r.code, 4) << args[1];
    EXPECT_TRUE(r.err.starts_with("Error: No workspace selected.\n")) << r.err;
  }
  // The count covers all four runs above, help included.
  EXPECT_EQ(f.requests().size(), 0u);
}

TEST_F(UploadTest, ListTableNextPageAndJSON) {
  // The cursor holds an escape character, which the next-page line must show as the visible text
  // \x1b. The first date has an offset of -05:00 and a fraction of a second.
  const std::string page = R"({"cursor":"c\u001b2","items":[
    {"id":"0A1B2C3D-0000-4000-8000-000000000101","type":"image","created_at":"2026-03-01T23:59:30.5-05:00",
     "url":"https://cdn.velmora.test/m/1"},
    {"id":"00000000-0000-4000-8000-000000000102","type":"image","created_at":"2026-03-02T04:05:06Z","url":""}]})";
  f.transport->on("GET", kMediaPath, Reply::Json(200, page));
  auto r = f.execute({"upload", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  // Dates keep the offset they came with: 23:59:30.5-05:00 is shown as 2026-03-01 23:59, not as
  // 04:59 of the next day, and seconds are dropped, not rounded. An empty URL leaves its cell
  // blank.
  EXPECT_EQ(r.out,
            "ID                                    TYPE   DATE              URL\n"
            "0a1b2c3d-0000-4000-8000-000000000101  image  2026-03-01 23:59  https://cdn.velmora.test/m/1\n"
            "00000000-0000-4000-8000-000000000102  image  2026-03-02 04:05  \n"
            "\nMore uploads available. Next page: velmora upload list --image --cursor c\\x1b2\n");
  EXPECT_EQ(f.requests().back().query, "type=image&size=20");

  // An explicit size of 0 is sent as it is, not replaced by the default of 20, while an empty
  // cursor leaves no trace in the query.
  const struct {
    std::vector<std::string> flags;
    std::string query;
  } kinds[] = {
      {{"--video", "--size", "50", "--cursor", "abc"}, "type=video&size=50&cursor=abc"},
      {{"--audio", "--size", "0"}, "type=audio&size=0"},
      {{"--image", "--cursor", ""}, "type=image&size=20"},
  };
  for (const auto& k : kinds) {
    f.transport->on("GET", kMediaPath, Reply::Json(200, R"({"cursor":null,"items":[]})"));
    std::vector<std::string> args{"upload", "list"};
    args.insert(args.end(), k.flags.begin(), k.flags.end());
    auto got = f.execute(args);
    ASSERT_EQ(got.code, 0) << got.err;
    // With no items the columns shrink to their titles, and a null cursor prints no next-page
    // line.
    EXPECT_EQ(got.out, "ID  TYPE  DATE  URL\n");
    EXPECT_EQ(f.requests().back().query, k.query);
  }

  // The item's keys arrive as id, type, created_at, url and are expected back in alphabetical
  // order, so the output is encoded anew rather than passed through. The cursor stays a JSON
  // field, with no next-page line after it.
  f.transport->on("GET", kMediaPath, Reply::Json(200, R"({"cursor":"n","items":[{"id":")" + std::string(kSlotID) +
                                                          R"(","type":"audio","created_at":"2026-03-02T04:05:06Z","url":"u"}]})"));
  auto js = f.execute({"upload", "list", "--audio", "--json"});
  ASSERT_EQ(js.code, 0) << js.err;
  EXPECT_EQ(js.out, std::string("{\n  \"cursor\": \"n\",\n  \"items\": [\n    {\n"
                                "      \"created_at\": \"2026-03-02T04:05:06Z\",\n      \"id\": \"") +
                        kUploadID + "\",\n      \"type\": \"audio\",\n      \"url\": \"u\"\n    }\n  ]\n}\n");

  f.transport->clear_journal();
  auto both = f.execute({"upload", "list", "--image", "--video"});
  // Conflicting flags end with code 1, unlike the 4 of a missing workspace, and are caught before
  // any request.
  EXPECT_EQ(both.code, 1);
  EXPECT_EQ(both.err,
            "Error: if any flags in the group [image video audio] are set none of the others can be; [image video] "
            "were all set\n");
  EXPECT_EQ(f.requests().size(), 0u);
}

}  // namespace
}  // namespace velmora::cmd
