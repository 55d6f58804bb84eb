// The project family and the account commands of the real binary against the
// fake service: one smoke test each, plus what only a real process shows:
// the consent prompt on a terminal, a recovery command pasted into the shell,
// and exit codes.
#include <gtest/gtest.h>

#include <filesystem>

#include "internal/json/json.hpp"
#include "tests/support/fake_service.hpp"
#include "tests/support/process.hpp"

namespace velmora::testsupport {
namespace {

// The same id serves as the project and as its root folder, which is why the attach commands and
// bodies below carry it as the folder although no test passes --folder itself.
constexpr const char* kProject = "6b1c0e0a-1111-4222-8333-944445555666";
constexpr const char* kWorkspace = "00000000-0000-4000-8000-000000000002";
constexpr const char* kFile = "00000000-0000-4000-8000-0000000000e1";
// One path for reading, publishing and unpublishing. The tests tell reads from mutations by the
// method, so a count of DELETE or POST on it is a count of mutations.
const std::string kPublication = std::string("/developer/v1alpha/projects/") + kProject + "/publication";

// googletest builds a new fixture object for each test, so the home directory, the stubs and the
// request journal start fresh. Within one test they carry over from run to run, which the recovery
// tests rely on.
class ProjectE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    env = SignedInEnv(home.path(), fake.url());
    // Token refreshes go to the same fake service, so a test can refuse one by stubbing POST
    // /oauth/token.
    env["VELMORA_OAUTH_TOKEN_URL"] = fake.url("/oauth/token");
    // The saved workspace lets the commands run without --workspace. Its id shows up again in the
    // recovery commands and in the table output.
    WriteFile(home / "config.json", std::string(R"({"workspace_id":")") + kWorkspace + "\"}");
  }
  RunOptions options(std::vector<std::string> args) {
    RunOptions o;
    o.env = env;
    o.args = std::move(args);
    // The tests write their input files into the home directory and pass bare names such as
    // notes.txt, which resolve from here.
    o.cwd = home.path();
    return o;
  }
  RunResult run(std::vector<std::string> args) { return RunProgram(BuiltProgram("velmora"), options(std::move(args))); }
  // A command line run by /bin/sh, with the built program first on PATH.
  RunResult shell(const std::string& line) {
    // After -c the whole line is a single argument, so word splitting and quote removal are left
    // to the shell, as for a pasted command.
    auto o = options({"-c", line});
    // The recovery commands begin with the bare word velmora. Putting the build directory in front
    // makes that word find the program under test before an installed one. The change stays in
    // this run's copy of the environment.
    o.env["PATH"] = std::filesystem::path(BuiltProgram("velmora")).parent_path().string() + ":" + o.env["PATH"];
    return RunProgram("/bin/sh", o);
  }
  // Matches method and path exactly and keeps the order of the journal, so [1] is the second
  // request of its kind. The results are copies and outlive a later clear_journal().
  std::vector<RecordedRequest> requestsTo(const std::string& method, const std::string& path) {
    std::vector<RecordedRequest> out;
    for (auto& r : fake.requests()) {
      if (r.method == method && r.path == path) out.push_back(r);
    }
    return out;
  }

  TempDir home;
  FakeService fake;
  // Filled in SetUp, because it needs the address of the running service. options() copies it, so
  // a test that changes it affects later runs but not options already made.
  std::map<std::string, std::string> env;
};

