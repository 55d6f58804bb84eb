/*
 * Turns calls on projects, folders, placements and publications into requests on the client's raw
 * API. Operations on one project go through DoByID, which supplies the parsed identifier to a
 * lambda; project creation and the project query have no identifier and use Do. Bodies take two
 * routes: generated models are handed to the raw client as they are, while the SDK's own bodies
 * are encoded first by sendJSONByID. The resources keep no state between calls beyond the client
 * pointer, so that client must outlive them.
 */
#include "sdk/projects.hpp"

#include <utility>

#include "sdk/client.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

namespace {

// The with-body form of an operation on one project.
using WithBodyOp = errs::Result<http::Response> (api::Client::*)(const http::Context&, const api::UUID&,
                                                                 std::string_view, api::Body,
                                                                 const api::Editors&) const;

// A body of the SDK's own, encoded here and sent as JSON; an encoding failure
// is the call's failure, so nothing is sent.
template <class T, class B>
errs::Result<T> sendJSONByID(const Velmora& c, const http::Context& ctx, std::string_view projectID, const B& body,
                             WithBodyOp op, const std::vector<Option>& opts) {
  // The lambda needs a parsed UUID, so the identifier is dealt with before the body. With both a
  // malformed projectID and a body that cannot be encoded, the caller sees the identifier's error.
  return DoByID<T>(projectID, [&](const api::UUID& id) -> errs::Result<http::Response> {
    auto bytes = json::Marshal(body);
    if (!bytes) return errs::Fail(bytes.error());
    // op is a pointer to a const member of api::Client, called on c.Raw. The encoded bytes are
    // moved into the body, so bytes must not be read after this. The content type is given by hand
    // because the with-body form takes raw bytes and knows nothing of their format.
    return (c.Raw.*op)(ctx, id, "application/json", api::Body(std::move(*bytes)), c.Editors(opts));
  });
}

}  // namespace

// A key must be followed directly by its value, and the object closed at the end. With consent
// false and null Settings this writes publication_consent as false and settings as null; neither
// is left out.
void PublicationUpdate::encode(json::Writer& w) const {
  w.beginObject();
  w.key("publication_consent").boolean(PublicationConsent);
  w.key("settings").value(Settings);
  w.endObject();
}

// The shape of PublicationUpdate with rights_confirmed between the other two keys. The flags are
// written as they stand: a false one neither drops its key nor makes encoding fail.
void PublicationPublish::encode(json::Writer& w) const {
  w.beginObject();
  w.key("publication_consent").boolean(PublicationConsent);
  w.key("rights_confirmed").boolean(RightsConfirmed);
  w.key("settings").value(Settings);
  w.endObject();
}

// ---------------------------------------------------------------------------
// Projects

errs::Result<api::DeveloperProjectCreated> ProjectsResource::Create(const http::Context& ctx,
                                                                    const api::DeveloperProjectCreate& body,
                                                                    std::string_view idempotencyKey,
                                                                    const std::vector<Option>& opts) const {
  // The key is copied into a string that params owns, and params sits outside the lambda so that
  // the pointer passed below stays valid for the whole call. No key is made up here: a caller
  // repeating a Create must pass the same key again.
  api::ProjectsCreateParams params{std::string(idempotencyKey)};
  return Do<api::DeveloperProjectCreated>([&] { return c->Raw.ProjectsCreate(ctx, &params, body, c->Editors(opts)); });
}

errs::Result<api::ProjectProjectsPage> ProjectsResource::Query(const http::Context& ctx,
                                                               const api::ProjectProjectsQuery& body,
                                                               const std::vector<Option>& opts) const {
  // No single project is addressed, so there is no identifier to parse and plain Do is enough.
  return Do<api::ProjectProjectsPage>([&] { return c->Raw.ProjectsQuery(ctx, body, c->Editors(opts)); });
}

errs::Result<api::DeveloperProjectDetail> ProjectsResource::Get(const http::Context& ctx, std::string_view projectID,
                                                                const std::vector<Option>& opts) const {
  return DoByID<api::DeveloperProjectDetail>(
      projectID, [&](const api::UUID& id) { return c->Raw.ProjectsGet(ctx, id, c->Editors(opts)); });
}

errs::Result<api::DeveloperProjectDetail> ProjectsResource::Update(const http::Context& ctx, std::string_view projectID,
                                                                   const ProjectUpdate& update,
                                                                   const std::vector<Option>& opts) const {
  // update is a free-form JSON value, not a generated model, hence the with-body operation.
  // Nothing here checks that it is an object; that is up to the caller.
  return sendJSONByID<api::DeveloperProjectDetail>(*c, ctx, projectID, update, &api::Client::ProjectsUpdateWithBody,
                                                   opts);
}

