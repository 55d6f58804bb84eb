#pragma once
// Helpers shared by schema resolution and the CEL rules.
#include <string>
#include <string_view>

namespace velmora::schema {

// Surrounding white space removed, Unicode spaces included (U+0085, U+00A0,
// U+2000-U+200A, U+3000 and the rest), as the service's tooling trims.
std::string_view TrimSpace(std::string_view s);

}  // namespace velmora::schema
