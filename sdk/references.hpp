#pragma once
// Reference elements (characters, objects, voices, ...) of the workspace.
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "sdk/api/generated/models_reference_elements.hpp"
#include "sdk/api/generated/params.hpp"
#include "sdk/listing.hpp"
#include "sdk/options.hpp"
#include "sdk/paging.hpp"

namespace velmora::sdk {

class Velmora;

class ReferencesResource {
 public:
  explicit ReferencesResource(Velmora* client) : c(client) {}

  // A null params pointer sends no query parameters.
  errs::Result<api::ReferenceElementList> List(const http::Context& ctx, const api::ListReferenceElementsParams* params,
                                               const std::vector<Option>& opts = {}) const;
  // The same reply read item by item into items (sdk/listing.hpp).
  errs::Result<ListReply<api::ReferenceElementList>> List(const http::Context& ctx,
                                                          ItemSink<api::ReferenceElement>& items,
                                                          const api::ListReferenceElementsParams* params,
                                                          const std::vector<Option>& opts = {}) const;
  // Every element, page by page ("total" is not consulted); the pager must
  // not outlive the client.
  AutoPager<api::ReferenceElement> ListAutoPaging(const http::Context& ctx,
                                                  const api::ListReferenceElementsParams* params,
                                                  const std::vector<Option>& opts = {}) const;
  // Sends no idempotency key of its own.
  errs::Result<api::ReferenceElement> Create(const http::Context& ctx, const api::CreateReferenceElementRequest& body,
                                             const std::vector<Option>& opts = {}) const;
  // elementID must be a UUID; otherwise nothing is sent.
  errs::Result<api::ReferenceElementDetail> Get(const http::Context& ctx, std::string_view elementID,
                                                const std::vector<Option>& opts = {}) const;
  errs::Result<api::ReferenceElement> Update(const http::Context& ctx, std::string_view elementID,
                                             const api::UpdateReferenceElementRequest& body,
                                             const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

}  // namespace velmora::sdk
