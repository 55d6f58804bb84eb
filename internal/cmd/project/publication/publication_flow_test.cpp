// The publication flow in process over a scripted publicationAPI: what is
// read, shown, asked and sent, and what is printed when a mutation fails.
#include <gtest/gtest.h>

#include "internal/cmd/project/publication/publication.hpp"
#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::JSONOf;

using testing::kProject;

// "?" stands in when marshalling fails, so the comparison fails visibly instead of throwing.
std::string compact(const json::Value& v) { return json::Marshal(v).value_or("?"); }

// Sets HTTPStatus as well as the text, because the flow sorts failures by that number and not by
// the message.
errs::Err statusError(int code) {
  auto e = errs::New(errs::KindAPI, "Velmora API error (HTTP " + std::to_string(code) + ").");
  e->HTTPStatus = code;
  return e;
}

// Answers from a script and records every call. The recorded lists grow across runs until a test
// clears them.
class FakePublicationAPI : public PublicationAPI {
 public:
  errs::Result<json::Value> Get(const http::Context& ctx, const std::string& project) override {
    gets.push_back(project);
    getContexts.push_back(ctx);
    // An unscripted read fails like a server error rather than touching an empty vector.
    if (states.empty()) return errs::Fail(statusError(500));
    auto next = states.front();
    // The last state stays in place and answers all further reads. One entry thus serves a whole
    // table of cases, while two entries give the first read and the observation different answers.
    if (states.size() > 1) states.erase(states.begin());
    return next;
  }
  errs::Result<json::Value> Mutate(const http::Context&, std::string_view action, const std::string& project,
                                   const json::Value& body) override {
    // Action, project and body are joined into one string, so a single comparison covers the whole
    // request.
    mutations.push_back(std::string(action) + " " + project + " " + compact(body));
    return reply;
  }

  std::vector<errs::Result<json::Value>> states;
  errs::Result<json::Value> reply;
  std::vector<std::string> gets;
  // Copies of the contexts passed in, through which tests inspect the deadline and cancellation of
  // each read.
  std::vector<http::Context> getContexts;
  std::vector<std::string> mutations;
};

class PublicationFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api = std::make_shared<FakePublicationAPI>();
    // The review awaits confirmation, so both review actions pass their check by default. The
    // markup in the name shows how the approval document escapes it.
    api->states = {JSONOf(std::string(R"({"project_id":")") + kProject +
                         R"(","settings":{"show_prompts":true,"name":"Old <b>"},"review":{"state":"awaiting_confirm"}})")};
    // The large number makes the table's number format visible.
    api->reply = JSONOf(std::string(R"({"project_id":")") + kProject + R"(","state":"published","n":1000000})");
  }

  // Calls runPublicationCommand directly, without flag parsing, so the legacy booleans in `opts`
  // count as already given on the command line.
  CommandFixture::Result run(PublicationOptions opts, const std::string& arg = kProject, std::string stdinText = "") {
    // Reset per run, so a later count of 0 speaks for that run alone.
    factoryCalls = 0;
    return f.withContext(
        [&](Context& ctx) {
          return runPublicationCommand(ctx, arg, opts, [this]() -> errs::Result<PublicationSession> {
            ++factoryCalls;
            return PublicationSession{api, workspace};
          });
        },
        std::move(stdinText));
  }

  // Writes to the same path each time, so a second call within one test replaces the earlier
  // settings.
  std::string writeSettings(const std::string& text) {
    const std::string path = f.home / "settings.json";
    testsupport::WriteFile(path, text);
    return path;
  }

  CommandFixture f;
  std::shared_ptr<FakePublicationAPI> api;
  std::string workspace = "ws-1";
  int factoryCalls = 0;
};

