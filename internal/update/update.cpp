#include "internal/update/update.hpp"

// The update check is not built yet.
namespace velmora::update {

void MaybePrompt(std::string_view, std::string_view, bool) {}

}  // namespace velmora::update
