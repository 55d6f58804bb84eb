/*
 * Turns each method call into a call on the client's Raw member, run by one of three helpers: Do
 * where no website identifier is involved, DoByID for a request about one website, and DoList for
 * the list read item by item. The helper receives the call as a lambda and gives back an
 * errs::Result of the reply type named in its template argument. The lambdas capture the arguments
 * by reference, so a helper has to run them before the method returns. Nothing is remembered
 * between calls.
 */
#include "sdk/websites.hpp"

#include "sdk/client.hpp"
#include "sdk/listing.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

errs::Result<api::WebsiteCreateResponse> WebsitesResource::Create(const http::Context& ctx,
                                                                  const api::CreateWebsiteRequest& body,
                                                                  const std::vector<Option>& opts) const {
  // No website exists yet, so there is no identifier to check and Do is enough. The body goes to
  // Raw as the caller filled it; nothing in it is checked or completed here.
  return Do<api::WebsiteCreateResponse>([&] { return c->Raw.CreateWebsite(ctx, body, c->Editors(opts)); });
}

errs::Result<api::WebsiteListResponse> WebsitesResource::List(const http::Context& ctx,
                                                              const std::vector<Option>& opts) const {
  // Editors(opts) stands inside the lambda, so the options are converted only when the helper runs
  // it. The overload below converts them beforehand.
  return Do<api::WebsiteListResponse>([&] { return c->Raw.ListWebsites(ctx, c->Editors(opts)); });
}

errs::Result<ListReply<api::WebsiteListResponse>> WebsitesResource::List(const http::Context& ctx,
                                                                         ItemSink<api::WebsiteListItem>& items,
                                                                         const std::vector<Option>& opts) const {
  // The editors are built before DoList is entered and come back to the lambda as e. The lambda
  // has to pass on e, not convert opts again: an editor that DoList hands over reaches the request
  // only this way.
  return DoList<api::WebsiteListResponse>([&](const api::Editors& e) { return c->Raw.ListWebsites(ctx, e); },
                                          c->Editors(opts), "websites", items);
}

errs::Result<api::WebsiteCategoriesResponse> WebsitesResource::ListCategories(const http::Context& ctx,
                                                                              const std::vector<Option>& opts) const {
  // The categories do not belong to one website, so this goes through Do and cannot fail on an
  // identifier.
  return Do<api::WebsiteCategoriesResponse>([&] { return c->Raw.ListWebsiteCategories(ctx, c->Editors(opts)); });
}

errs::Result<api::WebsiteStatusResponse> WebsitesResource::Status(const http::Context& ctx, std::string_view websiteID,
                                                                  const std::vector<Option>& opts) const {
  // DoByID turns the text into the UUID that the lambda takes. With "site-1", which is not a UUID,
  // there is no id to call the lambda with: no editors are built, Raw is not called, and the
  // caller gets the error.
  return DoByID<api::WebsiteStatusResponse>(
      websiteID, [&](const api::UUID& id) { return c->Raw.GetWebsiteStatus(ctx, id, c->Editors(opts)); });
}

// Makes one call and returns its reply. It does not wait for the deployment or ask for the status
// afterwards; a caller that wants to follow it calls Status itself.
errs::Result<api::WebsiteDeployResponse> WebsitesResource::Deploy(const http::Context& ctx, std::string_view websiteID,
                                                                  const api::DeployWebsiteRequest& body,
                                                                  const std::vector<Option>& opts) const {
  return DoByID<api::WebsiteDeployResponse>(
      websiteID, [&](const api::UUID& id) { return c->Raw.DeployWebsite(ctx, id, body, c->Editors(opts)); });
}

errs::Result<api::WebsiteRenameResponse> WebsitesResource::Rename(const http::Context& ctx, std::string_view websiteID,
                                                                  const api::RenameWebsiteRequest& body,
                                                                  const std::vector<Option>& opts) const {
  // The identifier is dealt with before the body is used, so a call with both wrong reports the
  // identifier.
  return DoByID<api::WebsiteRenameResponse>(
      websiteID, [&](const api::UUID& id) { return c->Raw.RenameWebsite(ctx, id, body, c->Editors(opts)); });
}

errs::Result<api::WebsitePublishResponse> WebsitesResource::Publish(const http::Context& ctx,
                                                                    std::string_view websiteID,
                                                                    const api::PublishWebsiteRequest& body,
                                                                    const std::vector<Option>& opts) const {
  // Publish does not call Deploy, nor Deploy this method: a caller that needs both makes both
  // calls and chooses their order.
  return DoByID<api::WebsitePublishResponse>(
      websiteID, [&](const api::UUID& id) { return c->Raw.PublishWebsite(ctx, id, body, c->Editors(opts)); });
}

