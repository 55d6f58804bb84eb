#pragma once
#include <string_view>
#include <vector>

#include "internal/cel/ast.hpp"

namespace velmora::cel {

struct ParsedExpr {
  std::vector<Node> nodes;
  NodeId root = kNoNode;
};

// Text to syntax tree with the macros expanded. Fails on text longer than the
// code-point limit, invalid UTF-8, nesting deeper than the depth limit and
// every syntax error.
errs::Result<ParsedExpr> Parse(std::string_view text, const Limits& limits);

// "<input>:line:column: msg" for a byte offset of text (columns count code points).
errs::Err SyntaxError(std::string_view text, std::uint32_t pos, std::string_view msg);

}  // namespace velmora::cel
