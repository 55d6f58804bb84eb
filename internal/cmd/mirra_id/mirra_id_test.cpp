// The mirra-id commands in process, over the in-memory transport.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/cmd/mirra_id/mirra_id.hpp"
#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "internal/cmd/testing/journal.hpp"

namespace velmora::cmd {
namespace {

using testing::RecordedRequest;
using testing::Reply;
using testing::requestPaths;
using namespace std::chrono_literals;

using testing::kWorkspace;
// The lower-case form of the id that the scripted replies spell in upper case, so finding it in
// the output shows that the ID was made canonical.
constexpr const char* kMirraID = "5a6b7c8d-0000-4000-8000-00000000aaaa";
constexpr const char* kMirrasPath = "/developer/v2alpha/mirras";

// Builds one detail reply. Both arguments go into the JSON text unescaped: extra must begin with a
// comma, and a status may carry escapes or even close its string and add a field. The upper-case
// id, the fraction and the +03:00 offset are there to exercise the conversions in mirraRefFrom.
std::string detail(std::string_view status, std::string_view extra = "") {
  return std::string(R"({"id":"5A6B7C8D-0000-4000-8000-00000000AAAA","name":"Demo","type":"mirra_2","status":")") +
         std::string(status) + R"(","created_at":"2026-03-01T12:30:45.123+03:00","is_shared":false)" +
         std::string(extra) + "}";
}

class MirraTest : public testing::WorkspaceCommandTest {
 protected:
  // Writes a file under the test's home and returns its path. The content names the file, so an
  // upload body shows which file was sent.
  std::string file(const std::string& name) {
    testsupport::WriteFile(f.home / name, "bytes of " + name);
    return f.home / name;
  }
};

// Help unless a name, an image and a type are given: nothing is loaded, and
// nothing is sent.
TEST_F(MirraTest, CreateHelpAndFlagRules) {
  // A config that can't be parsed would fail a command that loads it, so exit code 0 below shows
  // that help comes before loading.
  testsupport::WriteFile(f.configPath(), "{broken");
  for (std::vector<std::string> args : {
           // The cases leave out everything, then the type, the name and the image in turn; each
           // gap alone must be enough for help.
           std::vector<std::string>{"mirra-id", "create"},
           {"mirra-id", "create", "--name", "Demo", "--image", "x.png"},
           {"mirra-id", "create", "--mirra-2", "--image", "x.png"},
           {"mirra-id", "create", "--mirra-2", "--name", "Demo"},
       }) {
    auto r = f.execute(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Create a custom Mirra reference\n")) << r.out;
  }
  // Name, image and type are all present here, so the only thing left to stop the command is the
  // rule that the two type flags exclude each other.
  auto both = f.execute({"mirra-id", "create", "--name", "D", "--image", "x", "--mirra-2", "--mirra-cinematic"});
  EXPECT_EQ(both.code, 1);
  EXPECT_NE(both.err.find("[mirra-2 mirra-cinematic] were all set"), std::string::npos) << both.err;
  auto list = f.execute({"mirra-id", "list", "--mirra-2", "--mirra-cinematic"});
  EXPECT_EQ(list.code, 1);
  // MaximumNArgs(1) lets a call without an ID through to helpOrRun, which prints the usage and
  // succeeds.
  for (std::vector<std::string> args : {std::vector<std::string>{"mirra-id", "get"}, {"mirra-id", "wait"}}) {
    auto r = f.execute(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Usage:\n  velmora " + args[0] + " " + args[1] + " <id>"), std::string::npos) << r.out;
  }
  // Counts over the whole test: neither the help cases nor the refused flag pairs may reach the
  // transport.
  EXPECT_EQ(f.requests().size(), 0u);
}

// Images in order: an upper-case UUID as it is, a path given twice uploaded
// once; one image is sent too (the service judges the count).
TEST_F(MirraTest, CreateUploadsEachPathOnceAndSendsTheRequest) {
  f.scriptMediaUploads();
  f.transport->on("POST", kMirrasPath,
                  Reply::Json(200, R"({"id":"5A6B7C8D-0000-4000-8000-00000000AAAA","name":"Demo",)"
                                   R"("type":"mirra_cinematic","status":"queued","is_shared":false,)"
                                   R"("created_at":"2026-03-01T09:30:45Z","fail_reason":null})"));
  // The upper-case extension checks that media detection ignores case, while the upload query
  // below still carries PNG as it was written.
  const std::string a = file("a.PNG"), b = file("b.jpg");
  auto r = f.execute({"mirra-id", "create", "--name", "Demo", "--mirra-cinematic", "--image", a, "--image",
                      "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3", "--image", a, "--image", b});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kMirraID) + "\n");
  // Each distinct path costs three requests: the slot, the PUT and the confirmation. Two paths and
  // one create make seven, although four images were given.
  EXPECT_EQ(requestPaths(f), (std::vector<std::string>{
      "POST /developer/v2alpha/media", "PUT /put/00000000-0000-4000-8000-000000000101",
      "POST /developer/v2alpha/media/00000000-0000-4000-8000-000000000101/confirm",
      "POST /developer/v2alpha/media", "PUT /put/00000000-0000-4000-8000-000000000102",
      "POST /developer/v2alpha/media/00000000-0000-4000-8000-000000000102/confirm",
      "POST /developer/v2alpha/mirras"}));
  auto reqs = f.requests();
  EXPECT_EQ(reqs[0].query, "type=image&extension=PNG");
  EXPECT_EQ(reqs[1].body, "bytes of a.PNG");
  // Four inputs in argument order. The first and third share the id ending in 101 because the path
  // was repeated, and the upper-case UUID is sent in lower case.
  EXPECT_EQ(reqs.back().body,
            R"({"images":[{"id":"00000000-0000-4000-8000-000000000101","type":"media_input"},)"
            R"({"id":"0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3","type":"media_input"},)"
            R"({"id":"00000000-0000-4000-8000-000000000101","type":"media_input"},)"
            R"({"id":"00000000-0000-4000-8000-000000000102","type":"media_input"}],"name":"Demo","type":"mirra_cinematic"})");
  EXPECT_EQ(f.unmet(), "");

  // The transport keeps its scripted replies, but the journal must be emptied so that the counts
  // below cover the second command alone.
  f.transport->clear_journal();
  auto one = f.execute({"mirra-id", "create", "--name", "Demo", "--mirra-2", "--image",
                        "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3", "--json"});
  ASSERT_EQ(one.code, 0) << one.err;
  // The record is printed from the reply, which still says mirra_cinematic although --mirra-2 was
  // given. What the flag changed is seen in the request body below.
  EXPECT_EQ(one.out, std::string(R"({
  "id": ")") + kMirraID + R"(",
  "name": "Demo",
  "type": "mirra_cinematic",
  "status": "queued",
  "fail_reason": null,
  "created_at": "2026-03-01T09:30:45Z"
}
)");
  // A UUID is not looked up or uploaded, so the create request is the only one.
  EXPECT_EQ(f.requests().size(), 1u);
  EXPECT_EQ(f.requests()[0].body,
            R"({"images":[{"id":"0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3","type":"media_input"}],"name":"Demo","type":"mirra_2"})");
}