TEST_F(PublicationFlowTest, ApprovalDocumentThenExactlyOneMutation) {
  // The two nulls behave differently: in the effective settings `show_prompts` falls back to the
  // current true, while `name` becomes null. The request still carries both nulls as written.
  PublicationOptions o{.Action = "update", .SettingsFile = writeSettings(R"({"show_prompts":null,"name":null})"),
                       .Yes = true};
  // Upper case, no hyphens and blanks around it; the read and the mutation below must both use the
  // canonical form.
  auto r = run(o, std::string("  ") + "6B1C0E0A111142228333944445555666 ");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(api->gets, std::vector<std::string>{kProject});
  ASSERT_EQ(api->mutations.size(), 1u);
  // Keys come out sorted, so `publication_consent` precedes `settings` although it is set later.
  EXPECT_EQ(api->mutations[0], std::string("update ") + kProject +
                                   R"( {"publication_consent":true,"settings":{"name":null,"show_prompts":null}})");
  // The full text also fixes the order: document, caveat, approval statement. With --yes no prompt
  // follows.
  EXPECT_EQ(r.err, std::string("Current publication and effective settings for update:\n") +
                       "{\n"
                       "  \"current_state\": {\n"
                       "    \"project_id\": \"" + kProject + "\",\n"
                       "    \"review\": {\n"
                       "      \"state\": \"awaiting_confirm\"\n"
                       "    },\n"
                       "    \"settings\": {\n"
                       "      \"name\": \"Old \\u003cb\\u003e\",\n"
                       "      \"show_prompts\": true\n"
                       "    }\n"
                       "  },\n"
                       "  \"effective_settings\": {\n"
                       "    \"name\": null,\n"
                       "    \"show_prompts\": true\n"
                       "  }\n"
                       "}\n"
                       "This action uses current server state without snapshot/settings compare-and-swap bindings.\n"
                       "Approval consents to this action and its displayed public effects.\n");
  // The table shows the reply to the mutation, not the state read before it; 1000000 is printed as
  // 1e+06.
  EXPECT_EQ(r.out, std::string("FIELD       VALUE\nn           1e+06\nproject_id  ") + kProject +
                       "\nstate       published\n");
}

TEST_F(PublicationFlowTest, ApprovalByFlagsOrTerminal) {
  struct Case {
    std::string name;
    PublicationOptions opts;
    std::optional<std::string> typed;  // nullopt: standard input is not a terminal
    bool sent;
    // Counts reads of the terminal: 0 where flags decide or no terminal exists, 1 where the user
    // is asked once.
    int terminalReads;
  };
  // Leaves Yes false, so approval has to come from the legacy flags or the terminal.
  const auto publish = [](bool consent, bool rights) {
    return PublicationOptions{.Action = "publish", .PublicationConsent = consent, .RightsConfirmed = rights};
  };
  // Blanks and letter case around "y" or "yes" do not matter, but extra words do. The answer must
  // also end in a newline: a bare "y" at end of input is refused, and so is a "y" that comes after
  // 4096 blanks.
  const std::vector<Case> cases = {
      {"legacy pair", publish(true, true), std::nullopt, true, 0},
      {"legacy consent alone, no terminal", publish(true, false), std::nullopt, false, 0},
      {"legacy consent alone, terminal", publish(true, false), "y\n", true, 1},
      {"Y", publish(false, false), "Y\n", true, 1},
      {" yes ", publish(false, false), " yes \n", true, 1},
      {" YES ", publish(false, false), " YES \n", true, 1},
      {"YES between Unicode blanks", publish(false, false), "\xe3\x80\x80YES\xc2\xa0\n", true, 1},
      {"empty line", publish(false, false), "\n", false, 1},
      {"n", publish(false, false), "n\n", false, 1},
      {"yes please", publish(false, false), "yes please\n", false, 1},
      {"end of input without a line end", publish(false, false), "y", false, 1},
      {"4096 bytes without a line end", publish(false, false), std::string(4096, ' ') + "y\n", false, 1},
      {"confirm-review needs its own flag",
       PublicationOptions{.Action = "confirm-review", .PublicationConsent = true}, std::nullopt, false, 0},
      {"confirm-review legacy pair",
       PublicationOptions{.Action = "confirm-review", .PublicationConsent = true, .FlaggedMediaConfirmed = true},
       std::nullopt, true, 0},
  };
  // All three display switches are explicit because `publish` requires them; otherwise the cases
  // would fail before approval is reached.
  const std::string settings =
      writeSettings(R"({"show_prompts":true,"show_canvas":false,"is_discoverable":true,"tags":["a"]})");
  // Taken by value, since the settings path is filled in below.
  for (auto c : cases) {
    api->mutations.clear();
    std::shared_ptr<testing::ScriptedTerminal> term;
    if (c.typed) {
      term = f.typeOnTerminal(*c.typed);
    } else {
      // Both are cleared because the fixture is shared by the cases, and a terminal from an
      // earlier one would otherwise remain.
      f.ctx.stdinKind = {};
      f.ctx.terminal = nullptr;
    }
    if (c.opts.Action == "publish") c.opts.SettingsFile = settings;
    auto r = run(c.opts);
    EXPECT_EQ(api->mutations.size(), c.sent ? 1u : 0u) << c.name;
    if (c.sent) {
      EXPECT_EQ(r.code, 0) << c.name << r.err;
    } else {
      EXPECT_EQ(r.code, 4) << c.name;
      // The two refusals differ: a typed answer that does not approve cancels the action, while a
      // missing terminal asks for --yes.
      const std::string want = c.typed ? "Error: Publication action canceled; no mutation was submitted.\n"
                                       : "Error: An interactive terminal is required for approval; use --yes to "
                                         "approve this action noninteractively.\n";
      EXPECT_TRUE(r.err.ends_with(want)) << c.name << ": " << r.err;
    }
    if (term) {
      EXPECT_EQ(term->reads, c.terminalReads) << c.name;
    }
    if (c.typed) {
      EXPECT_NE(r.err.find("Continue? [y/N] "), std::string::npos) << c.name;
    }
  }
  // The last case is the approved confirm-review, so back() is its request. The closing brace in
  // the pattern shows that no `settings` key follows.
  ASSERT_FALSE(api->mutations.empty());
  EXPECT_NE(api->mutations.back().find(R"("flagged_media_confirmed":true,"publication_consent":true)"),
            std::string::npos);
}

