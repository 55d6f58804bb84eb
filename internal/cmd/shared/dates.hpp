#pragma once
// Service times as the list tables show them.
#include <string>

#include "sdk/api/datetime.hpp"

namespace velmora::cmd {

// "2024-05-01 13:07" in the time's own offset; "—" for the zero time.
std::string listedDate(const sdk::api::DateTime& t);

}  // namespace velmora::cmd
