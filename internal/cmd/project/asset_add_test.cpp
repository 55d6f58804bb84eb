// `project assets add` and `confirm-upload` in process: the upload stages,
// the attach, and the recovery records.
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"
#include "internal/cmd/testing/journal.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::JSONOf;
using testing::Reply;
using testing::requestPaths;

using testing::kProject;
// The service is scripted to issue this ID, so the slot reply, the confirm route, the attach body
// and the printed commands must all carry the same text.
constexpr const char* kFile = "00000000-0000-4000-8000-0000000000e1";
using testing::kOtherWorkspace;
// Built for kProject alone. A test that attaches to another project word has to register a route
// of its own.
const std::string kActions = std::string("/developer/v1alpha/projects/") + kProject + "/assets/actions";
const std::string kConfirm = std::string("/developer/v1alpha/files/") + kFile + "/confirm";
constexpr const char* kUploadPath = "/bucket/slot-1";

// The service's reply to the create call. The default upload URL carries the path under which
// scriptAll registers the PUT, so changing one without the other leaves the bytes without a route.
// Tests pass a different URL to have the command refuse it before any byte is sent.
std::string slot(const std::string& uploadURL = std::string("https://storage.velmora.test") + kUploadPath) {
  return std::string(R"({"id":")") + kFile + R"(","url":"https://files.velmora.test/f","upload_url":")" + uploadURL +
         R"(","content_type":"application/pdf"})";
}

// A receipt for a single attach that went through; the tests that return it expect exit code 0.
std::string okReceipt() {
  return std::string(R"({"project_root_id":")") + kProject +
         R"(","results":[{"index":0,"status":"ok","operation":"attach"}],"all_succeeded":true})";
}

// Starts each test with a selected workspace and one PDF on disk. The upper-case suffix is
// deliberate test data: it shows that the extension is lower-cased while the file name is sent as
// it stands.
class AssetAddTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.selectWorkspace(kOtherWorkspace);
    testsupport::WriteFile(f.home / "Report.PDF", "%PDF-1.4 bytes");
  }
  // Every route of a whole upload and attach.
  void scriptAll() {
    // Registered in the order in which the command calls them. A test breaks one stage by calling
    // on() again with the same method and path after scriptAll, since the later reply is the one
    // served.
    f.transport->on("POST", "/developer/v1alpha/files", Reply::Json(201, slot()));
    f.transport->on("PUT", kUploadPath, Reply::Text(200, ""));
    f.transport->on("POST", kConfirm, Reply::Json(200, std::string(R"({"id":")") + kFile + R"(","status":"uploaded"})"));
    f.transport->on("POST", kActions, Reply::Json(200, okReceipt()));
  }
  CommandFixture f;
};

