/*
 * Attaches a source to a project's assets, first uploading a local file if one is given, and can
 * confirm an earlier upload on its own. An upload yields a file input id, which then takes the
 * same attach path as an id passed with --source. When an upload or confirmation breaks off, a
 * JSON record with the command to run next is printed before the error is returned.
 */
#include <array>

#include "internal/cmd/project/project.hpp"
#include "internal/service/project_sdk.hpp"

namespace velmora::cmd {

// Either File is set alone, or Source and Type are set together. Folder goes with both forms.
struct ProjectAssetAddOptions {
  std::string Source;
  std::string Type;
  std::string File;
  std::string Folder;
};

namespace {

// The error text in runProjectAssetAdd and the help of --type repeat this list by hand, so a new
// type has to be added in all three places.
constexpr std::array<std::string_view, 5> kSourceTypes = {"job", "media_input", "video_input", "audio_input",
                                                          "file_input"};

// What to run after an upload broke off once the service had issued a file.
json::Value uploadRecoveryRecord(const ProjectUpload& up, const std::string& workspace, const std::string& project,
                                 const std::string& folder, const std::string& file) {
  json::Value record = json::Value::object();
  // Splits the two ways out. At the confirm stage the bytes have arrived, so the same id is
  // confirmed again and then attached. At an earlier stage that id is given up and the file is
  // sent again into a new slot.
  const bool confirm = up.Stage == "confirm";
  record.set("status", confirm ? "confirmation_uncertain" : "upload_failed");
  record.set("stage", up.Stage);
  record.set("file_input_id", up.FileInputID);
  record.set("workspace_id", workspace);
  record.set("project_id", project);
  record.set("folder_id", folder);
  record.set("error", up.Err ? up.Err->text() : std::string());
  if (confirm) {
    const std::string confirmCommand = projectRecoveryCommand(workspace, {"assets", "confirm-upload", Positional{up.FileInputID}});
    const std::string attachCommand = projectRecoveryCommand(
        workspace, {"assets", "add", Positional{project}, "--source", up.FileInputID, "--type", "file_input", "--folder", folder});
    // The folder is already resolved here, so the command spells out --folder even if the user
    // relied on the default.
    record.set("confirm_command", confirmCommand);
    record.set("attach_command", attachCommand);
    record.set("recovery", "Bytes were uploaded. Retry with `" + confirmCommand +
                               "`; after status uploaded, attach with `" + attachCommand + "`. Do not repeat --file.");
  } else {
    const std::string retryCommand =
        projectRecoveryCommand(workspace, {"assets", "add", Positional{project}, "--file", file, "--folder", folder});
    record.set("retry_command", retryCommand);
    record.set("recovery", "Upload did not complete; retry `" + retryCommand +
                               "` to create and upload a fresh slot. Do not attach this file_input_id.");
  }
  return record;
}

}  // namespace

// Checks the flags, uploads if asked, then builds the attach action. With --source, bad input is
// refused before a client is opened; with --file, the upload is finished before the attachment
// starts.
errs::Err runProjectAssetAdd(Context& ctx, const ProjectFlags& flags, const std::string& project,
                             const ProjectAssetAddOptions& opts) {
  std::string source = opts.Source;
  std::string type = opts.Type;
  // The project id doubles as the id of its root folder.
  const std::string folder = opts.Folder.empty() ? project : opts.Folder;
  if (!opts.File.empty()) {
    if (!opts.Source.empty() || !opts.Type.empty()) {
      return errs::New(errs::KindUserInput, "Use either --file or --source with --type, not both.");
    }
    auto client = projectSDKClient(ctx, flags);
    if (!client) return client.error();
    ProjectUpload up = uploadGenericFile(ctx, *client->sdk, opts.File);
    if (up.Err) {
      // Without an id the service issued no slot, so there is nothing to resume and the error
      // alone is returned.
      if (!up.FileInputID.empty()) {
        (void)render::JSONTo(ctx.out, uploadRecoveryRecord(up, client->workspace, project, folder, opts.File));
      }
      return up.Err;
    }
    // Goes to the error stream to keep the output free for the JSON that follows.
    ctx.err << "Upload and confirmation complete; attaching file\xe2\x80\xa6\n";
    // From here on an uploaded file is treated like --source with --type file_input.
    source = up.FileInputID;
    type = "file_input";
  } else if (source.empty() || type.empty()) {
    return errs::New(errs::KindUserInput, "Provide --source with --type, or use --file.");
  }
  if (std::find(kSourceTypes.begin(), kSourceTypes.end(), type) == kSourceTypes.end()) {
    return errs::New(errs::KindUserInput,
                     "--type must be job, media_input, video_input, audio_input, or file_input.");
  }

  json::Value ref = json::Value::object();
  ref.set("type", type);
  ref.set("id", source);
  json::Value action = json::Value::object();
  action.set("operation", "attach");
  action.set("source", std::move(ref));
  action.set("folder_id", folder);
  // This is not sent to the service. runAssetAction adds the workspace to it and prints it beside
  // the receipt, or puts it into the failure record.
  json::Value request = json::Value::object();
  request.set("project_id", project);
  request.set("source_id", source);
  request.set("source_type", type);
  request.set("folder_id", folder);
  return runAssetAction(ctx, flags, project, action, std::move(request));
}

struct ProjectConfirmUploadOptions {
  std::string FileInputID;
};

// Repeats only the confirmation step for an id already issued. If the call fails, the outcome is
// unknown, so the record offers the same command again.
errs::Err runProjectAssetConfirmUpload(Context& ctx, const ProjectFlags& flags, const ProjectConfirmUploadOptions& opts) {
  auto client = projectSDKClient(ctx, flags);
  if (!client) return client.error();
  const std::string& id = opts.FileInputID;
  ProjectFileConfirmation confirmation;
  if (auto err = confirmProjectUpload(*client->sdk, id, confirmation)) {
    const std::string command = projectRecoveryCommand(client->workspace, {"assets", "confirm-upload", Positional{id}});
    json::Value record = json::Value::object();
    record.set("status", "confirmation_uncertain");
    record.set("file_input_id", id);
    record.set("workspace_id", client->workspace);
    record.set("confirm_command", command);
    record.set("recovery", "Retry `" + command + "`; confirmation is replay-safe.");
    record.set("error", err->text());
    (void)render::JSONTo(ctx.out, record);
    return errs::Wrap(errs::KindAPI, "File confirmation outcome is uncertain.", err);
  }
  // A reply is not enough: it must name the id that was asked for and give its status as
  // "uploaded".
  if (confirmation.ID != id || confirmation.Status != "uploaded") {
    return errs::New(errs::KindAPI, "File confirmation did not confirm the requested file as uploaded.");
  }
  json::Value out = json::Value::object();
  out.set("id", confirmation.ID);
  out.set("status", confirmation.Status);
  out.set("workspace_id", client->workspace);
  return printProjectResult(ctx, out, {{"File input"}, {"Status"}, {"Workspace"}},
                            {{confirmation.ID, confirmation.Status, client->workspace}});
}

void addProjectAssetAdd(cli::Command& assets, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  // Owned jointly with Run, because the flags below store into it by pointer and Run reads it
  // after this function has returned.
  auto opts = std::make_shared<ProjectAssetAddOptions>();
  auto& cmd = assets.AddCommand({
      .Use = "add <project-id>",
      .Short = "Attach a typed source or upload a local file",
      .Args = cli::ExactArgs(1),
      .Run = [&ctx, flags, opts](cli::Command&, const std::vector<std::string>& args) {
        return runProjectAssetAdd(ctx, *flags, args[0], *opts);
      },
  });
  auto& f = cmd.Flags();
  f.StringVar(&opts->Source, "source", "", "typed source ID");
  f.StringVar(&opts->Type, "type", "", "source type (job, media_input, video_input, audio_input, file_input)");
  f.StringVar(&opts->File, "file", "", "local file to upload before attaching");
  f.StringVar(&opts->Folder, "folder", "", "destination folder ID; defaults to project root");
}

void addProjectAssetConfirmUpload(cli::Command& assets, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  assets.AddCommand({
      .Use = "confirm-upload <file-input-id>",
      .Short = "Confirm a completed generic file upload",
      .Args = cli::ExactArgs(1),
      .Run = [&ctx, flags](cli::Command&, const std::vector<std::string>& args) {
        return runProjectAssetConfirmUpload(ctx, *flags, {.FileInputID = args[0]});
      },
  });
}

}  // namespace velmora::cmd