TEST_F(ProjectE2E, ListAndFailureRecordExitCodes) {
  fake.on("POST", "/developer/v1alpha/projects/query",
          Reply::Json(200, std::string(R"({"items":[{"id":")") + kProject + R"(","name":"One","workspace_id":")" +
                               kWorkspace + R"("}],"cursor":"c2","has_more":true})"));
  auto list = run({"project", "list"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  // A column is as wide as its longest cell plus two spaces: NAME has four characters, so One is
  // padded to six. The last line comes from has_more and cursor in the reply.
  EXPECT_EQ(list.out, std::string("ID                                    NAME  WORKSPACE_ID\n") + kProject + "  One   " +
                          kWorkspace + "\n\nMore results available. Continue with --cursor c2\n");

  // A refused token whose refresh fails: the change is reported as rejected
  // and the exit code is the sign-in one.
  fake.on("PATCH", std::string("/developer/v1alpha/projects/") + kProject, Reply::Json(401, "{}"));
  fake.on("POST", "/oauth/token", Reply::Json(400, R"({"error":"invalid_grant"})"));
  // The 401 on the change leads to a refresh, which the stub above refuses. This run comes after
  // the listing because a failed refresh signs the user out.
  auto update = run({"project", "update", kProject, "--name", "x"});
  EXPECT_EQ(update.exit_code, 2) << update.err;
  EXPECT_EQ(update.out, std::string("{\n  \"error\": \"Session expired.\",\n  \"project_id\": \"") + kProject +
                            "\",\n  \"status\": \"update_rejected\"\n}\n");
  // One PATCH in the journal: without a new token the change is not sent a second time.
  EXPECT_EQ(requestsTo("PATCH", std::string("/developer/v1alpha/projects/") + kProject).size(), 1u);
}

// The retry command of a broken upload, pasted into the shell, uploads the
// same file, whatever its name holds.
TEST_F(ProjectE2E, RetryCommandRunsThroughTheShell) {
  // Three traps for a shell command in one name: the leading dash looks like a flag, the space
  // splits words, and the apostrophe ends a single-quoted string.
  const std::string name = "-odd name's.txt";
  WriteFile(home / name, "odd bytes\n");
  // The reply to the first step of an upload. The program sends the bytes to upload_url, confirms
  // the file by its id, then attaches it to the project, so four stubs are needed for a full pass.
  const std::string slot = std::string(R"({"id":")") + kFile + R"(","url":"","upload_url":")" + fake.url("/up/1") +
                           R"(","content_type":"text/plain"})";
  fake.on("POST", "/developer/v1alpha/files", Reply::Json(201, slot));
  // The replies are used up in order: the first run's PUT gets 412, the one from the pasted
  // command gets 200.
  fake.on("PUT", "/up/1", std::vector<Reply>{Reply::Text(412, ""), Reply::Text(200, "")});
  fake.on("POST", std::string("/developer/v1alpha/files/") + kFile + "/confirm",
          Reply::Json(200, std::string(R"({"id":")") + kFile + R"(","status":"uploaded"})"));
  fake.on("POST", std::string("/developer/v1alpha/projects/") + kProject + "/assets/actions",
          Reply::Json(200, std::string(R"({"project_root_id":")") + kProject +
                               R"(","results":[{"index":0,"status":"ok","operation":"attach"}],"all_succeeded":true})"));

  // No shell is involved here, so the name reaches the program as one untouched argument, and
  // --file takes it as its value despite the dash.
  auto first = run({"project", "assets", "add", kProject, "--file", name});
  ASSERT_EQ(first.exit_code, 3) << first.err;
  EXPECT_EQ(first.err, "Error: File byte upload failed (HTTP 412).\n");
  // The value is cut out of the raw output and ends at the first quote followed by a comma and a
  // line break, so another key has to follow this one. The quotes inside the command are followed
  // by an apostrophe and cannot end it early.
  const std::string marker = "\"retry_command\": \"";
  auto at = first.out.find(marker);
  ASSERT_NE(at, std::string::npos) << first.out;
  // The command as JSON text; it holds no escapes but the quote's.
  std::string command = first.out.substr(at + marker.size(), first.out.find("\",\n", at) - at - marker.size());
  std::string unescaped;
  for (size_t i = 0; i < command.size(); ++i) {
    // Skips the backslash and keeps the character after it, turning \" into a plain quote. This
    // would be wrong for escapes such as \n, which the command does not contain.
    if (command[i] == '\\' && i + 1 < command.size()) ++i;
    unescaped += command[i];
  }
  // The apostrophe is written by closing the single quotes, adding it in double quotes and opening
  // them again; the shell joins the pieces into -odd name's.txt. Workspace and folder are spelled
  // out although the first run was given neither.
  EXPECT_EQ(unescaped, std::string("velmora project --workspace ") + kWorkspace + " assets add " + kProject +
                           " --file '-odd name'\"'\"'s.txt' --folder " + kProject);

  auto again = shell(unescaped);
  ASSERT_EQ(again.exit_code, 0) << again.err << again.out;
  auto puts = requestsTo("PUT", "/up/1");
  // One PUT per run: the program did not repeat the refused upload on its own.
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[1].body, "odd bytes\n");
  auto slots = requestsTo("POST", "/developer/v1alpha/files");
  // The retry starts from the beginning and asks for a new upload slot instead of reusing the
  // address from the first run.
  ASSERT_EQ(slots.size(), 2u);
  // The extension is sent without its dot, and the name arrives as it is on disk, so the quoting
  // left no trace in it.
  EXPECT_EQ(slots[1].body, R"({"extension":"txt","name":"-odd name's.txt"})");
}

