/*
 * Sends a single action on a project to the service and judges from the receipt whether it took
 * effect. projectAction and runAssetAction follow the same path: open a client, send the action,
 * report a failed call through mutationFailure, and otherwise print the receipt.
 * projectReceiptSucceeded gives the verdict for both, so a reply that arrives is not yet a
 * success.
 */
#include "internal/cmd/project/project.hpp"
#include "internal/service/project_sdk.hpp"

namespace velmora::cmd {

// Accepts only a receipt for this project that reports overall success and has exactly one result,
// with index 0 and status "ok". If that result names an operation, it must equal the action's:
// "attach" answered by "move" fails. A result without an operation passes.
bool projectReceiptSucceeded(const ProjectActionResponse& receipt, const std::string& project,
                             const json::Value& action) {
  if (receipt.ProjectRootID != project || !receipt.AllSucceeded) return false;
  if (!receipt.Results || receipt.Results->size() != 1) return false;
  const json::Value& result = receipt.Results->front();
  if (!result.isObject()) return false;
  const json::Value* index = result.find("index");
  if (!index || !index->isNumber() || index->asDouble() != 0.0) return false;
  const json::Value* status = result.find("status");
  if (!status || !status->isString() || status->str() != "ok") return false;
  const json::Value* op = result.find("operation");
  if (op && op->isString()) {
    const json::Value* want = action.isObject() ? action.find("operation") : nullptr;
    if (!want || !want->isString() || want->str() != op->str()) return false;
  }
  return true;
}

errs::Err projectAction(Context& ctx, const ProjectFlags& flags, const std::string& project, std::string_view kind,
                        const json::Value& action) {
  auto client = projectSDKClient(ctx, flags);
  if (!client) return client.error();
  ProjectActionResponse receipt;
  if (auto err = actionProjectSDK(*client->sdk, project, kind, action, service::Into(receipt))) {
    json::Value record = json::Value::object();
    record.set("project_id", project);
    record.set("action", action);
    return mutationFailure(ctx, std::string(kind) + "_action", err, std::move(record),
                           "Project operation outcome is uncertain. Inspect current state before retrying.");
  }
  return printActionReceipt(ctx, receipt, projectReceiptSucceeded(receipt, project, action));
}

errs::Err runAssetAction(Context& ctx, const ProjectFlags& flags, const std::string& project,
                         const json::Value& action, std::optional<json::Value> request) {
  auto client = projectSDKClient(ctx, flags);
  if (!client) return client.error();
  // The workspace is known only once the client is open, so the caller cannot fill it in.
  if (request) request->set("workspace_id", client->workspace);

  ProjectActionResponse receipt;
  if (auto err = actionProjectSDK(*client->sdk, project, "assets", action, service::Into(receipt))) {
    json::Value record = json::Value::object();
    record.set("project_id", project);
    record.set("action", action);
    if (request) {
      // Flattens the request into the record; a key present in both, such as project_id, is set
      // again from the request.
      for (const auto& m : request->members()) record.set(m.key, m.value);
    }
    return mutationFailure(ctx, "asset_action", err, std::move(record),
                           "Asset operation outcome is uncertain. Inspect current project assets before retrying.");
  }

  // The receipt keeps its own member order inside the output.
  auto receiptText = json::Marshal(receipt);
  if (!receiptText) return receiptText.error();
  json::Value output = json::Value::raw(std::move(*receiptText));
  if (request) {
    request->set("recovery", "Inspect current project assets before retrying an attachment that did not fully succeed.");
    json::Value both = json::Value::object();
    both.set("request", std::move(*request));
    both.set("receipt", std::move(output));
    output = std::move(both);
  }
  // Printed before the verdict, so the user has the receipt to inspect even when the command then
  // fails.
  if (auto err = render::JSONTo(ctx.out, output)) return err;
  if (projectReceiptSucceeded(receipt, project, action)) return nullptr;
  return errs::New(errs::KindAPI,
                   "Asset operation did not return a matching successful receipt. Inspect current project assets "
                   "before retrying; the operation does not guarantee exactly-once behavior.");
}

}  // namespace velmora::cmd