// The cases set Yes where they mutate, so a refusal comes from the checks themselves and not from
// a missing approval.
TEST_F(PublicationFlowTest, ChecksBeforeAnythingIsShown) {
  struct Case {
    std::string name;
    std::string state;
    PublicationOptions opts;
    int code;
    std::string error;
  };
  // A fragment without braces, so each case can append its own `review`.
  const std::string mine = std::string(R"("project_id":")") + kProject + "\"";
  // Code 4 marks a request the user has to change; code 3 marks a response that cannot be used.
  const std::vector<Case> cases = {
      {"pending cannot be confirmed", "{" + mine + R"(,"review":{"state":"pending"}})",
       {.Action = "confirm-review", .Yes = true}, 4,
       "The current review is not awaiting this action. Read current state before deciding again."},
      {"no review", "{" + mine + R"(,"review":null})", {.Action = "cancel-review", .Yes = true}, 4,
       "There is no current review to act on."},
      {"review state not a text", "{" + mine + R"(,"review":{"state":1}})", {.Action = "cancel-review", .Yes = true},
       4, "The current review is not awaiting this action. Read current state before deciding again."},
      {"another project", R"({"project_id":"00000000-0000-4000-8000-000000000002"})",
       {.Action = "unpublish", .Yes = true}, 3, "Publication response did not match the requested project."},
      {"project id not a text", R"({"project_id":7})", {.Action = "get"}, 3,
       "Publication response did not match the requested project."},
  };
  for (const auto& c : cases) {
    api->states = {JSONOf(c.state)};
    api->mutations.clear();
    auto r = run(c.opts);
    EXPECT_EQ(r.code, c.code) << c.name;
    // Comparing the whole error stream, not just its end, proves that no approval document was
    // printed before the error.
    EXPECT_EQ(r.err, "Error: " + c.error + "\n") << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_TRUE(api->mutations.empty()) << c.name;
  }

  // cancel-review goes on from "pending".
  api->states = {JSONOf("{" + mine + R"(,"review":{"state":"pending"}})")};
  auto cancel = run({.Action = "cancel-review", .Yes = true});
  EXPECT_EQ(cancel.code, 0) << cancel.err;
  // The last loop pass cleared the list and sent nothing, so this one entry belongs to the cancel
  // run.
  EXPECT_EQ(api->mutations.size(), 1u);

  // Arguments are checked before the session is built.
  for (const std::string arg : {"00000000-0000-0000-0000-000000000000", "abc", ""}) {
    auto r = run({.Action = "get"}, arg);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.err, "Error: --project-id must be a nonzero UUID.\n");
    // An id that is zero, malformed or empty fails before any configuration is loaded.
    EXPECT_EQ(factoryCalls, 0);
  }
  // Unicode blanks around it are trimmed too.
  api->states = {JSONOf("{" + mine + "}")};
  // The id sits between U+3000 and U+00A0, which trimming of ASCII blanks alone would leave in
  // place.
  auto padded = run({.Action = "get"}, "\xe3\x80\x80" + std::string(kProject) + "\xc2\xa0");
  EXPECT_EQ(padded.code, 0) << padded.err;
  EXPECT_EQ(api->gets.back(), kProject);
  auto noFile = run({.Action = "update", .Yes = true});
  EXPECT_EQ(noFile.err, "Error: --settings-file is required.\n");
  // The missing settings file is also reported before the session is built.
  EXPECT_EQ(factoryCalls, 0);
}

