#pragma once
// Generic project files: an upload slot and its confirmation. The bytes in
// between are the caller's to send.
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "sdk/api/generated/models_files.hpp"
#include "sdk/options.hpp"

namespace velmora::sdk {

class Velmora;

class FilesResource {
 public:
  explicit FilesResource(Velmora* client) : c(client) {}

  // POST /developer/v1alpha/files with the record as JSON.
  errs::Result<api::FileUploadCreateResponse> CreateUpload(const http::Context& ctx,
                                                           const api::FileUploadCreateRequest& body,
                                                           const std::vector<Option>& opts = {}) const;
  // fileID must be a UUID; otherwise nothing is sent.
  errs::Result<api::FileUploadConfirmResponse> Confirm(const http::Context& ctx, std::string_view fileID,
                                                       const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

}  // namespace velmora::sdk
