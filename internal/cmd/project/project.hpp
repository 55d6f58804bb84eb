#pragma once
// `project`: projects, their folders and asset placements, file uploads and
// community publication. Reads print the service's reply as it was sent;
// every change prints what the service returned or, when it failed, a JSON
// failure record on standard output that says whether the service refused
// the change or whether its outcome is unknown.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/cmd/shared/shell.hpp"
#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"
#include "internal/render/output.hpp"

namespace velmora::service {
class ProjectSDK;
}
namespace velmora::sdk {
class Velmora;
}

namespace velmora::cmd {

// The persistent flags of `project`, shared by every command below it.
struct ProjectFlags {
  std::string Workspace;  // --workspace: for this request only
};

void addProject(cli::Command& root, Context& ctx);
void addProjectList(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
void addProjectGet(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
void addProjectCreate(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
void addProjectUpdate(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
void addProjectArchive(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
void addProjectDelete(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
void addProjectFolders(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
void addProjectAssets(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
// The commands of `project folders` and `project assets`.
void addProjectFolderReads(cli::Command& folders, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
void addProjectFolderChanges(cli::Command& folders, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
void addProjectFolderSearch(cli::Command& folders, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
void addProjectAssetReads(cli::Command& assets, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
void addProjectAssetChanges(cli::Command& assets, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
void addProjectAssetAdd(cli::Command& assets, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
void addProjectAssetConfirmUpload(cli::Command& assets, Context& ctx, std::shared_ptr<const ProjectFlags> flags);
void addProjectAssetResolve(cli::Command& assets, Context& ctx, std::shared_ptr<const ProjectFlags> flags);

// The project SDK client of one invocation and the workspace its requests
// name: --workspace trimmed, else the configured one ("" for none).
struct ProjectClient {
  std::shared_ptr<service::ProjectSDK> sdk;
  std::string workspace;
};
errs::Result<ProjectClient> projectSDKClient(Context& ctx, const ProjectFlags& flags);

// Decodes a reply body into the caller's output (service::Sink).
using ProjectSink = std::function<errs::Err(std::string_view body)>;
// A reply decoded as free JSON.
ProjectSink projectValueSink(json::Value& out);

// The request layer: each request object (keys are the service's field
// names) is turned into the service's typed request record first; one that
// does not fit is refused before anything is sent.
//
// kind "projects" (project ignored), "folders" or "assets".
errs::Err queryProjectSDK(service::ProjectSDK& sdk, const std::string& project, std::string_view kind,
                          const json::Value& request, const ProjectSink& out);
// One action: kind "folders", or any other kind for placements ("attach"
// goes through the attachment of a typed source).
errs::Err actionProjectSDK(service::ProjectSDK& sdk, const std::string& project, std::string_view kind,
                           const json::Value& action, const ProjectSink& out);
// The upload slot of a project file.
errs::Err createProjectUploadSDK(service::ProjectSDK& sdk, const json::Value& request, const ProjectSink& out);

// What the service says of a confirmed file.
struct ProjectFileConfirmation {
  std::string ID;
  std::string Status;
  errs::Err decode(json::DecodeContext& c, const json::Value& v);
};
errs::Err confirmProjectUpload(service::ProjectSDK& sdk, const std::string& fileInputID,
                               ProjectFileConfirmation& out);

// A local file made a file input of the service, in stages: "validate",
// "create_slot", "upload", "confirm", then "complete". FileInputID is set
// once the service issued a usable one.
struct ProjectUpload {
  std::string FileInputID;
  std::string Stage;
  errs::Err Err;
};
ProjectUpload uploadGenericFile(Context& ctx, service::ProjectSDK& sdk, const std::string& path);
// One PUT of size bytes to a presigned URL with If-None-Match: *, no service
// headers and no redirect followed; only 2xx is success.
errs::Err putProjectFileBytes(Context& ctx, const std::string& url, std::shared_ptr<http::BodyReader> body,
                              std::int64_t size, const std::string& contentType);

// A project create with the operation key as its idempotency key.
errs::Err createProjectSDK(service::ProjectSDK& sdk, const json::Value& request, const std::string& key,
                           const ProjectSink& out);

// The family's read: the query, then its table or --json.
errs::Err projectQuery(Context& ctx, const ProjectFlags& flags, const std::string& project, std::string_view kind,
                       const json::Value& request);
// kind 4 "--limit must be between 1 and 50." outside 1..50.
errs::Err checkProjectLimit(std::int64_t limit);

// --idempotency-key trimmed, or a fresh random UUID when that is empty; kind 4
// when it is 256 bytes or more.
errs::Result<std::string> requireOperationKey(std::string_view flag);
// A random (version 4) UUID in canonical form.
errs::Result<std::string> newOperationKey();

// --json: the value as JSON; otherwise a table of headers and rows.
errs::Err printProjectResult(Context& ctx, const json::Value& value, const std::vector<render::Column>& headers,
                             const std::vector<render::Row>& rows);
// One SDK call whose decoded record is not used (the raw reply is).
using ProjectCall = std::function<errs::Err(sdk::Velmora&)>;
template <class T>
errs::Err errorOf(const errs::Result<T>& r) {
  return r ? nullptr : r.error();
}
// A change of one project: its Field/Value result, or the failure record
// of the operation with message for an unknown outcome.
errs::Err projectChange(Context& ctx, const ProjectFlags& flags, const std::string& project, std::string_view operation,
                        std::string message, const ProjectCall& call);

// printProjectResult with Field/Value rows of the reply's members.
errs::Err printProjectFields(Context& ctx, const json::Value& reply);
// Field/Value rows of an object's members in key order, each value in the
// default text form of the service's tooling; no object, no rows.
std::vector<render::Row> mapRows(const json::Value* object);
// The default text form of one decoded reply value (numbers as floating
// point: one million is 1e+06).
std::string projectValueText(const json::Value& v);
// The table of a page's items: one column per key found in any item; or
// with --json the whole reply, as JSON with sorted keys.
errs::Err printProjectItems(Context& ctx, const json::Value& reply);
// "\nMore <noun> available. Continue with --cursor <cursor>\n" unless --json,
// more is off or the cursor is empty.
void printNextCursor(Context& ctx, std::string_view noun, bool more, const std::string* cursor);

// Decodes the member key of the object v (matched in any letter case) into
// out, when it is there.
template <class T>
errs::Err decodeMember(json::DecodeContext& c, const json::Value& v, std::string_view key, T& out) {
  const json::Value* f = json::Find(v, key);
  if (!f) return nullptr;
  auto scope = c.field(key);
  return json::Decode(c, *f, out);
}

// What the service answered a change of folders or placements with.
struct ProjectActionResponse {
  std::string ProjectRootID;
  std::optional<std::vector<json::Value>> Results;  // null when the reply had none
  bool AllSucceeded = false;

  void encode(json::Writer& w) const;
  errs::Err decode(json::DecodeContext& c, const json::Value& v);
};
// The receipt as JSON; kind 3 when the change did not fully succeed.
errs::Err printActionReceipt(Context& ctx, const ProjectActionResponse& receipt, bool succeeded);
// Whether the receipt proves that this one action succeeded on project (the
// identifier as typed, compared as text).
bool projectReceiptSucceeded(const ProjectActionResponse& receipt, const std::string& project,
                             const json::Value& action);

// One folder change ("folders") sent and its receipt checked.
errs::Err projectAction(Context& ctx, const ProjectFlags& flags, const std::string& project, std::string_view kind,
                        const json::Value& action);
// One placement change; request (the attach request record, or null) is
// completed with the workspace and shown with the receipt or the failure.
errs::Err runAssetAction(Context& ctx, const ProjectFlags& flags, const std::string& project,
                         const json::Value& action, std::optional<json::Value> request);

// Prints the failure record of a change (record plus "error", "status" and,
// when the service refused it, "http_status" and "current_revision") on
// standard output and returns the error to end the command with: the
// service's own for a refusal, else kind 3 with message.
errs::Err mutationFailure(Context& ctx, std::string_view operation, const errs::Err& err, json::Value record,
                          std::string message);

// The command line "velmora project [--workspace W] <args...>", each word
// quoted for a POSIX shell, the positional words after "--" when one of them
// begins with "-" (see ProgramCommandLine).
std::string projectRecoveryCommand(std::string_view workspace, const std::vector<CommandWord>& args);

}  // namespace velmora::cmd