// Follows one upload from end to end: create the slot, PUT the bytes, confirm, attach. The request
// order matters, because the slot supplies the upload URL and the ID, and the attach may only
// follow a confirmed upload.
TEST_F(AssetAddTest, UploadThenAttach) {
  scriptAll();
  auto r = f.execute({"project", "assets", "add", kProject, "--file", f.home / "Report.PDF"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The progress line goes to standard error, which keeps standard output parseable as a single
  // JSON value. The three escaped bytes are the UTF-8 ellipsis.
  EXPECT_EQ(r.err, "Upload and confirmation complete; attaching file\xe2\x80\xa6\n");
  EXPECT_EQ(requestPaths(f), (std::vector<std::string>{
      "POST /developer/v1alpha/files", std::string("PUT ") + kUploadPath,
      "POST " + kConfirm, "POST " + kActions}));
  auto reqs = f.requests();
  // The extension is the suffix without its dot, in lower case. Both sides are parsed before
  // comparing, so spacing in the body does not matter.
  EXPECT_EQ(JSONOf(reqs[0].body), JSONOf(R"({"extension":"pdf","name":"Report.PDF"})"));
  EXPECT_EQ(reqs[1].body, "%PDF-1.4 bytes");
  EXPECT_EQ(reqs[1].header("Content-Type"), "application/pdf");
  // In HTTP this header makes the PUT succeed only if nothing is stored at the URL yet. A storage
  // server answers 412 otherwise, which is the failure the recovery tests script.
  EXPECT_EQ(reqs[1].header("If-None-Match"), "*");
  // The exact count matters: one more header on the PUT, such as a credential meant for the API
  // host, would reach the storage host and fails here.
  EXPECT_EQ(reqs[1].headers.size(), 2u);  // nothing of the service's own
  // Confirmation has no body because the file ID is already in the path.
  EXPECT_EQ(reqs[2].body, "");
  // Without --folder the project ID doubles as folder_id, which places the file at the project
  // root.
  EXPECT_EQ(JSONOf(reqs[3].body), JSONOf(std::string(R"({"actions":[{"folder_id":")") + kProject +
                                       R"(","operation":"attach","source":{"id":")" + kFile +
                                       R"(","type":"file_input"}}]})"));

  // The printed request is not the body that was sent: the source is flattened into source_id and
  // source_type, and the project, workspace and recovery advice are added.
  const std::string request = std::string(R"({"project_id":")") + kProject + R"(","source_id":")" + kFile +
                              R"(","source_type":"file_input","folder_id":")" + kProject + R"(","workspace_id":")" +
                              kOtherWorkspace +
                              R"(","recovery":"Inspect current project assets before retrying an attachment that did not fully succeed."})";
  EXPECT_EQ(JSONOf(r.out), JSONOf(R"({"receipt":)" + okReceipt() + R"(,"request":)" + request + "}"));
  // The parsed comparison above cannot see layout, so this one pins the two-space indent and the
  // receipt coming first.
  EXPECT_TRUE(r.out.starts_with("{\n  \"receipt\": {\n    \"project_root_id\"")) << r.out;
  EXPECT_EQ(f.unmet(), "");
}

