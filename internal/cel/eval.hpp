#pragma once
#include <memory>
#include <string_view>

#include "internal/cel/ast.hpp"

namespace velmora::cel {

// RE2 with errors kept quiet; null when the pattern does not compile.
std::shared_ptr<const re2::RE2> CompileRegex(std::string_view pattern);

}  // namespace velmora::cel