errs::Result<api::DeveloperProjectDetail> ProjectsResource::Archive(const http::Context& ctx,
                                                                    std::string_view projectID,
                                                                    const std::vector<Option>& opts) const {
  // Archive carries no body, so a malformed identifier is the one input refused ahead of the raw
  // call. Unarchive is built the same way and returns the same detail type.
  return DoByID<api::DeveloperProjectDetail>(
      projectID, [&](const api::UUID& id) { return c->Raw.ProjectsArchive(ctx, id, c->Editors(opts)); });
}

errs::Result<api::DeveloperProjectDetail> ProjectsResource::Unarchive(const http::Context& ctx,
                                                                      std::string_view projectID,
                                                                      const std::vector<Option>& opts) const {
  return DoByID<api::DeveloperProjectDetail>(
      projectID, [&](const api::UUID& id) { return c->Raw.ProjectsUnarchive(ctx, id, c->Editors(opts)); });
}

errs::Result<api::DeveloperProjectDeleted> ProjectsResource::Delete(const http::Context& ctx,
                                                                    std::string_view projectID,
                                                                    const api::ProjectsDeleteParams& params,
                                                                    const std::vector<Option>& opts) const {
  return DoByID<api::DeveloperProjectDeleted>(projectID, [&](const api::UUID& id) {
    // The raw call takes the parameters by pointer. It gets a local copy, which lives until the
    // call returns and keeps the caller's object out of its reach.
    api::ProjectsDeleteParams copy = params;
    return c->Raw.ProjectsDelete(ctx, id, &copy, c->Editors(opts));
  });
}

// ---------------------------------------------------------------------------
// Folders and asset placements

errs::Result<api::ProjectFolderPage> ProjectFoldersResource::Query(const http::Context& ctx, std::string_view projectID,
                                                                   const api::ProjectFolderQuery& body,
                                                                   const std::vector<Option>& opts) const {
  // Fetches one page per call; there is no auto-paging form here, so going on to a further page is
  // left to the caller, through body.
  return DoByID<api::ProjectFolderPage>(
      projectID, [&](const api::UUID& id) { return c->Raw.ProjectFoldersQuery(ctx, id, body, c->Editors(opts)); });
}

errs::Result<api::ProjectFolderActionResults> ProjectFoldersResource::Actions(const http::Context& ctx,
                                                                              std::string_view projectID,
                                                                              const api::ProjectFolderActions& body,
                                                                              const std::vector<Option>& opts) const {
  // Takes folder actions, whereas AssetsActions takes placement actions; both give back the same
  // result type, so the body type is what tells them apart.
  return DoByID<api::ProjectFolderActionResults>(
      projectID, [&](const api::UUID& id) { return c->Raw.ProjectFoldersActions(ctx, id, body, c->Editors(opts)); });
}

errs::Result<api::ProjectAssetPage> ProjectFoldersResource::AssetsQuery(const http::Context& ctx,
                                                                        std::string_view projectID,
                                                                        const api::ProjectAssetQuery& body,
                                                                        const std::vector<Option>& opts) const {
  return DoByID<api::ProjectAssetPage>(
      projectID, [&](const api::UUID& id) { return c->Raw.ProjectAssetsQuery(ctx, id, body, c->Editors(opts)); });
}

errs::Result<api::ProjectFolderActionResults> ProjectFoldersResource::AssetsActions(
    const http::Context& ctx, std::string_view projectID, const api::ProjectPlacementActions& body,
    const std::vector<Option>& opts) const {
  return DoByID<api::ProjectFolderActionResults>(projectID, [&](const api::UUID& id) {
    return c->Raw.ProjectFolderAssetsActions(ctx, id, body, c->Editors(opts));
  });
}

errs::Result<api::ProjectFolderActionResults> ProjectFoldersResource::Attach(const http::Context& ctx,
                                                                             std::string_view projectID,
                                                                             const api::AssetReference& source,
                                                                             std::string_view folderID,
                                                                             const std::vector<Option>& opts) const {
  // The folder goes into the body, not the path, so DoByID does not cover it and it is parsed
  // here. A folderID such as "abc" returns at the next line, before projectID is looked at.
  auto folder = ParseUUID(folderID);
  if (!folder) return errs::Fail(folder.error());
  api::ProjectPlacementAttach attach;
  // Dereferencing is valid only after the check above. The parsed UUID is stored, not the caller's
  // text.
  attach.FolderId = *folder;
  attach.Operation = "attach";
  attach.Source = source;
  api::ProjectPlacementActions_Actions_Item item;
  // The test runs the other way round from the one on folder: this call returns an error value
  // that is true on failure, while a Result is true on success.
  if (auto e = item.FromProjectPlacementAttach(attach)) return errs::Fail(e);
  api::ProjectPlacementActions body;
  // The endpoint takes a list of actions, so the single attach is wrapped in a list of one. item
  // has been moved from and must not be used afterwards.
  body.Actions = std::vector<api::ProjectPlacementActions_Actions_Item>{std::move(item)};
  // Going through AssetsActions leaves the parsing of projectID and the sending in one place, and
  // the results come back in its form.
  return AssetsActions(ctx, projectID, body, opts);
}

