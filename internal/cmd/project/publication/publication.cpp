/*
 * Runs the publication subcommands and registers them with their flags. A run first validates the
 * id and settings file, then builds the session through the factory and reads the current state,
 * which is where `get` ends. A mutation goes on through the review check, the approval document,
 * the caveat and the confirmation, and each step can stop the run before a request goes out. After
 * the single mutation, a reply that names the project is printed; other outcomes go to the
 * observation path. The flag variables live in a shared options object per subcommand, copied
 * afresh for each run.
 */
#include "internal/cmd/project/publication/publication.hpp"

#include <ostream>

#include "internal/cmd/shared/errors.hpp"
#include "internal/cmd/shared/terminal.hpp"
#include "internal/text/unicode.hpp"
#include "sdk/api/uuid.hpp"

namespace velmora::cmd {

namespace {

constexpr std::string_view kMismatch = "Publication response did not match the requested project.";

// The comparison is exact text, so `project` must already be in the canonical form that
// publicationUUID returns. A state that is not an object, or an id that is missing or not a
// string, counts as a mismatch.
bool namesProject(const json::Value& state, const std::string& project) {
  const json::Value* id = state.isObject() ? state.find("project_id") : nullptr;
  return id && id->isString() && id->str() == project;
}

// These actions need --settings-file and send a `settings` object. The command run and the flag
// registration both ask here, so the two stay in step.
bool hasSettings(std::string_view action) { return action == "update" || action == "preview" || action == "publish"; }

// Confirming requires "awaiting_confirm", while cancelling also accepts "pending". A null or
// non-object review gets a different message from a review in the wrong state.
errs::Err checkReview(std::string_view action, const json::Value& state) {
  const json::Value* review = state.isObject() ? state.find("review") : nullptr;
  if (!review || !review->isObject()) return userError("There is no current review to act on.");
  const json::Value* st = review->find("state");
  const bool ok = st && st->isString() &&
                  (st->str() == "awaiting_confirm" || (action == "cancel-review" && st->str() == "pending"));
  if (!ok) return userError("The current review is not awaiting this action. Read current state before deciding again.");
  return nullptr;
}

// Writes to the error stream, so standard output carries nothing but the result or the failure
// record.
errs::Err showPublicationApproval(Context& ctx, std::string_view action, const json::Value& document) {
  auto text = json::Marshal(document, json::File());
  if (!text) return text.error();
  ctx.err << "Current publication and effective settings for " << action << ":\n" << *text << "\n" << std::flush;
  // The flush above makes a write error visible here. Without this check the user could be asked
  // to approve, or --yes could go through, with the document not shown.
  if (!ctx.err) return errs::Plain("write approval: output error");
  return nullptr;
}

std::string_view caveat(std::string_view action) {
  if (action == "preview") {
    return "Preview saves metadata and may immediately change an existing public page. It does not bind a later "
           "publish to a frozen candidate.";
  }
  if (action == "publish") {
    return "Publish uses the working project selected by the server. A prior preview is not an immutable approval "
           "binding; the returned current state does not prove this request completed.";
  }
  if (action == "confirm-review" || action == "cancel-review") {
    return "This action targets the server's CURRENT review. There is no exact-review ID or compare-and-swap "
           "guarantee; the current review may change after this read. Saved metadata is not rolled back.";
  }
  // Reached for `update` and `unpublish`, which have no caveat of their own.
  return "This action uses current server state without snapshot/settings compare-and-swap bindings.";
}

// Prints what approval means, then takes the first approval it finds: --yes, the legacy flags, or
// an answer typed on the terminal. Null means approved; an error stops the run before the
// mutation.
errs::Err confirmPublicationAction(Context& ctx, const PublicationOptions& opts) {
  const std::string_view action = opts.Action;
  if (action == "publish") {
    ctx.err << "Approval confirms your rights to publish this working project and consents to publication with the "
               "displayed effective settings.\n";
  } else if (action == "confirm-review") {
    ctx.err << "Approval confirms hiding flagged media in the server's current review.\n";
  } else {
    ctx.err << "Approval consents to this action and its displayed public effects.\n";
  }
  // Tested after the statement is printed, so a noninteractive run still leaves on record what was
  // approved.
  if (opts.Yes) return nullptr;
  // The general consent is enough for `update`, `preview`, `cancel-review` and `unpublish`;
  // `publish` and `confirm-review` each need a second flag. For example, `publish` with consent
  // but without the rights flag leaves `legacy` false and falls through to the prompt.
  bool legacy = opts.PublicationConsent;
  if (action == "publish") legacy = legacy && opts.RightsConfirmed;
  if (action == "confirm-review") legacy = legacy && opts.FlaggedMediaConfirmed;
  if (legacy) return nullptr;
  // Without a terminal there is nobody to ask, so a missing approval becomes an error rather than
  // a wait for input.
  if (!ctx.stdinKind.terminal || !ctx.terminal) {
    return userError(
        "An interactive terminal is required for approval; use --yes to approve this action noninteractively.");
  }
  return readPublicationConfirmation(*ctx.terminal, ctx.err);
}

errs::Err printPublicationResult(Context& ctx, const json::Value& state) {
  return printProjectResult(ctx, state, {{"Field"}, {"Value"}}, mapRows(&state));
}

// Reads the state once more after a failed mutation and prints what the user
// needs to check it; never repeats the mutation.
errs::Err observePublicationFailure(Context& ctx, PublicationAPI& api, const std::string& workspace,
                                    const std::string& project, const PublicationOptions& opts, const errs::Err& failure) {
  // `rec` is null when the failure carries no errs::Error; such a failure is recorded as
  // "outcome_unknown".
  auto rec = errs::As<errs::Error>(failure);
  // Sign-in failures and input refused without an HTTP status are returned unchanged, with no
  // extra read and no record. User-input errors that do carry a status came from a response and go
  // on to the record.
  if (rec && (rec->kind == errs::KindAuth || (rec->kind == errs::KindUserInput && rec->HTTPStatus == 0))) {
    return failure;
  }
  // Bounded on its own and not ended by the command's cancellation.
  const http::Context observeCtx = http::Context().WithTimeout(opts.ObservationTimeout);
  auto observed = api.Get(observeCtx, project);

  json::Value record = json::Value::object();
  // The cautious default, replaced below only when the status code shows a refusal.
  record.set("status", "outcome_unknown");
  record.set("action", opts.Action);
  record.set("project_id", project);
  record.set("workspace_id", workspace);
  record.set("error", failure ? failure->text() : std::string());
  record.set("observation_command", projectRecoveryCommand(workspace, {"publication", "get", Positional{project}}));
  record.set("guidance",
             "Read current state and inspect any saved metadata. This API has no operation lookup; current state does "
             "not prove this request completed. Do not repeat the mutation automatically.");
  // A 4xx answer means the server refused the request, so 422 becomes "request_failed" with its
  // `http_status`. 408 is a timeout and 503 a server error; both keep "outcome_unknown", since the
  // mutation may still have taken effect.
  if (rec && rec->HTTPStatus >= 400 && rec->HTTPStatus <= 499 && rec->HTTPStatus != 408) {
    record.set("status", "request_failed");
    record.set("http_status", rec->HTTPStatus);
  }
  // A state that belongs to another project would mislead the user, so it is turned into an error
  // and ends up under `observation_error`.
  if (observed && !namesProject(*observed, project)) {
    observed = errs::Fail(errs::New(errs::KindAPI, "Observation did not match the requested project."));
  }
  // The record gets exactly one of the two observation keys. The failure of this read is reported
  // next to the original error and does not replace it.
  if (observed) {
    record.set("current_state_observation", std::move(*observed));
  } else {
    record.set("observation_error", observed.error() ? observed.error()->text() : std::string());
  }
  (void)render::JSONTo(ctx.out, record);
  // Even a successful observation ends in an error, because the current state cannot show whether
  // this request completed.
  return errs::Wrap(errs::KindAPI,
                    "Publication request failed or its outcome is uncertain. Current-state observation is not proof "
                    "of completion; do not repeat the mutation automatically.",
                    failure);
}

}  // namespace

// Trims blanks, then accepts what the parser accepts: " 6B1C0E0A111142228333944445555666 " becomes
// "6b1c0e0a-1111-4222-8333-944445555666". The all-zero UUID parses but is refused.
errs::Result<std::string> publicationUUID(std::string_view arg, std::string_view name) {
  auto id = sdk::api::UUID::Parse(text::TrimSpaceView(arg));
  if (!id || id->IsNil()) return errs::Fail(userError("--" + std::string(name) + " must be a nonzero UUID."));
  return id->String();
}

// The order of steps matters here: local checks come before the factory, the state is verified
// before it is shown, and approval comes before the request body is built.
errs::Err runPublicationCommand(Context& ctx, const std::string& projectArg, const PublicationOptions& opts,
                                const PublicationAPIFactory& factory) {
  auto project = publicationUUID(projectArg, "project-id");
  if (!project) return project.error();

  // Stays empty for actions without settings; this later decides whether the body has a `settings`
  // key.
  std::optional<json::Value> patch;
  if (hasSettings(opts.Action)) {
    if (opts.SettingsFile.empty()) return userError("--settings-file is required.");
    auto read = readPublicationSettings(ctx, opts.SettingsFile, opts.Action == "publish");
    if (!read) return read.error();
    patch = std::move(*read);
  }

  auto session = factory();
  if (!session) return session.error();
  // A reference into the session, which must stay alive until the last call, including the read
  // after a failure.
  PublicationAPI& api = *session->api;
  const http::Context& callCtx = ctx.http;

  auto state = api.Get(callCtx, *project);
  if (!state) return state.error();
  // Stops before anything about a different project is shown or approved.
  if (!namesProject(*state, *project)) return errs::New(errs::KindAPI, std::string(kMismatch));
  if (opts.Action == "get") return printPublicationResult(ctx, *state);

  json::Value document = json::Value::object();
  document.set("current_state", *state);
  document.set("effective_settings", effectivePublicationSettings(*state, patch ? &*patch : nullptr));
  // Done before the document is shown, so the user is not asked to approve a review action that
  // cannot proceed.
  if (opts.Action == "confirm-review" || opts.Action == "cancel-review") {
    if (auto err = checkReview(opts.Action, *state)) return err;
  }
  if (auto err = showPublicationApproval(ctx, opts.Action, document)) return err;
  ctx.err << caveat(opts.Action) << "\n";
  if (auto err = confirmPublicationAction(ctx, opts)) return err;

  json::Value body = json::Value::object();
  // The patch is moved out here, so the effective settings must have been computed before this
  // point.
  if (patch) body.set("settings", std::move(*patch));
  // Reached only after approval, however it was given; --yes and a typed answer therefore send the
  // same fields as the legacy flags.
  body.set("publication_consent", true);
  if (opts.Action == "publish") body.set("rights_confirmed", true);
  if (opts.Action == "confirm-review") body.set("flagged_media_confirmed", true);

  // The API takes underscores: "confirm-review" is sent as "confirm_review". `opts.Action` keeps
  // the typed form for the record.
  std::string action = opts.Action;
  std::replace(action.begin(), action.end(), '-', '_');
  auto reply = api.Mutate(callCtx, action, *project, body);
  if (!reply) return observePublicationFailure(ctx, api, session->workspace, *project, opts, reply.error());
  // A reply for another project proves nothing about this one, so it is treated as an uncertain
  // outcome although the call itself succeeded.
  if (!namesProject(*reply, *project)) {
    return observePublicationFailure(ctx, api, session->workspace, *project, opts,
                                     errs::New(errs::KindAPI, std::string(kMismatch)));
  }
  return printPublicationResult(ctx, *reply);
}

namespace {

struct PublicationCommandSpec {
  std::string_view action;
  std::string_view shortText;
};

// The action text serves as the command name and as the key that the code above compares. An entry
// other than "get" gets the approval flags and runs as a mutation, and it sends settings only if
// hasSettings lists it.
constexpr PublicationCommandSpec kPublicationCommands[] = {
    {"get", "Read current publication state; this is not operation recovery"},
    {"update", "Save metadata, potentially changing an existing public page immediately"},
    {"preview", "Save metadata and open the Reelix preview; this is a mutation"},
    {"publish", "Request publication of the working project with explicit rights and visibility"},
    {"confirm-review", "Separately confirm the CURRENT flagged review, hiding flagged media"},
    {"cancel-review", "Cancel the CURRENT open review; saved metadata is not rolled back"},
    {"unpublish", "Unpublish the current publication"},
};

constexpr std::string_view kLegacyNotice = "use --yes or interactive confirmation";

}  // namespace

// The commands keep a reference to `ctx`, so it must outlive them.
void addProjectPublication(cli::Command& project, Context& ctx, PublicationAPIFactory factory) {
  auto& group = project.AddCommand({
      .Use = "publication",
      .Short = "Manage community publication using current Reelix state",
  });
  // One factory shared by all the subcommands; it is called when a command runs, not at
  // registration.
  auto shared = std::make_shared<PublicationAPIFactory>(std::move(factory));
  for (const auto& spec : kPublicationCommands) {
    const std::string action(spec.action);
    // The flags write into this object and the Run closure reads it after this function has
    // returned, so shared ownership keeps it alive.
    auto opts = std::make_shared<PublicationOptions>();
    opts->Action = action;
    auto& cmd = group.AddCommand({
        .Use = action + " <project-id>",
        .Short = std::string(spec.shortText),
        .Args = cli::ExactArgs(1),
        .Run = [&ctx, opts, shared](cli::Command& self, const std::vector<std::string>& args) -> errs::Err {
          PublicationOptions o = *opts;
          // Legacy approval needs each flag given on the command line and true.
          o.PublicationConsent = o.PublicationConsent && self.Changed("publication-consent");
          // The value is tested first, so Changed is not asked about a flag that this subcommand
          // did not register: there the value is still false.
          o.RightsConfirmed = o.RightsConfirmed && self.Changed("rights-confirmed");
          o.FlaggedMediaConfirmed = o.FlaggedMediaConfirmed && self.Changed("flagged-media-confirmed");
          return runPublicationCommand(ctx, args[0], o, *shared);
        },
    });
    // `get` changes nothing and needs no approval or settings flags.
    if (action == "get") continue;
    auto& flags = cmd.Flags();
    flags.BoolVarP(&opts->Yes, "yes", 'y', false,
                   "approve this action noninteractively, including displayed public effects and required rights or "
                   "hiding flagged media");
    flags.BoolVar(&opts->PublicationConsent, "publication-consent", false, "legacy consent to this action");
    (void)flags.MarkDeprecated("publication-consent", kLegacyNotice);
    if (action == "publish") {
      flags.BoolVar(&opts->RightsConfirmed, "rights-confirmed", false, "legacy confirmation of publication rights");
      (void)flags.MarkDeprecated("rights-confirmed", kLegacyNotice);
    }
    if (action == "confirm-review") {
      flags.BoolVar(&opts->FlaggedMediaConfirmed, "flagged-media-confirmed", false,
                    "legacy confirmation of hiding flagged media");
      (void)flags.MarkDeprecated("flagged-media-confirmed", kLegacyNotice);
    }
    if (hasSettings(action)) {
      flags.StringVar(&opts->SettingsFile, "settings-file", "", "JSON settings patch file, or - for stdin");
      (void)cmd.MarkFlagRequired("settings-file");
    }
  }
}

}  // namespace velmora::cmd
