/*
 * Declares a thin handle through which a caller works with websites on a Velmora client. The
 * handle holds one pointer, so copies are cheap and act on the same client, and its methods are
 * const because nothing in the handle itself changes. A call takes the context first, then what
 * the request needs, and the options for that call last. It returns either the reply or an error
 * in an errs::Result, which the caller tests before using the value.
 */
#pragma once
// Hosted websites: creation, status, deployment, publication, repository
// access, read-only database requests, secrets, visibility and sharing.
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "sdk/api/generated/models_websites.hpp"
#include "sdk/listing.hpp"
#include "sdk/options.hpp"

namespace velmora::sdk {

// The declaration is enough here because only a pointer is stored; code that reaches through the
// pointer needs sdk/client.hpp.
class Velmora;

// Every method with a website identifier refuses one that is not a UUID
// before anything is sent.
class WebsitesResource {
 public:
  // The pointer is stored without a check. It must not be null when a method is called, and the
  // client must outlive this object and its copies. Being explicit, the constructor keeps a bare
  // Velmora* from turning into a resource unnoticed.
  explicit WebsitesResource(Velmora* client) : c(client) {}

  // The default for opts is a temporary that lives until the end of the caller's full expression,
  // so it outlasts the request made with it.
  errs::Result<api::WebsiteCreateResponse> Create(const http::Context& ctx, const api::CreateWebsiteRequest& body,
                                                  const std::vector<Option>& opts = {}) const;
  // List(ctx) and List(ctx, {}) both choose this overload: the other one needs a named ItemSink,
  // since a non-const reference does not bind to a temporary.
  errs::Result<api::WebsiteListResponse> List(const http::Context& ctx, const std::vector<Option>& opts = {}) const;
  // The same reply read item by item into items (sdk/listing.hpp).
  errs::Result<ListReply<api::WebsiteListResponse>> List(const http::Context& ctx,
                                                         ItemSink<api::WebsiteListItem>& items,
                                                         const std::vector<Option>& opts = {}) const;
  errs::Result<api::WebsiteCategoriesResponse> ListCategories(const http::Context& ctx,
                                                              const std::vector<Option>& opts = {}) const;
  // The identifier is a view, so a std::string or a literal can be passed without a copy. It has
  // to stay valid only for the length of the call.
  errs::Result<api::WebsiteStatusResponse> Status(const http::Context& ctx, std::string_view websiteID,
                                                  const std::vector<Option>& opts = {}) const;
  errs::Result<api::WebsiteDeployResponse> Deploy(const http::Context& ctx, std::string_view websiteID,
                                                  const api::DeployWebsiteRequest& body,
                                                  const std::vector<Option>& opts = {}) const;
  errs::Result<api::WebsiteRenameResponse> Rename(const http::Context& ctx, std::string_view websiteID,
                                                  const api::RenameWebsiteRequest& body,
                                                  const std::vector<Option>& opts = {}) const;
  errs::Result<api::WebsitePublishResponse> Publish(const http::Context& ctx, std::string_view websiteID,
                                                    const api::PublishWebsiteRequest& body,
                                                    const std::vector<Option>& opts = {}) const;
  errs::Result<api::WebsiteContestParticipateResponse> ParticipateInContest(
      const http::Context& ctx, std::string_view websiteID, const api::WebsiteContestParticipateRequest& body,
      const std::vector<Option>& opts = {}) const;
  // A POST without a body.
  errs::Result<api::RepoAccessResponse> RepoAccess(const http::Context& ctx, std::string_view websiteID,
                                                   const std::vector<Option>& opts = {}) const;
  // The request (SQL text included) is the service's to run or refuse.
  errs::Result<api::WebsiteDbResult> Db(const http::Context& ctx, std::string_view websiteID,
                                        const api::WebsiteDbRequest& body, const std::vector<Option>& opts = {}) const;
  // Returns the same type as SetSecret and DeleteSecret. After a deletion the reply already tells
  // what is left, so no further ListSecrets is needed.
  errs::Result<api::WebsiteSecretsResponse> ListSecrets(const http::Context& ctx, std::string_view websiteID,
                                                        const std::vector<Option>& opts = {}) const;
  errs::Result<api::WebsiteSecretsResponse> SetSecret(const http::Context& ctx, std::string_view websiteID,
                                                      const api::WebsiteSecretSetRequest& body,
                                                      const std::vector<Option>& opts = {}) const;
  // The name is free text, sent escaped as one path segment; the reply holds
  // the site's remaining secrets.
  errs::Result<api::WebsiteSecretsResponse> DeleteSecret(const http::Context& ctx, std::string_view websiteID,
                                                         std::string_view name,
                                                         const std::vector<Option>& opts = {}) const;
  errs::Result<api::WebsiteDeleteResponse> Delete(const http::Context& ctx, std::string_view websiteID,
                                                  const std::vector<Option>& opts = {}) const;
  errs::Result<api::WebsiteVisibilityResponse> SetVisibility(const http::Context& ctx, std::string_view websiteID,
                                                             const api::WebsiteVisibilityRequest& body,
                                                             const std::vector<Option>& opts = {}) const;
  errs::Result<api::WebsiteSharingResponse> Sharing(const http::Context& ctx, std::string_view websiteID,
                                                    const api::WebsiteSharingRequest& body,
                                                    const std::vector<Option>& opts = {}) const;

 private:
  // Not owned: a resource copied out of the client does not keep it alive, unlike a JobWatch. In a
  // const method the pointer is const but the client behind it is not, so const here is no promise
  // that the client stays unchanged.
  Velmora* c;
};

}  // namespace velmora::sdk