errs::Result<api::ProjectProjectsPage> ProjectFoldersResource::ProjectsQuery(const http::Context& ctx,
                                                                             const api::ProjectProjectsQuery& body,
                                                                             const std::vector<Option>& opts) const {
  // Written out again instead of calling ProjectsResource, since this class holds just the client.
  // A change to one of the two queries has to be made in the other as well.
  return Do<api::ProjectProjectsPage>([&] { return c->Raw.ProjectsQuery(ctx, body, c->Editors(opts)); });
}

// ---------------------------------------------------------------------------
// Publication

errs::Result<api::ProjectPublicationDetail> ProjectPublicationsResource::Get(const http::Context& ctx,
                                                                             std::string_view projectID,
                                                                             const std::vector<Option>& opts) const {
  return DoByID<api::ProjectPublicationDetail>(
      projectID, [&](const api::UUID& id) { return c->Raw.GetProjectPublication(ctx, id, c->Editors(opts)); });
}

errs::Result<api::ProjectPublicationDetail> ProjectPublicationsResource::Update(const http::Context& ctx,
                                                                                std::string_view projectID,
                                                                                const PublicationUpdate& body,
                                                                                const std::vector<Option>& opts) const {
  // The body is encoded in full, so a consent flag left at its default is sent as false, not as
  // unchanged.
  return sendJSONByID<api::ProjectPublicationDetail>(*c, ctx, projectID, body,
                                                     &api::Client::UpdateProjectPublicationWithBody, opts);
}

errs::Result<api::ProjectPublicationDetail> ProjectPublicationsResource::Preview(
    const http::Context& ctx, std::string_view projectID, const PublicationUpdate& body,
    const std::vector<Option>& opts) const {
  // Differs from Update only in the member pointer. Both pointers fit WithBodyOp, so the compiler
  // would not notice if they were swapped.
  return sendJSONByID<api::ProjectPublicationDetail>(*c, ctx, projectID, body,
                                                     &api::Client::PreviewProjectPublicationWithBody, opts);
}

errs::Result<api::ProjectPublicationDetail> ProjectPublicationsResource::Publish(
    const http::Context& ctx, std::string_view projectID, const PublicationPublish& body,
    const std::vector<Option>& opts) const {
  // PublicationPublish is a type of its own, so a PublicationUpdate without rights_confirmed
  // cannot be passed here by mistake.
  return sendJSONByID<api::ProjectPublicationDetail>(*c, ctx, projectID, body,
                                                     &api::Client::PublishProjectPublicationWithBody, opts);
}

errs::Result<api::ProjectPublicationDetail> ProjectPublicationsResource::ConfirmReview(
    const http::Context& ctx, std::string_view projectID, const api::PublicationReviewConfirm& body,
    const std::vector<Option>& opts) const {
  // The review bodies are generated models, so the raw client takes them directly and sendJSONByID
  // is not involved.
  return DoByID<api::ProjectPublicationDetail>(projectID, [&](const api::UUID& id) {
    return c->Raw.ConfirmProjectPublicationReview(ctx, id, body, c->Editors(opts));
  });
}

errs::Result<api::ProjectPublicationDetail> ProjectPublicationsResource::CancelReview(
    const http::Context& ctx, std::string_view projectID, const api::PublicationReviewCancel& body,
    const std::vector<Option>& opts) const {
  // Same route as ConfirmReview but with its own body type, so mixing up the two raw operations
  // would be caught when compiling.
  return DoByID<api::ProjectPublicationDetail>(projectID, [&](const api::UUID& id) {
    return c->Raw.CancelProjectPublicationReview(ctx, id, body, c->Editors(opts));
  });
}

errs::Result<api::ProjectPublicationDetail> ProjectPublicationsResource::Unpublish(
    const http::Context& ctx, std::string_view projectID, const api::PublicationUnpublish& body,
    const std::vector<Option>& opts) const {
  // body is a required argument, so a caller has to build one even for a plain unpublish; like the
  // other publication calls, this returns the publication's detail.
  return DoByID<api::ProjectPublicationDetail>(projectID, [&](const api::UUID& id) {
    return c->Raw.UnpublishProjectPublication(ctx, id, body, c->Editors(opts));
  });
}

}  // namespace velmora::sdk
