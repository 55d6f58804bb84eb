// upload, voices and mirra-id against the fake service with the real binary:
// the upload path end to end (what actually goes on the wire to storage),
// one table per family of each command's request and output, and the
// training wait's progress line on a terminal. The behaviour in detail is
// tested in process beside the commands.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

constexpr const char* kMediaID = "00000000-0000-4000-8000-000000000101";
constexpr const char* kMirraID = "5a6b7c8d-0000-4000-8000-00000000aaaa";
// The em dash in UTF-8. Output shows it where a value is missing or empty, and between an id and
// its status.
const std::string kDash = "\xe2\x80\x94";

// One row of a command table: what to run, what the service answers on a single route, and the
// exact requests, exit code and output that must follow.
struct CommandCase {
  std::vector<std::string> args;
  std::string method;
  std::string path;
  std::vector<std::string> replies;  // bodies of 200 replies, in turn
  std::vector<std::string> requests;  // expected journal: method and target, or a body
  int code;
  std::string out;
  std::string err;
};

// Every test gets a new home and service. SetUp points the environment at them, and run() passes
// that environment to the real binary, so changes to env take effect from the next run.
class UploadsVoicesMirraE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    env = SignedInEnv(home.path(), fake.url());
    // A workspace is set so that the upload test can show it does not leak into the storage
    // request.
    env["VELMORA_WORKSPACE_ID"] = "00000000-0000-4000-8000-000000000009";
  }
  // With ttyStderr the program's standard error is a terminal and its text is found in r.tty;
  // otherwise it is in r.err.
  RunResult run(std::vector<std::string> args, bool ttyStderr = false) {
    return RunVelmora(env, std::move(args), ttyStderr);
  }
  // Sets the reply that hands out an upload slot. upload_url points back at the fake service, so
  // the PUT to "storage" is journalled like the API calls, and its "?sig=abc" must come through
  // unchanged.
  void slot(const std::string& putPath) {
    fake.on("POST", "/developer/v2alpha/media",
            Reply::Json(200, std::string(R"({"content_type":"image/png","id":")") + kMediaID +
                                 R"(","type":"image","upload_url":")" + fake.url(putPath + "?sig=abc") +
                                 R"(","url":"https://cdn.velmora.test/m/1"})"));
  }
  // Each case: its replies on one route, the run, its output and requests.
  void table(const std::vector<CommandCase>& cases) {
    for (const auto& c : cases) {
      // Reads the first two arguments, so every row needs at least a command and a subcommand.
      SCOPED_TRACE(c.args[0] + " " + c.args[1]);
      // Rows share the service. Emptying the journal first keeps one row's requests out of the
      // next row's comparison.
      fake.clear_journal();
      std::vector<Reply> replies;
      for (const auto& b : c.replies) replies.push_back(Reply::Json(200, b));
      // Replaces the route's replies with this row's own, served in turn: two replies answer a
      // first and a second request.
      fake.on(c.method, c.path, replies);
      auto r = run(c.args);
      EXPECT_EQ(r.exit_code, c.code) << r.err;
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      std::vector<std::string> got;
      // Flattens the journal in order. A request with a body gives two entries, so "mirra-id
      // create" yields "POST ..." followed by its JSON, while a GET yields one.
      for (const auto& q : fake.requests()) {
        got.push_back(q.method + " " + q.target);
        if (!q.body.empty()) got.push_back(q.body);
      }
      EXPECT_EQ(got, c.requests);
    }
  }


  TempDir home;
  FakeService fake;
  std::map<std::string, std::string> env;
};