// The first bad image ends the command: uploads made before it stay, later
// ones are not made, and no reference is created.
TEST_F(MirraTest, CreateImageFailures) {
  f.scriptMediaUploads();
  // One good image goes before the bad one and one after it, to show where the resolution stops.
  const std::string png = file("a.png"), later = file("c.png");
  // A directory with an image extension: the name alone would pass as an image, so the refusal
  // must come from the kind of file it is.
  const std::string dir = f.home / "d.png";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // Opening a FIFO for reading can block until a writer appears, so it has to be refused before
  // anything tries to read it.
  const std::string fifo = f.home / "f.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string dashes = "0a1b2c3d4-e5f-4a6b-8c7d-8e9fa0b1c2d3";  // 36 characters, dashes elsewhere
  // The video is recognised but has the wrong kind, and the text file has no known kind at all.
  // The last three are turned away by isUploadableFile, before their extension is looked at.
  const struct {
    std::string image;
    std::string err;
  } cases[] = {
      {file("clip.mp4"), "Error: Mirra training accepts images only, got \"" + (f.home / "clip.mp4") + "\".\n"},
      {file("notes.txt"), "Error: Cannot detect media type from extension \".txt\".\n"},
      {dashes, "Error: Image \"" + dashes + "\" is neither a UUID nor an existing file path.\n"},
      {dir, "Error: Image \"" + dir + "\" is neither a UUID nor an existing file path.\n"},
      {fifo, "Error: Image \"" + fifo + "\" is neither a UUID nor an existing file path.\n"},
  };
  for (const auto& c : cases) {
    // Uploads are remembered within one run only, so the first image is uploaded again in each
    // case and the count starts from an empty journal.
    f.transport->clear_journal();
    auto r = f.execute({"mirra-id", "create", "--name", "D", "--mirra-2", "--image", png, "--image", c.image,
                        "--image", later});
    // Code 4 is the exit code for a user input error, whichever step of the resolution raised it.
    EXPECT_EQ(r.code, 4) << c.image;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(requestPaths(f).size(), 3u) << c.image;  // the first image's slot, PUT and confirmation
  }
}