// Bad arguments and unsuitable files must end with exit code 4 before any request. No route is
// registered until the accepted files at the end, which show that the same checks let valid input
// through.
TEST_F(AssetAddTest, ChecksBeforeSending) {
  std::filesystem::create_directories(f.home / "dir.d");
  // The only dot is in the directory name, so the extension must be taken from the last path
  // component; searching the whole path would give "d/notes" instead of an empty extension.
  testsupport::WriteFile(f.home / "dir.d/notes", "x");
  testsupport::WriteFile(f.home / "README", "x");
  testsupport::WriteFile(f.home / "photo.jpg", "x");
  // The literal is split because a hex escape takes every hex digit that follows. Joined up, B and
  // E would be read as part of the \x9c escape.
  testsupport::WriteFile(f.home / "a.\xc3\x9c" "BER", "x");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The rows also fix the order of the checks. x.txt is not created here, so a flag conflict has
  // to be reported before the file is opened. The directory dir.d has the extension "d", yet the
  // error is about the file kind, so that check comes before the extension check.
  const std::vector<Case> cases = {
      {{"--file", "x.txt", "--type", "job"}, "Use either --file or --source with --type, not both."},
      {{"--file", "x.txt", "--source", "s"}, "Use either --file or --source with --type, not both."},
      {{"--source", "s"}, "Provide --source with --type, or use --file."},
      {{"--type", "job"}, "Provide --source with --type, or use --file."},
      {{"--source", "s", "--type", "Job"}, "--type must be job, media_input, video_input, audio_input, or file_input."},
      {{"--file", f.home / "README"}, "File extension \"\" is not supported for project uploads."},
      {{"--file", f.home / "dir.d/notes"}, "File extension \"\" is not supported for project uploads."},
      {{"--file", f.home / "photo.jpg"}, "File extension \"jpg\" is not supported for project uploads."},
      // Every letter is lower-cased, not only ASCII ones.
      {{"--file", f.home / "a.\xc3\x9c" "BER"}, "File extension \"\xc3\xbc" "ber\" is not supported for project uploads."},
      {{"--file", f.home / "dir.d"}, "Upload source must be a regular file."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> a = {"project", "assets", "add", kProject};
    a.insert(a.end(), c.args.begin(), c.args.end());
    auto r = f.execute(a);
    EXPECT_EQ(r.code, 4) << c.error;
    EXPECT_EQ(r.err, "Error: " + c.error + "\n");
    EXPECT_EQ(r.out, "");
  }
  auto missing = f.execute({"project", "assets", "add", kProject, "--file", f.home / "none.pdf"});
  EXPECT_EQ(missing.code, 4);
  EXPECT_TRUE(missing.err.starts_with("Error: Could not read upload file.")) << missing.err;
  // The journal adds up over all runs on one transport, so this single count covers every rejected
  // case above.
  EXPECT_EQ(f.requests().size(), 0u);

  // A symbolic link to a regular file is fine.
  std::filesystem::create_symlink(f.home / "Report.PDF", f.home / "link.pdf");
  scriptAll();
  auto link = f.execute({"project", "assets", "add", kProject, "--file", f.home / "link.pdf"});
  EXPECT_EQ(link.code, 0) << link.err;
  // The name and extension come from the link, not from its target Report.PDF. Index 0 is this
  // run's first request because nothing was sent before it.
  EXPECT_EQ(JSONOf(f.requests()[0].body), JSONOf(R"({"extension":"pdf","name":"link.pdf"})"));

  // The Kelvin sign lower-cases to "k": an extension that is on the list.
  testsupport::WriteFile(f.home / "tool.S\xe2\x84\xaaILL", "x");
  // Empties the journal so that index 0 below belongs to the next run. The scripted routes stay in
  // place, which is why that run still succeeds.
  f.transport->clear_journal();
  auto kelvin = f.execute({"project", "assets", "add", kProject, "--file", f.home / "tool.S\xe2\x84\xaaILL"});
  EXPECT_EQ(kelvin.code, 0) << kelvin.err;
  // Three bytes of the sign become the single letter k in the extension, while the name keeps the
  // original bytes. A raw string would not work here, as it would leave the escapes unread.
  EXPECT_EQ(JSONOf(f.requests()[0].body), JSONOf("{\"extension\":\"skill\",\"name\":\"tool.S\xe2\x84\xaaILL\"}"));
}

// Where the upload breaks off after the service issued a file, standard
// output gets the recovery record, and nothing is attached.
TEST_F(AssetAddTest, UploadRecoveryRecords) {
  // The script is stored and not run at once, because it must register its routes on the transport
  // made fresh for its own case. The stage and error are the values expected in the record.
  struct Case {
    std::string name;
    std::function<void()> script;
    std::string stage;
    std::string error;
  };
  // The space here and the apostrophe in the folder F'1 force the printed commands to quote their
  // words.
  const std::string ws = "ws 1";
  const std::vector<Case> cases = {
      {"PUT 412",
       [&] {
         scriptAll();
         f.transport->on("PUT", kUploadPath, Reply::Text(412, "exists"));
       },
       "upload", "File byte upload failed (HTTP 412)."},
      {"PUT redirect",
       [&] {
         scriptAll();
         // The 307 itself is the reported failure. The PUT must not be repeated at the redirect's
         // target, which would hand the file to a host the slot did not name.
         f.transport->on("PUT", kUploadPath, Reply::Redirect(307, "https://elsewhere.test/x"));
       },
       "upload", "File byte upload failed (HTTP 307)."},
      {"ftp upload URL",
       [&] { f.transport->on("POST", "/developer/v1alpha/files", Reply::Json(201, slot("ftp://storage.test/x"))); },
       "create_slot", "File upload slot did not include a valid upload URL."},
      {"upload URL with userinfo",
       [&] {
         // Credentials inside the URL are refused just as the ftp scheme is. The service has
         // already issued an ID by then, so a record is still printed, with the stage create_slot.
         f.transport->on("POST", "/developer/v1alpha/files", Reply::Json(201, slot("https://u:p@storage.test/x")));
       },
       "create_slot", "File upload slot did not include a valid upload URL."},
      {"confirm 404",
       [&] {
         scriptAll();
         f.transport->on("POST", kConfirm, Reply::Json(404, R"({"message":"no such file"})"));
       },
       "confirm", "no such file"},
      {"confirm not ready",
       [&] {
         scriptAll();
         // HTTP 200 is not enough: the reply must also name the expected ID and say "uploaded",
         // otherwise the confirmation counts as uncertain.
         f.transport->on("POST", kConfirm,
                         Reply::Json(200, std::string(R"({"id":")") + kFile + R"(","status":"not_ready"})"));
       },
       "confirm", "File confirmation did not match the expected file ID and uploaded status."},
  };
  for (const auto& c : cases) {
    // A new transport per case drops the routes and journal of the previous one. It has to be in
    // place before script() runs, since the lambdas reach it through f.
    f.transport = std::make_shared<testing::MemoryTransport>();
    c.script();
    // The flag overrides the workspace selected in SetUp, so the record must show "ws 1" and not
    // kOtherWorkspace.
    auto r = f.execute({"project", "--workspace", ws, "assets", "add", kProject, "--file", f.home / "Report.PDF",
                        "--folder", "F'1"});
    EXPECT_EQ(r.code, 3) << c.name << r.err;
    EXPECT_TRUE(r.err.starts_with("Error: " + c.error + "\n")) << c.name << ": " << r.err;
    for (const auto& s : requestPaths(f)) EXPECT_NE(s, "POST " + kActions) << c.name;
    auto record = json::Parse(r.out);
    ASSERT_TRUE(record.has_value()) << c.name << r.out;
    // Only the confirm stage is uncertain. Both create_slot and upload give the status
    // upload_failed, and the stage member tells those two apart.
    const bool confirm = c.stage == "confirm";
    EXPECT_EQ(record->find("status")->str(), confirm ? "confirmation_uncertain" : "upload_failed") << c.name;
    EXPECT_EQ(record->find("stage")->str(), c.stage) << c.name;
    EXPECT_EQ(record->find("file_input_id")->str(), kFile);
    EXPECT_EQ(record->find("workspace_id")->str(), ws);
    EXPECT_EQ(record->find("folder_id")->str(), "F'1");
    EXPECT_EQ(record->find("error")->str(), c.error);
    const std::string prefix = "velmora project --workspace 'ws 1' assets ";
    // The advice depends on whether the bytes arrived. After a failed confirmation the file is
    // kept: confirm it, then attach it by ID. After an earlier failure the ID is to be abandoned,
    // and the retry starts again from the local file.
    if (confirm) {
      EXPECT_FALSE(record->contains("retry_command")) << c.name;
      EXPECT_EQ(record->find("confirm_command")->str(), prefix + "confirm-upload " + kFile);
      // A single quote cannot be escaped inside single quotes, so the shell form closes the
      // quotes, adds a double-quoted apostrophe and opens them again: 'F'"'"'1' reads back as F'1.
      EXPECT_EQ(record->find("attach_command")->str(), prefix + "add " + kProject + " --source " + kFile +
                                                           " --type file_input --folder 'F'\"'\"'1'");
      EXPECT_TRUE(record->find("recovery")->str().starts_with("Bytes were uploaded. Retry with `"));
    } else {
      EXPECT_FALSE(record->contains("confirm_command")) << c.name;
      // The path is expected without quotes, so the fixture's home directory must hold no
      // character that the shell treats specially.
      EXPECT_EQ(record->find("retry_command")->str(),
                prefix + "add " + kProject + " --file " + f.home.path() + "/Report.PDF --folder 'F'\"'\"'1'");
      EXPECT_TRUE(record->find("recovery")->str().ends_with("to create and upload a fresh slot. Do not attach this "
                                                            "file_input_id."));
    }
  }
}

TEST_F(AssetAddTest, AttachBySourceAndBadReferences) {
  f.transport->on("POST", kActions, Reply::Json(200, okReceipt()));
  auto ok = f.execute({"project", "assets", "add", kProject, "--source", kFile, "--type", "job"});
  EXPECT_EQ(ok.code, 0) << ok.err;
  // The progress line belongs to the upload path; attaching an existing source prints nothing on
  // standard error.
  EXPECT_EQ(ok.err, "");

  // A source that is not a UUID, a folder that is not one: nothing is sent,
  // and the outcome record says so as unknown.
  for (const auto& extra : {std::vector<std::string>{"--source", "abc", "--type", "job"},
                                               {"--source", kFile, "--type", "job", "--folder", "abc"}}) {
    std::vector<std::string> a = {"project", "assets", "add", kProject};
    a.insert(a.end(), extra.begin(), extra.end());
    auto r = f.execute(a);
    // Unlike the argument errors with code 4, a malformed ID passes the flag checks and fails
    // inside the asset action, so it ends with code 3 and an outcome record.
    EXPECT_EQ(r.code, 3);
    EXPECT_TRUE(r.err.starts_with("Error: Asset operation outcome is uncertain.")) << r.err;
    auto record = JSONOf(r.out);
    EXPECT_EQ(record.find("status")->str(), "asset_action_outcome_unknown");
    EXPECT_EQ(record.find("source_type")->str(), "job");
    EXPECT_EQ(record.find("workspace_id")->str(), kOtherWorkspace);
    EXPECT_TRUE(record.contains("action"));
  }
  auto reqs = f.requests();
  // Three runs but one request: the first attach alone reached the service.
  EXPECT_EQ(reqs.size(), 1u);
}

// Words the user gave that begin with "-" stay positionals: each printed
// command, read back by the shell and then by the program's own parser, acts
// on the same project, file input and folder, and when it fails again prints
// itself once more.
TEST_F(AssetAddTest, RecoveryCommandsReadBackToTheirWords) {
  const std::string ws = "-w";
  // The words of line as the shell reads them, without the program's name.
  auto readBack = [](const std::string& line) {
    auto words = testsupport::ShellWords(line);
    // This is EXPECT because a fatal gtest assertion returns void, which a lambda returning a
    // vector cannot do. The next line therefore guards the dereference itself and gives back an
    // empty list.
    EXPECT_TRUE(words && !words->empty() && words->front() == "velmora") << line;
    if (!words || words->empty()) return std::vector<std::string>{};
    return std::vector<std::string>(words->begin() + 1, words->end());
  };
  // The request members an attach or its outcome record shows.
  auto attached = [](const json::Value& out) {
    // A successful attach nests these members under "request", while an outcome record holds them
    // at the top level.
    const json::Value* request = out.find("request");
    const json::Value& r = request ? *request : out;
    return std::vector<std::string>{r.find("project_id")->str(), r.find("source_id")->str(),
                                    r.find("folder_id")->str()};
  };
  // Each word would do something else if parsed as a flag: --help and -h would ask for help, and
  // --workspace=evil would switch the workspace.
  for (const std::string project : {"--help", "-x", "--workspace=evil", "-", "-h"}) {
    SCOPED_TRACE(project);
    // As the value of --folder even "--" must be taken literally and not as the end of the flags.
    // kProject is the ordinary case beside it.
    for (const std::string folder : {"--", "-f", kProject}) {
      // The bytes fail to arrive: the retry repeats the whole upload.
      f.transport = std::make_shared<testing::MemoryTransport>();
      scriptAll();
      f.transport->on("PUT", kUploadPath, Reply::Text(412, "exists"));
      auto r = f.execute({"project", "--workspace", ws, "assets", "add", "--file", f.home / "Report.PDF", "--folder",
                          folder, "--", project});
      ASSERT_EQ(r.code, 3) << r.err;
      const std::string retry = JSONOf(r.out).find("retry_command")->str();
      // The 412 route is still in place, so the printed command fails at the same stage and prints
      // a record that can be compared with the first.
      auto again = f.execute(readBack(retry));
      EXPECT_EQ(again.code, 3) << retry << "\n" << again.out << again.err;
      auto record = JSONOf(again.out);
      ASSERT_TRUE(record.isObject()) << retry << "\n" << again.out;
      EXPECT_EQ(record.find("project_id")->str(), project) << retry;
      EXPECT_EQ(record.find("folder_id")->str(), folder) << retry;
      EXPECT_EQ(record.find("workspace_id")->str(), ws) << retry;
      // The same command must come out again unchanged. Quoting that grew or lost a word on each
      // pass would show up here.
      EXPECT_EQ(record.find("retry_command")->str(), retry);
    }

    // The bytes arrived, the confirmation did not: confirm, then attach.
    f.transport = std::make_shared<testing::MemoryTransport>();
    scriptAll();
    f.transport->on("POST", kConfirm, Reply::Json(404, R"({"message":"no such file"})"));
    auto r = f.execute({"project", "--workspace", ws, "assets", "add", "--file", f.home / "Report.PDF", "--", project});
    ASSERT_EQ(r.code, 3) << r.err;
    const std::string confirm = JSONOf(r.out).find("confirm_command")->str();
    const std::string attach = JSONOf(r.out).find("attach_command")->str();
    // Leaves only the requests of the printed confirm command in the journal, so the next check
    // proves that confirming does not attach anything.
    f.transport->clear_journal();
    auto confirmed = f.execute(readBack(confirm));
    EXPECT_EQ(confirmed.code, 3) << confirm;
    EXPECT_EQ(requestPaths(f), std::vector<std::string>{"POST " + kConfirm}) << confirm;
    EXPECT_EQ(JSONOf(confirmed.out).find("confirm_command")->str(), confirm);

    // kActions names kProject and would not fit these project words, so the route takes any ID.
    // The exit code is left unchecked, as attached() reads a success and an outcome record alike.
    f.transport->on("POST", "/developer/v1alpha/projects/{id}/assets/actions", Reply::Json(200, okReceipt()));
    auto attachedAgain = f.execute(readBack(attach));
    // No --folder was given, so the folder must come back as the project word itself.
    EXPECT_EQ(attached(JSONOf(attachedAgain.out)), (std::vector<std::string>{project, kFile, project}))
        << attach << "\n" << attachedAgain.out << attachedAgain.err;
  }

  // An id typed for confirm-upload.
  for (const std::string id : {"--help", "-x", "--json"}) {
    // The "--" makes the ID a positional. Without it --json would be taken as the output flag that
    // this command also accepts, and the ID would be lost.
    auto r = f.execute({"project", "assets", "confirm-upload", "--", id});
    ASSERT_EQ(r.code, 3) << r.err;
    const std::string confirm = JSONOf(r.out).find("confirm_command")->str();
    auto again = f.execute(readBack(confirm));
    EXPECT_EQ(again.code, 3) << confirm;
    EXPECT_EQ(JSONOf(again.out).find("file_input_id")->str(), id) << confirm;
    EXPECT_EQ(JSONOf(again.out).find("confirm_command")->str(), confirm);
  }
}

TEST_F(AssetAddTest, ConfirmUpload) {
  f.transport->on("POST", kConfirm, Reply::Json(200, std::string(R"({"id":")") + kFile + R"(","status":"uploaded"})"));
  auto table = f.execute({"project", "assets", "confirm-upload", kFile});
  ASSERT_EQ(table.code, 0) << table.err;
  // The first column is as wide as the 36-character ID plus two spaces, so the header pads its 10
  // characters with 28 spaces.
  EXPECT_EQ(table.out, std::string("FILE INPUT                            STATUS    WORKSPACE\n") + kFile +
                           "  uploaded  " + kOtherWorkspace + "\n");
  auto j = f.execute({"project", "assets", "confirm-upload", kFile, "--json"});
  EXPECT_EQ(JSONOf(j.out), JSONOf(std::string(R"({"id":")") + kFile + R"(","status":"uploaded","workspace_id":")" +
                                kOtherWorkspace + "\"}"));

  // Typed in another letter case: the confirmation names another text.
  auto upper = f.execute({"project", "assets", "confirm-upload", "00000000-0000-4000-8000-0000000000E1"});
  // The scripted reply ends in e1 and the typed ID in E1, and the two are compared as exact text.
  // This mismatch prints only an error, whereas the 404 below also yields a recovery record.
  EXPECT_EQ(upper.code, 3);
  EXPECT_EQ(upper.out, "");
  EXPECT_EQ(upper.err, "Error: File confirmation did not confirm the requested file as uploaded.\n");

  f.transport->on("POST", kConfirm, Reply::Json(404, R"({"message":"no such file"})"));
  auto missing = f.execute({"project", "assets", "confirm-upload", kFile});
  EXPECT_EQ(missing.code, 3);
  EXPECT_TRUE(missing.err.starts_with("Error: File confirmation outcome is uncertain.\n")) << missing.err;
  auto record = JSONOf(missing.out);
  EXPECT_EQ(record.find("status")->str(), "confirmation_uncertain");
  // No --workspace was typed, yet the printed command spells out the selected one, so it still
  // acts on the same workspace if the selection changes later.
  const std::string command =
      std::string("velmora project --workspace ") + kOtherWorkspace + " assets confirm-upload " + kFile;
  EXPECT_EQ(record.find("confirm_command")->str(), command);
  EXPECT_EQ(record.find("recovery")->str(), "Retry `" + command + "`; confirmation is replay-safe.");
  EXPECT_EQ(record.find("workspace_id")->str(), kOtherWorkspace);
  EXPECT_EQ(record.find("error")->str(), "no such file");
}

}  // namespace
}  // namespace velmora::cmd
