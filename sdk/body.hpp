#pragma once
// The JSON body of generation and cost requests.
#include <map>
#include <optional>
#include <string>

#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"
#include "sdk/api/generated/models_common.hpp"

namespace velmora::sdk {

using ParamMap = std::map<std::string, json::Value>;

// {"params":…, "pricing":…, "meta":…, "folder_id":…}: params always (null when
// absent), pricing when present, meta when it holds anything, folder_id when
// not empty. A value JSON cannot carry (NaN, infinities) is an error.
errs::Result<std::string> GenerationBody(const std::optional<ParamMap>& params,
                                         const std::optional<api::Pricing>& pricing,
                                         const std::optional<api::GenerationMeta>& meta, const std::string& folderId);

}  // namespace velmora::sdk
