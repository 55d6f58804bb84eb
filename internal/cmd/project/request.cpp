/*
 * Turns loosely built JSON requests into the SDK's typed records and passes each reply to the
 * caller's sink. The kind picks the record and the SDK method together. A request that does not
 * fit its record returns a user input error before the SDK is called. Actions are sent as a list
 * of one, except for attaching an asset, which has its own record and SDK method.
 */
#include "internal/cmd/project/project.hpp"
#include "internal/service/project_sdk.hpp"

namespace velmora::cmd {

namespace {

// Through JSON text into the typed record: undeclared keys are dropped, a
// value of the wrong kind or an identifier that is not a UUID fails.
template <class Record>
errs::Result<Record> typedRequest(const json::Value& request) {
  auto text = json::Marshal(request);
  if (!text) return errs::Fail(errs::Wrap(errs::KindUserInput, "Invalid project request.", text.error()));
  // The default mode is used, not the strict one: with size 5 and an unknown color the color is
  // dropped and the rest goes on, while a size of 2.5 is an error.
  auto record = json::Unmarshal<Record>(*text);
  if (!record) return errs::Fail(errs::Wrap(errs::KindUserInput, "Invalid project request.", record.error()));
  return std::move(*record);
}

// Shared path of the typed requests. The record is held here for the whole SDK call, because the
// callback gets it by reference.
template <class Record, class Call>
errs::Err projectSDKRequest(service::ProjectSDK& sdk, const json::Value& request, const ProjectSink& out, Call call) {
  auto record = typedRequest<Record>(request);
  if (!record) return record.error();
  return sdk.Call([&](sdk::Velmora& v) { return call(v, *record); }, out);
}

// The private record an "attach" action is read into.
struct AttachmentRecord {
  sdk::api::AssetReference Source;
  std::string FolderID;

  // There is no check for unknown keys, which lets the action's own "operation" member pass
  // unread. A null value succeeds and leaves both fields empty.
  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (v.isNull()) return nullptr;
    if (!v.isObject()) return c.mismatch(v, "object");
    if (auto e = decodeMember(c, v, "source", Source)) return e;
    return decodeMember(c, v, "folder_id", FolderID);
  }
};

}  // namespace

// The sink writes into out, so out has to outlive every call made with it.
ProjectSink projectValueSink(json::Value& out) { return service::Into(out); }

// The project id is used for folders and assets. A query of kind "projects" ignores it, so even
// text that is not a UUID does no harm there.
errs::Err queryProjectSDK(service::ProjectSDK& sdk, const std::string& project, std::string_view kind,
                          const json::Value& request, const ProjectSink& out) {
  const http::Context ctx;
  if (kind == "projects") {
    return projectSDKRequest<sdk::api::ProjectProjectsQuery>(
        sdk, request, out, [&](sdk::Velmora& v, const auto& q) { return v.Projects.Query(ctx, q); });
  }
  if (kind == "folders") {
    return projectSDKRequest<sdk::api::ProjectFolderQuery>(
        sdk, request, out, [&](sdk::Velmora& v, const auto& q) { return v.ProjectFolders.Query(ctx, project, q); });
  }
  if (kind == "assets") {
    return projectSDKRequest<sdk::api::ProjectAssetQuery>(
        sdk, request, out, [&](sdk::Velmora& v, const auto& q) { return v.ProjectFolders.AssetsQuery(ctx, project, q); });
  }
  return errs::New(errs::KindUserInput, "Unsupported project query.");
}

errs::Err actionProjectSDK(service::ProjectSDK& sdk, const std::string& project, std::string_view kind,
                           const json::Value& action, const ProjectSink& out) {
  const http::Context ctx;
  json::Value body = json::Value::object();
  // Wraps the action as {"actions":[action]}, the shape that both list records are read from.
  body.set("actions", json::Value::array()).push_back(action);
  // This test comes before the one for "attach", so a folder action with that operation name still
  // goes out in the list.
  if (kind == "folders") {
    return projectSDKRequest<sdk::api::ProjectFolderActions>(
        sdk, body, out, [&](sdk::Velmora& v, const auto& a) { return v.ProjectFolders.Actions(ctx, project, a); });
  }
  // Any kind other than "folders" is handled as asset placement from here on. The type checks
  // guard the string read: an action without a text operation goes to the placement list, where
  // the typed record judges it.
  const json::Value* op = action.isObject() ? action.find("operation") : nullptr;
  if (op && op->isString() && op->str() == "attach") {
    auto text = json::Marshal(action);
    if (!text) return text.error();
    // Reads the bare action and not the wrapped body, since source and folder_id are members of
    // the action itself.
    auto attach = json::Unmarshal<AttachmentRecord>(*text);
    if (!attach) return errs::Wrap(errs::KindUserInput, "Invalid asset reference.", attach.error());
    return sdk.Call(
        [&](sdk::Velmora& v) { return v.ProjectFolders.Attach(ctx, project, attach->Source, attach->FolderID); }, out);
  }
  return projectSDKRequest<sdk::api::ProjectPlacementActions>(
      sdk, body, out, [&](sdk::Velmora& v, const auto& a) { return v.ProjectFolders.AssetsActions(ctx, project, a); });
}

errs::Err createProjectUploadSDK(service::ProjectSDK& sdk, const json::Value& request, const ProjectSink& out) {
  const http::Context ctx;
  return projectSDKRequest<sdk::api::FileUploadCreateRequest>(
      sdk, request, out, [&](sdk::Velmora& v, const auto& r) { return v.Files.CreateUpload(ctx, r); });
}

// The key is handed to the SDK beside the record and is not looked for in the request.
errs::Err createProjectSDK(service::ProjectSDK& sdk, const json::Value& request, const std::string& key,
                           const ProjectSink& out) {
  const http::Context ctx;
  return projectSDKRequest<sdk::api::DeveloperProjectCreate>(
      sdk, request, out, [&](sdk::Velmora& v, const auto& r) { return v.Projects.Create(ctx, r, key); });
}

}  // namespace velmora::cmd
