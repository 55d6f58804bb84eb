#pragma once
// Mirra identities: the people and characters that generations can keep
// consistent across images and videos.
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "sdk/api/generated/models_mirra_characters.hpp"
#include "sdk/api/generated/params.hpp"
#include "sdk/listing.hpp"
#include "sdk/options.hpp"
#include "sdk/paging.hpp"

namespace velmora::sdk {

class Velmora;

class MirrasResource {
 public:
  explicit MirrasResource(Velmora* client) : c(client) {}

  // A null params pointer sends no query parameters.
  errs::Result<api::MirraList> List(const http::Context& ctx, const api::ListMirrasParams* params,
                                    const std::vector<Option>& opts = {}) const;
  // The same reply read item by item into items (sdk/listing.hpp).
  errs::Result<ListReply<api::MirraList>> List(const http::Context& ctx, ItemSink<api::MirraDetail>& items,
                                               const api::ListMirrasParams* params,
                                               const std::vector<Option>& opts = {}) const;
  // Every Mirra, page by page; the pager must not outlive the client.
  AutoPager<api::MirraDetail> ListAutoPaging(const http::Context& ctx, const api::ListMirrasParams* params,
                                             const std::vector<Option>& opts = {}) const;
  // Sends no idempotency key of its own.
  errs::Result<api::Mirra> Create(const http::Context& ctx, const api::CreateMirraRequest& body,
                                  const std::vector<Option>& opts = {}) const;
  // mirraID must be a UUID; otherwise nothing is sent.
  errs::Result<api::MirraDetail> Get(const http::Context& ctx, std::string_view mirraID,
                                     const std::vector<Option>& opts = {}) const;
  // An empty 2xx reply reads as {"success": false}.
  errs::Result<api::DeleteMirraResult> Delete(const http::Context& ctx, std::string_view mirraID,
                                              const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

}  // namespace velmora::sdk
