#pragma once
// The compiled form shared by the parser, the checker and the evaluator.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/cel/cel.hpp"

namespace re2 {
class RE2;
}

namespace velmora::cel {

enum class NodeKind : std::uint8_t {
  Const,
  Ident,       // a name as written; the checker resolves it
  Var,         // declared variable, slot = index in the environment
  IterVar,     // comprehension variable, slot = nesting level
  Unresolved,  // undeclared name (unchecked programs): looked up when evaluated
  Select,      // args[0].name
  TestOnly,    // has(args[0].name)
  Index,       // args[0][args[1]]
  Call,        // fn(args...), receiver first for member calls
  List,
  Map,         // args: key, value, key, value...
  And,
  Or,
  Ternary,
  Comprehension,  // args: range, predicate or transform [, transform]
};

enum class Fn : std::uint8_t {
  Unknown,
  Not,
  Neg,
  Add,
  Sub,
  Mul,
  Div,
  Mod,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  In,
  Size,
  Contains,
  StartsWith,
  EndsWith,
  Matches,
  ToInt,
  ToUint,
  ToDouble,
  ToString,
  ToBytes,
  ToBool,
  Dyn,
  TypeOf,
};

enum class CompKind : std::uint8_t { All, Exists, ExistsOne, Map, MapFilter, Filter };

using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFF;

struct Node {
  NodeKind kind = NodeKind::Const;
  Fn fn = Fn::Unknown;
  CompKind comp = CompKind::All;
  bool member = false;      // receiver-style call
  bool leadingDot = false;  // ".name": the root scope only
  std::uint32_t pos = 0;    // byte offset in the text
  std::int32_t slot = -1;
  std::vector<NodeId> args;
  std::string name;  // identifier, field, function or iteration variable
  Value value;       // constants
  std::shared_ptr<const re2::RE2> regex;  // matches() with a constant pattern
};

struct ProgramData {
  std::vector<Node> nodes;
  NodeId root = kNoNode;
  std::vector<std::string> variables;  // declared names, by slot
  int maxIterDepth = 0;                // comprehension variables in scope at most
  std::uint64_t costLimit = 0;
  int interruptCheckFrequency = 0;
};

}  // namespace velmora::cel
