#pragma once
// `project`: projects, their folders and asset placements, file uploads and
// community publication. Reads print the service's reply as it was sent;
// every change prints what the service returned or, when it failed, a JSON
// failure record on standard output that says whether the service refused
// the change or whether its outcome is unknown.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"
#include "internal/render/output.hpp"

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

// --idempotency-key trimmed, or a fresh random UUID when that is empty; kind 4
// when it is 256 bytes or more.
errs::Result<std::string> requireOperationKey(std::string_view flag);
// A random (version 4) UUID in canonical form.
errs::Result<std::string> newOperationKey();

// --json: the value as JSON; otherwise a table of headers and rows.
errs::Err printProjectResult(Context& ctx, const json::Value& value, const std::vector<render::Column>& headers,
                             const std::vector<render::Row>& rows);
// Field/Value rows of an object's members in key order, each value in the
// default text form of the service's tooling; no object, no rows.
std::vector<render::Row> mapRows(const json::Value* object);
// The default text form of one decoded reply value (numbers as floating
// point: one million is 1e+06).
std::string projectValueText(const json::Value& v);
// The table of a page's items: one column per key found in any item.
errs::Err printProjectItems(Context& ctx, const json::Value& reply);
// "\nMore <noun> available. Continue with --cursor <cursor>\n" unless --json,
// more is off or the cursor is empty.
void printNextCursor(Context& ctx, std::string_view noun, bool more, const std::string* cursor);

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

// Prints the failure record of a change (record plus "error", "status" and,
// when the service refused it, "http_status" and "current_revision") on
// standard output and returns the error to end the command with: the
// service's own for a refusal, else kind 3 with message.
errs::Err mutationFailure(Context& ctx, std::string_view operation, const errs::Err& err, json::Value record,
                          std::string message);

// The command line "velmora project [--workspace W] <args...>", each word
// quoted for a POSIX shell.
std::string projectRecoveryCommand(std::string_view workspace, const std::vector<std::string>& args);

}  // namespace velmora::cmd