errs::Result<api::WebsiteContestParticipateResponse> WebsitesResource::ParticipateInContest(
    const http::Context& ctx, std::string_view websiteID, const api::WebsiteContestParticipateRequest& body,
    const std::vector<Option>& opts) const {
  // The template argument has to fit the reply of the Raw method called in the lambda, so change
  // the two together.
  return DoByID<api::WebsiteContestParticipateResponse>(websiteID, [&](const api::UUID& id) {
    return c->Raw.ParticipateWebsiteContest(ctx, id, body, c->Editors(opts));
  });
}

errs::Result<api::RepoAccessResponse> WebsitesResource::RepoAccess(const http::Context& ctx, std::string_view websiteID,
                                                                   const std::vector<Option>& opts) const {
  // Only the identifier and the editors are passed: what a caller can vary beyond the website has
  // to come through opts.
  return DoByID<api::RepoAccessResponse>(
      websiteID, [&](const api::UUID& id) { return c->Raw.WebsiteRepoAccess(ctx, id, c->Editors(opts)); });
}

errs::Result<api::WebsiteDbResult> WebsitesResource::Db(const http::Context& ctx, std::string_view websiteID,
                                                        const api::WebsiteDbRequest& body,
                                                        const std::vector<Option>& opts) const {
  // The body is passed on whole, without a look at its SQL text, so a refused statement shows up
  // in what the service answers and not as an error made here.
  return DoByID<api::WebsiteDbResult>(
      websiteID, [&](const api::UUID& id) { return c->Raw.WebsiteDb(ctx, id, body, c->Editors(opts)); });
}

errs::Result<api::WebsiteSecretsResponse> WebsitesResource::ListSecrets(const http::Context& ctx,
                                                                        std::string_view websiteID,
                                                                        const std::vector<Option>& opts) const {
  // SetSecret and DeleteSecret return this same reply type, so one piece of caller code can take
  // the result of all three.
  return DoByID<api::WebsiteSecretsResponse>(
      websiteID, [&](const api::UUID& id) { return c->Raw.ListWebsiteSecrets(ctx, id, c->Editors(opts)); });
}

errs::Result<api::WebsiteSecretsResponse> WebsitesResource::SetSecret(const http::Context& ctx,
                                                                      std::string_view websiteID,
                                                                      const api::WebsiteSecretSetRequest& body,
                                                                      const std::vector<Option>& opts) const {
  // No ListSecrets call comes first, so this method does not tell a new secret from one that is
  // already there.
  return DoByID<api::WebsiteSecretsResponse>(
      websiteID, [&](const api::UUID& id) { return c->Raw.SetWebsiteSecret(ctx, id, body, c->Editors(opts)); });
}

errs::Result<api::WebsiteSecretsResponse> WebsitesResource::DeleteSecret(const http::Context& ctx,
                                                                         std::string_view websiteID,
                                                                         std::string_view name,
                                                                         const std::vector<Option>& opts) const {
  // Only websiteID goes through the UUID check. The name is handed to Raw as it is, an empty one
  // too. It is a view, so its characters must stay alive until the method returns.
  return DoByID<api::WebsiteSecretsResponse>(
      websiteID, [&](const api::UUID& id) { return c->Raw.DeleteWebsiteSecret(ctx, id, name, c->Editors(opts)); });
}

errs::Result<api::WebsiteDeleteResponse> WebsitesResource::Delete(const http::Context& ctx, std::string_view websiteID,
                                                                  const std::vector<Option>& opts) const {
  // A valid identifier is all it takes: there is no confirmation step here. The resource caches
  // nothing, so there is no local entry to remove either.
  return DoByID<api::WebsiteDeleteResponse>(
      websiteID, [&](const api::UUID& id) { return c->Raw.DeleteWebsite(ctx, id, c->Editors(opts)); });
}

errs::Result<api::WebsiteVisibilityResponse> WebsitesResource::SetVisibility(const http::Context& ctx,
                                                                             std::string_view websiteID,
                                                                             const api::WebsiteVisibilityRequest& body,
                                                                             const std::vector<Option>& opts) const {
  // The current visibility is not read first; the body alone says what is asked for.
  return DoByID<api::WebsiteVisibilityResponse>(
      websiteID, [&](const api::UUID& id) { return c->Raw.SetWebsiteVisibility(ctx, id, body, c->Editors(opts)); });
}

errs::Result<api::WebsiteSharingResponse> WebsitesResource::Sharing(const http::Context& ctx,
                                                                    std::string_view websiteID,
                                                                    const api::WebsiteSharingRequest& body,
                                                                    const std::vector<Option>& opts) const {
  // Despite its short name this is not a getter: it takes a body and calls UpdateWebsiteSharing.
  return DoByID<api::WebsiteSharingResponse>(
      websiteID, [&](const api::UUID& id) { return c->Raw.UpdateWebsiteSharing(ctx, id, body, c->Editors(opts)); });
}

}  // namespace velmora::sdk