// The bytes went up but the confirmation failed: the record names the
// confirmation and the attach to run instead of a new upload, and both,
// pasted into the shell, finish the job.
TEST_F(ProjectE2E, ConfirmationRecoveryCommandsFinishTheUpload) {
  WriteFile(home / "notes.txt", "notes\n");
  fake.on("POST", "/developer/v1alpha/files",
          Reply::Json(201, std::string(R"({"id":")") + kFile + R"(","url":"","upload_url":")" + fake.url("/up/3") +
                               R"(","content_type":"text/plain"})"));
  fake.on("PUT", "/up/3", Reply::Text(200, ""));
  const std::string confirmPath = std::string("/developer/v1alpha/files/") + kFile + "/confirm";
  // One reply for each of three runs: the upload gets 503, the first pasted confirmation 404, the
  // second 200. A run that confirmed twice would shift the order and break the checks below.
  fake.on("POST", confirmPath,
          std::vector<Reply>{Reply::Json(503, R"({"message":"busy"})"), Reply::Json(404, R"({"message":"gone"})"),
                             Reply::Json(200, std::string(R"({"id":")") + kFile + R"(","status":"uploaded"})")});
  const std::string actionsPath = std::string("/developer/v1alpha/projects/") + kProject + "/assets/actions";
  const std::string receipt = std::string(R"({"project_root_id":")") + kProject +
                              R"(","results":[{"index":0,"status":"ok","operation":"attach"}],"all_succeeded":true})";
  // Stubbed before the first run, so an attach sent too early would succeed and be caught by the
  // check for an empty list.
  fake.on("POST", actionsPath, Reply::Json(200, receipt));

  auto add = run({"project", "assets", "add", kProject, "--file", "notes.txt"});
  ASSERT_EQ(add.exit_code, 3) << add.err;
  EXPECT_TRUE(add.err.starts_with("Error: Velmora API error (HTTP 503).")) << add.err;
  auto record = json::Parse(add.out);
  ASSERT_TRUE(record.has_value()) << add.out;
  EXPECT_EQ(record->find("status")->str(), "confirmation_uncertain");
  EXPECT_EQ(record->find("stage")->str(), "confirm");
  // The bytes are already stored, so offering the upload again would create a second file.
  EXPECT_FALSE(record->contains("retry_command"));
  const std::string confirmCommand = record->find("confirm_command")->str();
  const std::string attachCommand = record->find("attach_command")->str();
  // The attach refers to the stored file by its id with --source, where the upload used --file, so
  // running it sends no bytes.
  EXPECT_EQ(attachCommand, std::string("velmora project --workspace ") + kWorkspace + " assets add " + kProject +
                               " --source " + kFile + " --type file_input --folder " + kProject);
  // While the confirmation is in doubt the program stops before attaching.
  EXPECT_TRUE(requestsTo("POST", actionsPath).empty());

  // The confirmation fails again: its own record, the uncertain outcome.
  auto failed = shell(confirmCommand);
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_TRUE(failed.err.starts_with("Error: File confirmation outcome is uncertain.\n")) << failed.err;
  auto again = json::Parse(failed.out);
  ASSERT_TRUE(again.has_value()) << failed.out;
  EXPECT_EQ(again->find("status")->str(), "confirmation_uncertain");
  // A failed confirmation hands back the identical command, so it can be repeated until it
  // succeeds. The error field holds the message from the 404 reply.
  EXPECT_EQ(again->find("confirm_command")->str(), confirmCommand);
  EXPECT_EQ(again->find("error")->str(), "gone");

  // The same text as before; the third reply of the list now lets it through.
  auto confirmed = shell(confirmCommand);
  ASSERT_EQ(confirmed.exit_code, 0) << confirmed.err;
  EXPECT_EQ(confirmed.out, std::string("FILE INPUT                            STATUS    WORKSPACE\n") + kFile +
                               "  uploaded  " + kWorkspace + "\n");

  auto attached = shell(attachCommand);
  ASSERT_EQ(attached.exit_code, 0) << attached.err;
  auto out = json::Parse(attached.out);
  ASSERT_TRUE(out.has_value()) << attached.out;
  EXPECT_EQ(out->find("request")->find("source_id")->str(), kFile);
  EXPECT_EQ(out->find("receipt")->find("project_root_id")->str(), kProject);
  // Totals over four runs: one upload, one slot, three confirmations and one attach. Recovery
  // therefore neither sent the bytes again nor asked for another slot.
  EXPECT_EQ(requestsTo("PUT", "/up/3").size(), 1u);
  EXPECT_EQ(requestsTo("POST", "/developer/v1alpha/files").size(), 1u);
  EXPECT_EQ(requestsTo("POST", confirmPath).size(), 3u);
  auto attach = requestsTo("POST", actionsPath);
  ASSERT_EQ(attach.size(), 1u);
  EXPECT_EQ(attach[0].body, std::string(R"({"actions":[{"folder_id":")") + kProject +
                                R"(","operation":"attach","source":{"id":")" + kFile + R"(","type":"file_input"}}]})");
}