// The bytes go to the presigned address with the slot's content type and
// none of the caller's headers; a redirect from storage is an error and is
// not followed, and nothing is confirmed then.
TEST_F(UploadsVoicesMirraE2E, UploadCreateSlotPutConfirm) {
  slot("/put/1");
  fake.on("PUT", "/put/1", Reply::Text(200, ""));
  fake.on("POST", std::string("/developer/v2alpha/media/") + kMediaID + "/confirm",
          Reply::Json(200, std::string(R"({"id":")") + kMediaID + R"(","status":"uploaded"})"));
  // The content is no real image and the extension is in upper case. The media type must follow
  // from the name alone, and the extension is sent as written.
  WriteFile(home / "photo.PNG", "not really a png");
  auto r = run({"upload", "create", home / "photo.PNG"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kMediaID) + "\n");
  EXPECT_EQ(r.err, "");
  // The order matters: the slot supplies the address and the id, and only a completed PUT may be
  // confirmed.
  EXPECT_EQ(fake.method_targets(), (std::vector<std::string>{
      "POST /developer/v2alpha/media?type=image&extension=PNG",
      "PUT /put/1?sig=abc",
      std::string("POST /developer/v2alpha/media/") + kMediaID + "/confirm?type=image",
      }));
  // Index 1 is the PUT, as the list above has just established. Its body is the 16 bytes of the
  // file, hence the Content-Length.
  auto put = fake.requests()[1];
  EXPECT_EQ(put.body, "not really a png");
  EXPECT_EQ(put.header("Content-Type"), "image/png");
  EXPECT_EQ(put.header("Content-Length"), "16");
  // Only what any HTTP request carries: no token, agent or workspace.
  for (const auto& [name, value] : put.headers) {
    EXPECT_TRUE(name == "Host" || name == "Content-Type" || name == "Content-Length" || name == "Accept-Encoding")
        << name << ": " << value;
  }
  // The API call does carry the token, so its absence from the PUT is a choice made for storage
  // and not a run without a sign-in.
  EXPECT_TRUE(fake.requests()[0].has_header("Authorization"));

  fake.clear_journal();
  slot("/put/2");
  // A 307 asks the client to repeat the method and body, so following it would send the file to
  // another address.
  fake.on("PUT", "/put/2", Reply::Redirect(307, fake.url("/put/elsewhere")));
  auto moved = run({"upload", "create", home / "photo.PNG"});
  EXPECT_EQ(moved.exit_code, 1);
  EXPECT_EQ(moved.out, "");
  EXPECT_EQ(moved.err, "Error: Failed to upload media bytes: 307 Temporary Redirect\n");
  // The list ends with the PUT: no confirm goes out for bytes that were not stored.
  EXPECT_EQ(fake.method_targets(), (std::vector<std::string>{
      "POST /developer/v2alpha/media?type=image&extension=PNG",
      "PUT /put/2?sig=abc"}));
}



TEST_F(UploadsVoicesMirraE2E, VoicesCommands) {
  const std::string path = "/developer/v2alpha/reference-elements";
  // The cursor "c2" says that another page follows; the null cursor of the second page ends the
  // walk.
  const std::string page1 = R"({"cursor":"c2","items":[{"id":"00000000-0000-4000-8000-000000000001",
    "category":"voice","created_at":"2026-01-02T03:04:05Z","name":"Anna","status":"ready","voice_type":"element"}]})";
  // The empty name and the absent voice_type are both there to come out as a dash in the "get"
  // output.
  const std::string page2 = R"({"cursor":null,"items":[{"id":"00000000-0000-4000-8000-000000000002",
    "category":"voice","created_at":"2026-01-02T03:04:05Z","name":"","status":"ready","description":"calm"}]})";
  // "list" fetches one page and prints the command for the next; with --json it prints the page
  // itself, keys sorted. "get" looks an id up by walking list pages of 100: the voice ending in 2
  // is found on the second page, and the one ending in F is reported missing, with exit code 4,
  // only after the null cursor.
  table(
           {
               {{"voices", "list", "--size", "5"}, "GET", path, {page1},
                {"GET " + path + "?category=voice&size=5&sort_by=created_at&order=desc"}, 0,
                "ID                                    NAME  VOICE TYPE  STATUS\n"
                "00000000-0000-4000-8000-000000000001  Anna  element     ready\n"
                "\nMore voices available. Next page: velmora voices list --cursor c2\n",
                ""},
               {{"voices", "list", "--cursor", "c2", "--json"}, "GET", path, {page2},
                {"GET " + path + "?category=voice&cursor=c2&size=20&sort_by=created_at&order=desc"}, 0,
                "{\n  \"cursor\": null,\n  \"items\": [\n    {\n      \"category\": \"voice\",\n"
                "      \"created_at\": \"2026-01-02T03:04:05Z\",\n      \"description\": \"calm\",\n"
                "      \"id\": \"00000000-0000-4000-8000-000000000002\",\n      \"name\": \"\",\n"
                "      \"status\": \"ready\"\n    }\n  ]\n}\n",
                ""},
               {{"voices", "get", "00000000-0000-4000-8000-000000000002"}, "GET", path, {page1, page2},
                {"GET " + path + "?category=voice&size=100", "GET " + path + "?category=voice&cursor=c2&size=100"}, 0,
                kDash + " (" + kDash + ")\n\n" +
                    "FIELD        VALUE\n"
                    "id           00000000-0000-4000-8000-000000000002\n"
                    "voice_type   " + kDash + "\n"
                    "category     voice\n"
                    "status       ready\n"
                    "description  calm\n",
                ""},
               {{"voices", "get", "00000000-0000-4000-8000-00000000000F"}, "GET", path, {page1, page2},
                {"GET " + path + "?category=voice&size=100", "GET " + path + "?category=voice&cursor=c2&size=100"}, 4,
                "", "Error: Voice 00000000-0000-4000-8000-00000000000F not found.\n"},
           });
}

