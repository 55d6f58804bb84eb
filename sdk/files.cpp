/*
 * Sends the two calls around a file upload, the request for a slot and the confirmation, through
 * the client's raw API. Each turns the per-call options into editors, then lets a shared helper
 * run the request and decode the reply.
 */
#include "sdk/files.hpp"

#include "sdk/client.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

errs::Result<api::FileUploadCreateResponse> FilesResource::CreateUpload(const http::Context& ctx,
                                                                        const api::FileUploadCreateRequest& body,
                                                                        const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  return Do<api::FileUploadCreateResponse>([&] { return c->Raw.DeveloperFilesCreate(ctx, body, editors); });
}

errs::Result<api::FileUploadConfirmResponse> FilesResource::Confirm(const http::Context& ctx, std::string_view fileID,
                                                                    const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  // The id is parsed before the callback runs, so malformed text never reaches the raw call.
  return DoByID<api::FileUploadConfirmResponse>(
      fileID, [&](const api::UUID& id) { return c->Raw.DeveloperFilesConfirm(ctx, id, editors); });
}

}  // namespace velmora::sdk
