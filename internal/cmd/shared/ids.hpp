#pragma once
// Identifier arguments turned into the SDK's types.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "sdk/api/generated/models_common.hpp"

namespace velmora::cmd {

// Kind 4 "<label> must be a UUID." when text is not a UUID in one of the
// accepted forms.
errs::Result<sdk::api::UUID> sdkUUID(std::string_view text, std::string_view label);
// An empty type gives "media_input".
errs::Result<sdk::api::MediaInput> sdkMediaInput(std::string_view id, std::string_view type);
errs::Result<std::vector<sdk::api::MediaInput>> sdkMediaInputs(const std::vector<std::string>& ids,
                                                               std::string_view type);
std::optional<std::string> sdkUUIDPtrString(const std::optional<sdk::api::UUID>& id);

}  // namespace velmora::cmd