TEST_F(MirraTest, ListTableShowsTheFailReasonColumnOnlyWhenNeeded) {
  const std::string ok = R"({"id":"00000000-0000-4000-8000-000000000001","name":"A","type":"mirra_2",)"
                         R"("status":"completed","created_at":"2026-03-01T09:30:45Z","is_shared":false})";
  // An empty reason must count as none: it may not bring up the fifth column. The null name checks
  // that the cell is left blank and the columns still line up.
  const std::string noName = R"({"id":"00000000-0000-4000-8000-000000000002","name":null,"type":"mirra_2",)"
                             R"("status":"queued","created_at":"2026-03-01T09:30:45Z","is_shared":false,)"
                             R"("fail_reason":""})";
  // The reason holds an escape character, which must reach the table as visible text and not as a
  // terminal command.
  const std::string failed = R"({"id":"00000000-0000-4000-8000-000000000003","name":"C","type":"mirra_2",)"
                             R"("status":"failed","created_at":"2026-03-01T09:30:45Z","is_shared":false,)"
                             R"("fail_reason":"too few \u001b[1mfaces"})";
  f.transport->on("GET", kMirrasPath, Reply::Json(200, R"({"cursor":"next","items":[)" + ok + "," + noName + "]}"));
  auto r = f.execute({"mirra-id", "list"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID                                    NAME  TYPE     STATUS\n"
            "00000000-0000-4000-8000-000000000001  A     mirra_2  completed\n"
            "00000000-0000-4000-8000-000000000002        mirra_2  queued\n");
  // The reply offered a cursor, yet the last request carries none, so no second page was asked
  // for. The type and size are the defaults of a call without flags.
  EXPECT_EQ(f.requests().back().query, "reference_type=mirra_2&size=20");

  f.transport->on("GET", kMirrasPath, Reply::Json(200, R"({"items":[)" + ok + "," + failed + "]}"));
  auto withFailure = f.execute({"mirra-id", "list", "--mirra-cinematic", "--size", "50"});
  ASSERT_EQ(withFailure.code, 0) << withFailure.err;
  // One item with a reason brings up the column for the whole table, and the item without one gets
  // a dash. The type cells come from the reply, so they stay mirra_2 under --mirra-cinematic.
  EXPECT_EQ(withFailure.out,
            "ID                                    NAME  TYPE     STATUS     FAIL REASON\n"
            "00000000-0000-4000-8000-000000000001  A     mirra_2  completed  \xe2\x80\x94\n"
            "00000000-0000-4000-8000-000000000003  C     mirra_2  failed     too few \\x1b[1mfaces\n");
  EXPECT_EQ(f.requests().back().query, "reference_type=mirra_cinematic&size=50");

  f.transport->on("GET", kMirrasPath, Reply::Json(200, R"({"items":[)" + noName + "]}"));
  auto js = f.execute({"mirra-id", "list", "--json"});
  ASSERT_EQ(js.code, 0) << js.err;
  // The JSON form always has the fail_reason key and keeps an empty reason as an empty string,
  // where the table treats it as none. A null name is printed as an empty string too.
  EXPECT_EQ(js.out, R"([
  {
    "id": "00000000-0000-4000-8000-000000000002",
    "name": "",
    "type": "mirra_2",
    "status": "queued",
    "fail_reason": "",
    "created_at": "2026-03-01T09:30:45Z"
  }
]
)");
  // A null item list must still print as an empty array, so that a reader of the JSON can loop
  // over it without a special case.
  f.transport->on("GET", kMirrasPath, Reply::Json(200, R"({"items":null})"));
  auto empty = f.execute({"mirra-id", "list", "--json"});
  EXPECT_EQ(empty.out, "[]\n");
}

TEST_F(MirraTest, GetTableAndRecord) {
  // The scripted path has the id in lower case while the command below is given upper case, so a
  // reply is found only if the request uses the canonical form.
  const std::string path = std::string(kMirrasPath) + "/" + kMirraID;
  f.transport->on("GET", path, Reply::Json(200, detail("failed", R"(,"fail_reason":"blurry")")));
  auto r = f.execute({"mirra-id", "get", "5A6B7C8D-0000-4000-8000-00000000AAAA"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "FIELD        VALUE\n"
            "ID           5a6b7c8d-0000-4000-8000-00000000aaaa\n"
            "Name         Demo\n"
            "Type         mirra_2\n"
            "Status       failed\n"
            "Fail reason  blurry\n");

  // The time keeps its offset and loses its fraction; no reason is null.
  f.transport->on("GET", path, Reply::Json(200, detail("completed")));
  auto js = f.execute({"mirra-id", "get", kMirraID, "--json"});
  ASSERT_EQ(js.code, 0) << js.err;
  EXPECT_EQ(js.out, std::string(R"({
  "id": ")") + kMirraID + R"(",
  "name": "Demo",
  "type": "mirra_2",
  "status": "completed",
  "fail_reason": null,
  "created_at": "2026-03-01T12:30:45+03:00"
}
)");
  // The same reply as a table: without a reason the row is left out, not shown empty.
  auto table = f.execute({"mirra-id", "get", kMirraID});
  EXPECT_EQ(table.out.find("Fail reason"), std::string::npos) << table.out;

  // Not a UUID: refused before any request.
  f.transport->clear_journal();
  // The ID passes the argument count check, so this is reported as an error with code 3 and not
  // answered with help.
  auto bad = f.execute({"mirra-id", "get", "abc"});
  EXPECT_EQ(bad.code, 3);
  EXPECT_EQ(bad.err, "Error: invalid id: abc\n");
  EXPECT_EQ(f.requests().size(), 0u);
}

TEST_F(MirraTest, WaitOutcomes) {
  const std::string path = std::string(kMirrasPath) + "/" + kMirraID;
  const std::string id = kMirraID;
  const struct {
    // Each goes through detail() unescaped, which lets one case close the status string and add a
    // fail_reason field behind it.
    std::vector<std::string> statuses;  // one reply per poll
    std::vector<std::string> flags;
    int code;
    std::string out;
    std::string err;
    // Requests the run must make, which can exceed the number of statuses given.
    size_t polls;
  } cases[] = {
      {{"queued", "in_progress", "showcase_completed"}, {}, 0, id + " \xe2\x80\x94 showcase_completed\n", "", 3},
      {{"completed"}, {"--interval", "0s"}, 0, id + " \xe2\x80\x94 completed\n", "", 1},
      {{"in_progress", "failed"}, {}, 3, "", "Error: Training failed: " + id + ".\n", 2},
      {{"failed\",\"fail_reason\":\"no face"}, {}, 3, "", "Error: Training failed: " + id + ": no face.\n", 1},
      // The record carries the status: a failed training under --json exits 0.
      {{"failed"}, {"--json"}, 0, "{\n  \"id\": \"" + id + "\",\n  \"name\": \"Demo\",\n  \"type\": \"mirra_2\",\n"
                                  "  \"status\": \"failed\",\n  \"fail_reason\": null,\n"
                                  "  \"created_at\": \"2026-03-01T12:30:45+03:00\"\n}\n", "", 1},
      // One poll even without time; with 25s the poll at 30s is the last.
      {{"queued"}, {"--timeout", "0"}, 3, "", "Error: Timeout after 0s; last status \"queued\".\n", 1},
      {{"queued"}, {"--timeout", "25s"}, 3, "", "Error: Timeout after 25s; last status \"queued\".\n", 4},
      // The largest limit is practically never, not a deadline in the past.
      {{"queued", "queued", "completed"}, {"--timeout", "2562047h47m16.854775807s"}, 0, id + " \xe2\x80\x94 completed\n",
       "", 3},
  };
  for (const auto& c : cases) {
    // The replies are served in order and the last one repeats, so a single queued status is
    // enough for the case that polls four times.
    std::vector<Reply> replies;
    for (const auto& s : c.statuses) replies.push_back(Reply::Json(200, detail(s)));
    f.transport->on("GET", path, replies);
    f.transport->clear_journal();
    // The fixture outlives each case, so the recorded sleeps are emptied along with the journal.
    f.sleeps.clear();
    std::vector<std::string> args{"mirra-id", "wait", id};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = f.execute(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(f.requests().size(), c.polls) << c.statuses[0];
    // Only cases without flags use the default interval. Three polls mean two sleeps of 10s: none
    // before the first poll and none after the final status.
    if (c.flags.empty()) {
      EXPECT_EQ(f.sleeps, std::vector<std::chrono::nanoseconds>(c.polls - 1, 10s));
    }
  }
}

// On a terminal the line is rewritten per poll and erased before the result
// or the error; --quiet and --json draw nothing.
TEST_F(MirraTest, WaitProgressLineOnATerminal) {
  const std::string path = std::string(kMirrasPath) + "/" + kMirraID;
  // Progress is drawn only when stderr is a terminal, so the test has to claim one; the setting
  // holds for all the runs below.
  f.ctx.stderrKind.terminal = true;
  // The second status hides a clear-screen sequence, which must come out escaped since the line is
  // written straight to the terminal.
  f.transport->on("GET", path, std::vector<Reply>{Reply::Json(200, detail("queued")),
                                                  Reply::Json(200, detail("in_\\u001b[2Jprogress")),
                                                  Reply::Json(200, detail("completed"))});
  auto r = f.execute({"mirra-id", "wait", kMirraID, "--interval", "65s"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The second line reads 1m5s because the 65s sleep moves the test's clock. The completed status
  // is never drawn: the line is erased first, and the result goes to stdout.
  EXPECT_EQ(r.err, "\rqueued [0s]\rin_\\x1b[2Jprogress [1m5s]\r\x1b[K");
  EXPECT_EQ(r.out, std::string(kMirraID) + " \xe2\x80\x94 completed\n");

  f.transport->on("GET", path, Reply::Json(200, detail("queued")));
  auto timeout = f.execute({"mirra-id", "wait", kMirraID, "--timeout", "0"});
  // Even with no time to wait, the status is drawn once before the deadline is checked, then
  // erased so that the error starts on an empty line.
  EXPECT_EQ(timeout.err, "\rqueued [0s]\r\x1b[K" "Error: Timeout after 0s; last status \"queued\".\n");

  // The first poll fails here, before any status was drawn, and the erase sequence is still
  // written ahead of the error. An expired session exits with 2, unlike the 3 of a failed
  // training.
  f.transport->on("GET", path, Reply::Json(401, R"({"detail":"expired"})"));
  auto expired = f.execute({"mirra-id", "wait", kMirraID});
  EXPECT_EQ(expired.code, 2);
  EXPECT_TRUE(expired.err.starts_with("\r\x1b[KError: Session expired.\n")) << expired.err;

  f.transport->on("GET", path, std::vector<Reply>{Reply::Json(200, detail("queued")), Reply::Json(200, detail("failed"))});
  // Quiet removes the progress line only; the error is still written, with no erase sequence
  // before it.
  auto quiet = f.execute({"mirra-id", "wait", kMirraID, "-q"});
  EXPECT_EQ(quiet.err, std::string("Error: Training failed: ") + kMirraID + ".\n");
  f.transport->on("GET", path, std::vector<Reply>{Reply::Json(200, detail("queued")), Reply::Json(200, detail("completed"))});
  // JSON output turns the line off without -q, so stderr stays empty even on a terminal.
  auto js = f.execute({"mirra-id", "wait", kMirraID, "--json"});
  EXPECT_EQ(js.code, 0);
  EXPECT_EQ(js.err, "");
}

}  // namespace
}  // namespace velmora::cmd
