#pragma once
// Projects, their folder trees and asset placements, and their community
// publication. Every project or folder identifier must be a UUID; one that
// is not is refused before anything is sent, and the canonical lower-case
// form goes into the path.
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "internal/json/json.hpp"
#include "sdk/api/generated/models_project_folders_and_assets.hpp"
#include "sdk/api/generated/models_project_publication.hpp"
#include "sdk/api/generated/models_projects.hpp"
#include "sdk/api/generated/params.hpp"
#include "sdk/options.hpp"

namespace velmora::sdk {

class Velmora;

// The change set of one project: a JSON object sent as it is (keys in byte
// order); a null value is sent as JSON null.
using ProjectUpdate = json::Value;
// Publication settings: a JSON object sent as it is; null is sent as null.
using PublicationSettingsPatch = json::Value;

// The body of Update and Preview; every key is always written.
struct PublicationUpdate {
  bool PublicationConsent = false;    // "publication_consent"
  PublicationSettingsPatch Settings;  // "settings"

  void encode(json::Writer& w) const;
};

// The body of Publish; every key is always written.
struct PublicationPublish {
  bool PublicationConsent = false;    // "publication_consent"
  bool RightsConfirmed = false;       // "rights_confirmed"
  PublicationSettingsPatch Settings;  // "settings"

  void encode(json::Writer& w) const;
};

class ProjectsResource {
 public:
  explicit ProjectsResource(Velmora* client) : c(client) {}

  // The key is sent as the "Idempotency-Key" header, also when it is empty.
  errs::Result<api::DeveloperProjectCreated> Create(const http::Context& ctx, const api::DeveloperProjectCreate& body,
                                                    std::string_view idempotencyKey,
                                                    const std::vector<Option>& opts = {}) const;
  errs::Result<api::ProjectProjectsPage> Query(const http::Context& ctx, const api::ProjectProjectsQuery& body,
                                               const std::vector<Option>& opts = {}) const;
  errs::Result<api::DeveloperProjectDetail> Get(const http::Context& ctx, std::string_view projectID,
                                                const std::vector<Option>& opts = {}) const;
  errs::Result<api::DeveloperProjectDetail> Update(const http::Context& ctx, std::string_view projectID,
                                                   const ProjectUpdate& update,
                                                   const std::vector<Option>& opts = {}) const;
  errs::Result<api::DeveloperProjectDetail> Archive(const http::Context& ctx, std::string_view projectID,
                                                    const std::vector<Option>& opts = {}) const;
  errs::Result<api::DeveloperProjectDetail> Unarchive(const http::Context& ctx, std::string_view projectID,
                                                      const std::vector<Option>& opts = {}) const;
  // "confirmed" is always sent ("true" or "false"), "cascade" only when set.
  errs::Result<api::DeveloperProjectDeleted> Delete(const http::Context& ctx, std::string_view projectID,
                                                    const api::ProjectsDeleteParams& params,
                                                    const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

// The folder tree and asset placements of one project.
class ProjectFoldersResource {
 public:
  explicit ProjectFoldersResource(Velmora* client) : c(client) {}

  errs::Result<api::ProjectFolderPage> Query(const http::Context& ctx, std::string_view projectID,
                                             const api::ProjectFolderQuery& body,
                                             const std::vector<Option>& opts = {}) const;
  errs::Result<api::ProjectFolderActionResults> Actions(const http::Context& ctx, std::string_view projectID,
                                                        const api::ProjectFolderActions& body,
                                                        const std::vector<Option>& opts = {}) const;
  errs::Result<api::ProjectAssetPage> AssetsQuery(const http::Context& ctx, std::string_view projectID,
                                                  const api::ProjectAssetQuery& body,
                                                  const std::vector<Option>& opts = {}) const;
  errs::Result<api::ProjectFolderActionResults> AssetsActions(const http::Context& ctx, std::string_view projectID,
                                                              const api::ProjectPlacementActions& body,
                                                              const std::vector<Option>& opts = {}) const;
  // One "attach" placement of source into the folder, through AssetsActions.
  // The folder identifier is checked before the project identifier.
  errs::Result<api::ProjectFolderActionResults> Attach(const http::Context& ctx, std::string_view projectID,
                                                       const api::AssetReference& source, std::string_view folderID,
                                                       const std::vector<Option>& opts = {}) const;
  // The same request and result as Query of ProjectsResource.
  errs::Result<api::ProjectProjectsPage> ProjectsQuery(const http::Context& ctx, const api::ProjectProjectsQuery& body,
                                                       const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

// The community publication of one project.
class ProjectPublicationsResource {
 public:
  explicit ProjectPublicationsResource(Velmora* client) : c(client) {}

  errs::Result<api::ProjectPublicationDetail> Get(const http::Context& ctx, std::string_view projectID,
                                                  const std::vector<Option>& opts = {}) const;
  errs::Result<api::ProjectPublicationDetail> Update(const http::Context& ctx, std::string_view projectID,
                                                     const PublicationUpdate& body,
                                                     const std::vector<Option>& opts = {}) const;
  // The same body as Update, posted to the preview.
  errs::Result<api::ProjectPublicationDetail> Preview(const http::Context& ctx, std::string_view projectID,
                                                      const PublicationUpdate& body,
                                                      const std::vector<Option>& opts = {}) const;
  errs::Result<api::ProjectPublicationDetail> Publish(const http::Context& ctx, std::string_view projectID,
                                                      const PublicationPublish& body,
                                                      const std::vector<Option>& opts = {}) const;
  errs::Result<api::ProjectPublicationDetail> ConfirmReview(const http::Context& ctx, std::string_view projectID,
                                                            const api::PublicationReviewConfirm& body,
                                                            const std::vector<Option>& opts = {}) const;
  errs::Result<api::ProjectPublicationDetail> CancelReview(const http::Context& ctx, std::string_view projectID,
                                                           const api::PublicationReviewCancel& body,
                                                           const std::vector<Option>& opts = {}) const;
  // A DELETE with a JSON body.
  errs::Result<api::ProjectPublicationDetail> Unpublish(const http::Context& ctx, std::string_view projectID,
                                                        const api::PublicationUnpublish& body,
                                                        const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

}  // namespace velmora::sdk
