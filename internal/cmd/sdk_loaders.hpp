#pragma once
// How commands get the SDK client and the configuration of the invocation,
// and turn identifier arguments into the SDK's types.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/config/config.hpp"
#include "internal/errs/errs.hpp"
#include "sdk/api/generated/models_common.hpp"
#include "sdk/client.hpp"

namespace velmora::cmd {

struct SDKClient {
  config::Config cfg;
  std::shared_ptr<sdk::Velmora> client;
};

// Load, then NewSDK with the build's version; either failure unchanged.
errs::Result<SDKClient> loadSDKClient();
// The same, failing with missingWorkspaceSelectionError when no workspace is
// selected.
errs::Result<SDKClient> loadWorkspaceSDKClient();
// The same check for a configuration the caller already holds.
errs::Result<SDKClient> workspaceSDKClientFor(errs::Result<SDKClient> loaded);

// Kind 4 "No workspace selected." with the `workspace set` hint.
errs::Err missingWorkspaceSelectionError();

// Kind 4 "<label> must be a UUID." when text is not a UUID in one of the
// accepted forms.
errs::Result<sdk::api::UUID> sdkUUID(std::string_view text, std::string_view label);
// An empty type gives "media_input".
errs::Result<sdk::api::MediaInput> sdkMediaInput(std::string_view id, std::string_view type);
errs::Result<std::vector<sdk::api::MediaInput>> sdkMediaInputs(const std::vector<std::string>& ids,
                                                               std::string_view type);
std::optional<std::string> sdkUUIDPtrString(const std::optional<sdk::api::UUID>& id);

}  // namespace velmora::cmd
