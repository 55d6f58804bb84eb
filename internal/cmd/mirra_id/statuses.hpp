#pragma once
#include <array>
#include <string_view>

namespace velmora::cmd {

// Training statuses that end a wait on an identity reference.
inline constexpr std::array<std::string_view, 3> mirraTerminalStatuses{"completed", "showcase_completed", "failed"};

}  // namespace velmora::cmd