// Each case runs the same `unpublish` and varies the reply and the second read, which together
// decide the status and the observation key.
TEST_F(PublicationFlowTest, FailedMutationIsObservedOnceAndNeverRepeated) {
  const std::string good = std::string(R"({"project_id":")") + kProject + R"(","state":"draft"})";
  struct Case {
    std::string name;
    errs::Result<json::Value> reply;
    std::vector<errs::Result<json::Value>> reads;  // the state, then the observation
    std::string status;
    std::string observation;  // the key expected besides the common ones
    std::string error;
  };
  // 422 is a definite refusal, whereas 408 and 503 leave the outcome open. The last case has a
  // successful call whose reply names another project; it takes the same path with the mismatch
  // text as its error.
  const std::vector<Case> cases = {
      {"422", errs::Fail(statusError(422)), {JSONOf(good), JSONOf(good)}, "request_failed", "current_state_observation",
       "Velmora API error (HTTP 422)."},
      {"408", errs::Fail(statusError(408)), {JSONOf(good), JSONOf(good)}, "outcome_unknown", "current_state_observation",
       "Velmora API error (HTTP 408)."},
      {"503 and a failing read", errs::Fail(statusError(503)), {JSONOf(good), errs::Fail(statusError(500))},
       "outcome_unknown", "observation_error", "Velmora API error (HTTP 503)."},
      {"observation of another project", errs::Fail(statusError(503)),
       {JSONOf(good), JSONOf(R"({"project_id":"00000000-0000-4000-8000-000000000002"})")}, "outcome_unknown",
       "observation_error", "Velmora API error (HTTP 503)."},
      {"reply names another project", JSONOf(R"({"project_id":"x"})"), {JSONOf(good), JSONOf(good)}, "outcome_unknown",
       "current_state_observation", "Publication response did not match the requested project."},
  };
  for (const auto& c : cases) {
    api->states = c.reads;
    api->reply = c.reply;
    api->mutations.clear();
    api->gets.clear();
    api->getContexts.clear();
    // A plain context for the command, so that the deadline checked below comes from the
    // observation's own timeout.
    f.ctx.http = http::Context();
    auto r = run({.Action = "unpublish", .Yes = true});
    // The exit code is 3 for every case, as the failure is wrapped as an API error whatever its
    // status.
    EXPECT_EQ(r.code, 3) << c.name;
    EXPECT_EQ(api->mutations.size(), 1u) << c.name;
    // One read before the mutation and one after it; a third would mean that the observation is
    // retried.
    EXPECT_EQ(api->gets.size(), 2u) << c.name;
    auto record = json::Parse(r.out);
    ASSERT_TRUE(record.has_value()) << c.name << r.out;
    EXPECT_EQ(record->find("status")->str(), c.status) << c.name;
    EXPECT_EQ(record->find("error")->str(), c.error) << c.name;
    EXPECT_EQ(record->contains("http_status"), c.status == "request_failed") << c.name;
    EXPECT_TRUE(record->contains(c.observation)) << c.name;
    // The command can be pasted as it stands, so it has to name the workspace that the session
    // used.
    EXPECT_EQ(record->find("observation_command")->str(),
              std::string("velmora project --workspace ws-1 publication get ") + kProject);
    EXPECT_EQ(record->find("action")->str(), "unpublish");
    EXPECT_EQ(record->find("workspace_id")->str(), "ws-1");
    // Seven common keys plus one observation key make 8; "request_failed" adds `http_status`,
    // which makes 9.
    EXPECT_EQ(record->size(), c.status == "request_failed" ? 9u : 8u) << r.out;
    EXPECT_TRUE(r.err.ends_with("Error: Publication request failed or its outcome is uncertain. Current-state "
                                "observation is not proof of completion; do not repeat the mutation automatically.\n"))
        << r.err;
    // The observation has its own deadline.
    ASSERT_EQ(api->getContexts.size(), 2u);
    EXPECT_TRUE(api->getContexts[1].Deadline().has_value());
  }
}

TEST_F(PublicationFlowTest, ObservationDetails) {
  const std::string good = std::string(R"({"project_id":")") + kProject + R"(","state":"draft"})";
  // The observation names the other project; no workspace; the command's own
  // context was cancelled meanwhile, which the observation does not inherit.
  workspace = "";
  // The first read must match for the mutation to be sent; the second then names another project.
  api->states = {JSONOf(good), JSONOf(R"({"project_id":"00000000-0000-4000-8000-000000000002"})")};
  api->reply = errs::Fail(statusError(503));
  auto r = f.withContext([&](Context& ctx) {
    ctx.http = http::Context().WithCancel();
    PublicationOptions o{.Action = "unpublish", .Yes = true};
    return runPublicationCommand(ctx, kProject, o, [&]() -> errs::Result<PublicationSession> {
      // Cancels after the run has started but before the first read. The fake ignores
      // cancellation, so the flow still reaches the failing mutation.
      ctx.http.Cancel();
      return PublicationSession{api, workspace};
    });
  });
  EXPECT_EQ(r.code, 3);
  auto record = json::Parse(r.out);
  ASSERT_TRUE(record.has_value()) << r.out;
  EXPECT_EQ(record->find("observation_error")->str(), "Observation did not match the requested project.");
  // With an empty workspace the --workspace option is left out, while the record keeps its
  // `workspace_id` key with an empty value.
  EXPECT_EQ(record->find("observation_command")->str(), std::string("velmora project publication get ") + kProject);
  EXPECT_EQ(record->find("workspace_id")->str(), "");
  ASSERT_EQ(api->getContexts.size(), 2u);
  // Index 1 is the observation. A context derived from the command's own would report the
  // cancellation here.
  EXPECT_EQ(api->getContexts[1].Err(), nullptr);

  // Refused sign-in and input refused before sending: no record, no read.
  for (errs::Err failure : {errs::ErrSessionExpired(), errs::Err(errs::New(errs::KindUserInput, "Invalid publication request."))}) {
    // A single valid state would also answer a second read, so the count below exposes an
    // observation that should not happen.
    api->states = {JSONOf(good)};
    api->gets.clear();
    api->reply = errs::Fail(failure);
    auto plain = run({.Action = "unpublish", .Yes = true});
    EXPECT_EQ(plain.out, "");
    // The failure comes back unwrapped, so its own exit code reaches the shell instead of the API
    // error code.
    EXPECT_EQ(plain.code, errs::ExitCode(failure));
    // Just the read before the mutation.
    EXPECT_EQ(api->gets.size(), 1u);
  }
}

}  // namespace
}  // namespace velmora::cmd
