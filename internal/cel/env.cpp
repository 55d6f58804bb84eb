// Environment, compilation (parse, name and function resolution, the
// comprehension nesting limit) and the program entry point.
#include <re2/re2.h>

#include <string>

#include "internal/cel/ast.hpp"
#include "internal/cel/eval.hpp"
#include "internal/cel/parser.hpp"

namespace velmora::cel {

namespace {

// One callable name with the operand counts of its two forms. The function is picked by name and
// count alone; operand types are looked at during evaluation.
struct FnSpec {
  std::string_view name;
  Fn fn;
  int globalArity;  // -1: no global form
  int memberArity;  // arguments after the receiver; -1: no member form
};

constexpr FnSpec kFunctions[] = {
    {"size", Fn::Size, 1, 0},
    {"contains", Fn::Contains, -1, 1},
    {"startsWith", Fn::StartsWith, -1, 1},
    {"endsWith", Fn::EndsWith, -1, 1},
    {"matches", Fn::Matches, 2, 1},
    {"int", Fn::ToInt, 1, -1},
    {"uint", Fn::ToUint, 1, -1},
    {"double", Fn::ToDouble, 1, -1},
    {"string", Fn::ToString, 1, -1},
    {"bytes", Fn::ToBytes, 1, -1},
    {"bool", Fn::ToBool, 1, -1},
    {"dyn", Fn::Dyn, 1, -1},
    {"type", Fn::TypeOf, 1, -1},
};

// A type name that can be used as a plain value, as in type(1) == int.
struct TypeIdent {
  std::string_view name;
  Kind kind;
};

constexpr TypeIdent kTypeIdents[] = {
    {"null_type", Kind::Null}, {"bool", Kind::Bool},     {"int", Kind::Int},   {"uint", Kind::Uint},
    {"double", Kind::Double},  {"string", Kind::String}, {"bytes", Kind::Bytes}, {"list", Kind::List},
    {"map", Kind::Map},        {"type", Kind::Type},
};

// Accepts ASCII letters, digits and underscores, with no digit first. An empty name is refused.
bool isIdentifier(std::string_view s) {
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    if (!alpha && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Resolves names and functions in place and enforces the comprehension
// nesting limit. Recursion follows the tree, whose depth the parser bounds.
class Checker {
 public:
  // Keeps references to the program and the limits and a view of the text, so all three must
  // outlive the checker.
  Checker(std::string_view text, ProgramData& prog, const Limits& limits, bool check)
      : text_(text), prog_(prog), limits_(limits), check_(check) {}

  errs::Err run() {
    visit(prog_.root, 0);
    return err_;
  }

 private:
  // Keeps the first error; visit then returns at once for the nodes that remain.
  void fail(std::uint32_t pos, std::string msg) {
    if (!err_) err_ = SyntaxError(text_, pos, msg);
  }

  void visit(NodeId id, int nesting) {
    if (err_ || id == kNoNode) return;
    // This reference stays valid across the recursion because the checker changes nodes in place
    // and never adds any.
    Node& n = prog_.nodes[id];
    switch (n.kind) {
      case NodeKind::Ident:
        resolveIdent(n);
        return;
      case NodeKind::Call:
        if (n.fn == Fn::Unknown) resolveCall(n);
        for (NodeId a : n.args) visit(a, nesting);
        // Must follow resolveCall, which sets fn. Both forms of matches have exactly two args by
        // then, with the pattern second.
        if (n.fn == Fn::Matches) precompile(n);
        return;
      case NodeKind::Comprehension: {
        const Node& range = prog_.nodes[n.args[0]];
        // A comprehension over an empty list literal does no work: not counted.
        bool emptyRange = range.kind == NodeKind::List && range.args.empty();
        // The level is passed to the range as well as the body, so chained macros count like
        // nested ones: with a limit of 8, nine .map calls in a row reach level 9 and fail.
        int level = nesting + (emptyRange ? 0 : 1);
        if (level > limits_.maxComprehensionNesting) {
          fail(n.pos, "comprehension exceeds nesting limit");
          return;
        }
        // The range is resolved before the variable enters the scope. In x.all(x, x > 0) the first
        // x is therefore the declared variable and the last one the element.
        visit(n.args[0], level);
        // The slot is the current scope depth, so macros side by side share a slot while nested
        // ones get different ones. maxIterDepth records the deepest scope, and the evaluator sizes
        // its slot array from it.
        n.slot = static_cast<std::int32_t>(scope_.size());
        scope_.push_back(n.name);
        if (static_cast<int>(scope_.size()) > prog_.maxIterDepth) prog_.maxIterDepth = static_cast<int>(scope_.size());
        for (std::size_t i = 1; i < n.args.size(); ++i) visit(n.args[i], level);
        scope_.pop_back();
        return;
      }
      default:
        for (NodeId a : n.args) visit(a, nesting);
        return;
    }
  }

  void resolveIdent(Node& n) {
    if (!n.leadingDot) {
      // Searches from the innermost macro outward, so an inner variable hides an outer one of the
      // same name. A leading dot skips these names altogether.
      for (std::size_t i = scope_.size(); i-- > 0;) {
        if (scope_[i] == n.name) {
          n.kind = NodeKind::IterVar;
          n.slot = static_cast<std::int32_t>(i);
          return;
        }
      }
    }
    // Declared variables come before type names, so a variable called int hides the type.
    for (std::size_t i = 0; i < prog_.variables.size(); ++i) {
      if (prog_.variables[i] == n.name) {
        n.kind = NodeKind::Var;
        n.slot = static_cast<std::int32_t>(i);
        return;
      }
    }
    for (const auto& t : kTypeIdents) {
      if (t.name == n.name) {
        n.kind = NodeKind::Const;
        n.value = Value::Type(t.kind);
        return;
      }
    }
    if (check_) {
      fail(n.pos, "undeclared reference to '" + n.name + "' (in container '')");
      return;
    }
    n.kind = NodeKind::Unresolved;
  }

  void resolveCall(Node& n) {
    // A member call holds its receiver in args[0], which is not counted: x.size() has arity 0 and
    // size(x) has arity 1.
    int arity = static_cast<int>(n.args.size()) - (n.member ? 1 : 0);
    bool known = false;
    for (const auto& f : kFunctions) {
      if (f.name != n.name) continue;
      known = true;
      if ((n.member ? f.memberArity : f.globalArity) == arity) {
        n.fn = f.fn;
        return;
      }
    }
    if (!check_) return;  // fails when evaluated
    if (known) {
      fail(n.pos, "found no matching overload for '" + n.name + "'");
    } else {
      fail(n.pos, "undeclared reference to '" + n.name + "' (in container '')");
    }
  }

  // A constant pattern is compiled once with the program; a bad one is left
  // for the evaluation to report, as a pattern computed at run time would be.
  void precompile(Node& n) {
    const Node& pattern = prog_.nodes[n.args[1]];
    if (pattern.kind != NodeKind::Const || pattern.value.kind() != Kind::String) return;
    auto re = CompileRegex(pattern.value.str());
    // When compiling fails, regex stays null and the evaluator tries the pattern again and reports
    // it.
    if (re) n.regex = std::move(re);
  }

  std::string_view text_;
  ProgramData& prog_;
  const Limits& limits_;
  bool check_;
  std::vector<std::string> scope_;
  errs::Err err_;
};

}  // namespace

errs::Result<std::shared_ptr<const Env>> Env::New(EnvOptions opts) {
  for (std::size_t i = 0; i < opts.variables.size(); ++i) {
    const std::string& name = opts.variables[i];
    if (!isIdentifier(name)) return errs::Fail(errs::Plain("invalid variable name: " + name));
    // Duplicates are refused because name lookup stops at the first match, so a second variable of
    // the same name could never be reached.
    for (std::size_t j = 0; j < i; ++j) {
      if (opts.variables[j] == name) return errs::Fail(errs::Plain("overlapping identifier for name '" + name + "'"));
    }
  }
  return std::shared_ptr<const Env>(new Env(std::move(opts)));
}

errs::Result<std::shared_ptr<const Program>> Env::Compile(std::string_view text, const CompileOptions& opts) const {
  auto parsed = Parse(text, opts_.limits);
  if (!parsed) return errs::Fail(parsed.error());
  auto prog = std::make_shared<ProgramData>();
  prog->nodes = std::move(parsed->nodes);
  prog->root = parsed->root;
  // Copied, so the program can outlive this environment. Slots assigned by the checker are indexes
  // into this list, and its order must not change afterwards.
  prog->variables = opts_.variables;
  prog->costLimit = opts.costLimit;
  prog->interruptCheckFrequency = opts.interruptCheckFrequency;
  // The checker rewrites the nodes in place, so it has to finish before the program is wrapped as
  // const.
  if (auto err = Checker(text, *prog, opts_.limits, opts.check).run()) return errs::Fail(err);
  return std::make_shared<const Program>(std::move(prog));
}

}  // namespace velmora::cel