// A redirect answer to the upload is reported and never followed.
TEST_F(ProjectE2E, UploadRedirectIsNotFollowed) {
  WriteFile(home / "a.txt", "a");
  fake.on("POST", "/developer/v1alpha/files",
          Reply::Json(201, std::string(R"({"id":")") + kFile + R"(","url":"","upload_url":")" + fake.url("/up/2") +
                               R"(","content_type":""})"));
  // Status 307 tells a client to repeat the same method and body at the new address, so a client
  // that followed it would deliver the file there.
  fake.on("PUT", "/up/2", Reply::Redirect(307, fake.url("/elsewhere")));
  // The target answers with success to whatever method arrives, so a followed redirect would show
  // in the journal and not pass for a plain failure.
  fake.on("*", "/elsewhere", Reply::Text(200, ""));
  auto r = run({"project", "assets", "add", kProject, "--file", "a.txt"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "Error: File byte upload failed (HTTP 307).\n");
  EXPECT_NE(r.out.find("\"status\": \"upload_failed\""), std::string::npos) << r.out;
  // Both methods are checked, since a client may keep PUT or turn the redirected request into a
  // GET.
  EXPECT_TRUE(requestsTo("PUT", "/elsewhere").empty());
  EXPECT_TRUE(requestsTo("GET", "/elsewhere").empty());
  auto put = requestsTo("PUT", "/up/2");
  ASSERT_EQ(put.size(), 1u);
  // In HTTP this header lets the write happen where nothing is stored yet; otherwise the server
  // answers 412, the status used in the retry test.
  EXPECT_EQ(put[0].header("If-None-Match"), "*");
  // The upload address comes out of a reply and may belong to another host, so the account's token
  // stays out of this request.
  EXPECT_FALSE(put[0].has_header("Authorization"));
}

// The consent question is asked on the terminal; only an approving answer
// sends the one mutation.
TEST_F(ProjectE2E, ConsentOnATerminal) {
  // The current state is read before the question is put, so the GET must be stubbed even for the
  // answers that cancel.
  fake.on("GET", kPublication,
          Reply::Json(200, std::string(R"({"project_id":")") + kProject + R"(","state":"published"})"));
  fake.on("DELETE", kPublication,
          Reply::Json(200, std::string(R"({"project_id":")") + kProject + R"(","state":"draft"})"));
  struct Case {
    std::string typed;
    bool sent;
  };
  // An empty line takes the default N. The last case shows that blanks around the answer and its
  // letter case do not matter.
  for (const Case& c : {Case{"n\n", false}, Case{"\n", false}, Case{" YES \n", true}}) {
    // Empties the journal so the counts below belong to one answer. The stubs set before the loop
    // stay in force.
    fake.clear_journal();
    auto o = options({"project", "publication", "unpublish", kProject});
    o.tty_stdin = true;
    o.input = c.typed;
    auto r = RunProgram(BuiltProgram("velmora"), o);
    EXPECT_EQ(r.exit_code, c.sent ? 0 : 4) << c.typed << r.err;
    // The question appears on standard error, which leaves standard output to the result.
    EXPECT_NE(r.err.find("Continue? [y/N] "), std::string::npos) << r.err;
    EXPECT_EQ(requestsTo("DELETE", kPublication).size(), c.sent ? 1u : 0u) << c.typed;
    if (c.sent) {
      // The approval itself travels in the body, as publication_consent.
      EXPECT_EQ(requestsTo("DELETE", kPublication)[0].body, R"({"publication_consent":true})");
      EXPECT_NE(r.out.find("state       draft"), std::string::npos) << r.out;
    } else {
      EXPECT_TRUE(r.err.ends_with("Error: Publication action canceled; no mutation was submitted.\n")) << r.err;
    }
  }

  // Standard input that is not a terminal: refused after the read.
  fake.clear_journal();
  auto o = options({"project", "publication", "unpublish", kProject});
  o.stdin_pipe = true;
  // An approving answer on purpose: it is refused because of where it comes from, not for what it
  // says.
  o.input = "y\n";
  auto piped = RunProgram(BuiltProgram("velmora"), o);
  EXPECT_EQ(piped.exit_code, 4);
  EXPECT_TRUE(piped.err.ends_with("Error: An interactive terminal is required for approval; use --yes to approve "
                                  "this action noninteractively.\n"))
      << piped.err;
  // The single request is the read of the current state, so the refusal comes before a mutation.
  EXPECT_EQ(fake.request_count(), 1u);
}

TEST_F(ProjectE2E, SettingsFromStandardInputWithYes) {
  fake.on("GET", kPublication,
          Reply::Json(200, std::string(R"({"project_id":")") + kProject + R"(","settings":{"is_ongoing":true}})"));
  fake.on("POST", kPublication, Reply::Json(200, std::string(R"({"project_id":")") + kProject + R"("})"));
  // Standard input carries the settings here and cannot also answer the question, so --yes gives
  // the consent.
  auto o = options({"project", "publication", "publish", kProject, "--settings-file", "-", "--yes", "--json"});
  o.stdin_pipe = true;
  o.input = R"({"show_prompts":true,"show_canvas":false,"is_discoverable":true,"is_ongoing":null,"slug":null})";
  auto r = RunProgram(BuiltProgram("velmora"), o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, std::string("{\n  \"project_id\": \"") + kProject + "\"\n}\n");
  auto posts = requestsTo("POST", kPublication);
  ASSERT_EQ(posts.size(), 1u);
  // The two null values are sent as null: is_ongoing is not filled in from the current state,
  // which has true. --yes sets both the consent and the rights confirmation, and the keys come out
  // sorted, unlike the input.
  EXPECT_EQ(posts[0].body,
            R"({"publication_consent":true,"rights_confirmed":true,"settings":{"is_discoverable":true,)"
            R"("is_ongoing":null,"show_canvas":false,"show_prompts":true,"slug":null}})");
}

// A failed mutation is read back once and never repeated; the record says
// whether the service refused it. A refused sign-in ends without a record.
TEST_F(ProjectE2E, PublicationFailureRecords) {
  // Answers both the read before the mutation and the one that follows a failure.
  fake.on("GET", kPublication, Reply::Json(200, std::string(R"({"project_id":")") + kProject + R"("})"));
  fake.on("POST", "/oauth/token", Reply::Json(400, R"({"error":"invalid_grant"})"));
  struct Case {
    Reply reply;
    int code;
    std::string status;  // "" when no record is printed
  };
  // The sign-in case last: its failed refresh signs out.
  for (const Case& c : {Case{Reply::Json(422, R"({"message":"bad slug"})"), 3, "request_failed"},
                        Case{Reply::Json(503, "{}"), 3, "outcome_unknown"}, Case{Reply::Json(401, "{}"), 2, ""}}) {
    fake.clear_journal();
    // Replaces the reply of the case before; the other stubs stay.
    fake.on("DELETE", kPublication, c.reply);
    auto r = run({"project", "publication", "unpublish", kProject, "--yes"});
    EXPECT_EQ(r.exit_code, c.code) << c.status << r.err;
    EXPECT_EQ(requestsTo("DELETE", kPublication).size(), 1u) << c.status;
    if (c.status.empty()) {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("Error: Session expired.\n"), std::string::npos) << r.err;
      // Only the first read happened: with the session gone there is no second look at the state.
      EXPECT_EQ(requestsTo("GET", kPublication).size(), 1u);
      continue;
    }
    auto record = json::Parse(r.out);
    ASSERT_TRUE(record.has_value()) << r.out;
    EXPECT_EQ(record->find("status")->str(), c.status);
    // A 422 is a clear refusal, so its status is recorded. After a 503 the change may or may not
    // have taken effect, and the record leaves the status out.
    EXPECT_EQ(record->contains("http_status"), c.status == "request_failed");
    if (c.status == "request_failed") {
      EXPECT_EQ(record->find("http_status")->asInt64(), 422);
    }
    EXPECT_TRUE(record->contains("current_state_observation")) << r.out;
    // One read before the DELETE and one after it, the latter giving current_state_observation.
    EXPECT_EQ(requestsTo("GET", kPublication).size(), 2u) << c.status;
    EXPECT_TRUE(r.err.ends_with("Error: Publication request failed or its outcome is uncertain. Current-state "
                                "observation is not proof of completion; do not repeat the mutation "
                                "automatically.\n"))
        << r.err;
  }
}

TEST_F(ProjectE2E, AccountStatusAndNoWorkspace) {
  fake.on("GET", "/developer/v2alpha/account/balance",
          Reply::Json(200, R"({"credits":0.1,"email":null,"subscription_plan_type":"alpha"})"));
  auto r = run({"account", "status"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The three bytes are the UTF-8 form of a long dash, printed where the reply has no value, as
  // with the null email. The credits keep the form 0.1 without added digits.
  EXPECT_EQ(r.out, "\xe2\x80\x94 \xe2\x80\x94 alpha plan, 0.1 credits\n");

  std::filesystem::remove(home / "config.json");
  fake.clear_journal();
  // acc is accepted as a short form of account.
  auto none = run({"acc", "transactions"});
  EXPECT_EQ(none.exit_code, 4);
  EXPECT_TRUE(none.err.starts_with("Error: No workspace selected.\n")) << none.err;
  // The missing workspace is noticed before a request goes out. The count starts from zero because
  // the journal was cleared after the balance call.
  EXPECT_EQ(fake.request_count(), 0u);
}

}  // namespace
}  // namespace velmora::testsupport
