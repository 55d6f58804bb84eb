#pragma once
// The update check that runs after a successful command.
#include <string_view>

namespace velmora::update {

// buildVersion is the build setting as it is (empty for a development build).
void MaybePrompt(std::string_view apiURL, std::string_view buildVersion, bool jsonOutput);

}  // namespace velmora::update