TEST_F(UploadsVoicesMirraE2E, MirraIDCommands) {
  const std::string path = "/developer/v2alpha/mirras";
  const std::string one = path + "/" + kMirraID;
  // extra is pasted directly behind the last member, so it must start with a comma, as in
  // ,"fail_reason":"blurry".
  auto ref = [](const std::string& status, const std::string& extra = "") {
    return std::string(R"({"id":"5a6b7c8d-0000-4000-8000-00000000aaaa","name":"Demo","type":"mirra_2","status":")") +
           status + R"(","created_at":"2026-03-01T09:30:45Z","is_shared":false)" + extra + "}";
  };
  // A std::string, because the literals below are joined to it with +, which two character
  // pointers do not allow.
  const std::string id = kMirraID;
  // "create" sends the image id in lower case although it was typed in upper case. "get --json"
  // leaves out is_shared and adds a null fail_reason. "wait" polls again after "queued", treats
  // showcase_completed as success with exit code 0, and turns "failed" into exit code 3 with the
  // service's reason.
  table(
           {
               {{"mirra-id", "create", "--name", "Demo", "--mirra-2", "--image", "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3"},
                "POST", path, {ref("queued")},
                {"POST " + path,
                 R"({"images":[{"id":"0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3","type":"media_input"}],"name":"Demo","type":"mirra_2"})"},
                0, id + "\n", ""},
               {{"mirra-id", "list", "--mirra-cinematic", "--size", "5"}, "GET", path,
                {R"({"items":[)" + ref("failed", R"(,"fail_reason":"blurry")") + "]}"},
                {"GET " + path + "?reference_type=mirra_cinematic&size=5"}, 0,
                "ID                                    NAME  TYPE     STATUS  FAIL REASON\n" + id +
                    "  Demo  mirra_2  failed  blurry\n",
                ""},
               {{"mirra-id", "get", id, "--json"}, "GET", one, {ref("completed")}, {"GET " + one}, 0,
                "{\n  \"id\": \"" + id +
                    "\",\n  \"name\": \"Demo\",\n  \"type\": \"mirra_2\",\n  \"status\": \"completed\",\n"
                    "  \"fail_reason\": null,\n  \"created_at\": \"2026-03-01T09:30:45Z\"\n}\n",
                ""},
               {{"mirra-id", "wait", id, "--interval", "10ms"}, "GET", one, {ref("queued"), ref("showcase_completed")},
                {"GET " + one, "GET " + one}, 0, id + " " + kDash + " showcase_completed\n", ""},
               {{"mirra-id", "wait", id, "--interval", "10ms"}, "GET", one, {ref("failed", R"(,"fail_reason":"no face")")},
                {"GET " + one}, 3, "", "Error: Training failed: " + id + ": no face.\n"},
           });
}

// The status and whole seconds since the start, rewritten per poll, erased
// before the result; nothing on the terminal with --quiet.
TEST_F(UploadsVoicesMirraE2E, MirraIDWaitProgressOnATerminal) {
  const std::string one = std::string("/developer/v2alpha/mirras/") + kMirraID;
  auto ref = [](const std::string& status) {
    return Reply::Json(200, std::string(R"({"id":"5a6b7c8d-0000-4000-8000-00000000aaaa","name":"D","type":"mirra_2",)") +
                                R"("status":")" + status + R"(","created_at":"2026-03-01T09:30:45Z","is_shared":false})");
  };
  // One reply per poll: two that keep the wait going and a final one that ends it.
  fake.on("GET", one, std::vector<Reply>{ref("queued"), ref("in_progress"), ref("completed")});
  auto r = run({"mirra-id", "wait", kMirraID, "--interval", "10ms"}, true);
  ASSERT_EQ(r.exit_code, 0) << r.tty;
  EXPECT_EQ(r.out, std::string(kMirraID) + " " + kDash + " completed\n");
  // The whole terminal text must match. Each carriage return goes back to the line's start so the
  // next status overwrites the last, and ESC [K then clears the line. "completed" is never drawn
  // there, since it belongs to the result on standard output. The seconds are left open because a
  // slow machine may need more than 0.
  EXPECT_TRUE(std::regex_match(r.tty, std::regex("\rqueued \\[[0-9]+s\\]\rin_progress \\[[0-9]+s\\]\r\x1b\\[K")))
      << r.tty;

  // New replies are needed for the second run, as the first one has used up its sequence.
  fake.on("GET", one, std::vector<Reply>{ref("queued"), ref("completed")});
  auto quiet = run({"mirra-id", "wait", kMirraID, "--interval", "10ms", "-q"}, true);
  ASSERT_EQ(quiet.exit_code, 0) << quiet.tty;
  EXPECT_EQ(quiet.tty, "");
}

}  // namespace
}  // namespace velmora::testsupport
