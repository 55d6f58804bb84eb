/*
 * Turns CEL expression text into a flat vector of nodes that name their children by index. Parse
 * first checks the encoding and the size, then the lexer produces the whole token list, and a
 * recursive descent parser walks that list, with one method per precedence level from the ternary
 * down to literals. Lexer and parser each keep the first error they meet and unwind by returning
 * false or kNoNode, so an id may be used only after the error has been checked. Nesting is counted
 * against a limit while parsing, which bounds both the recursion and the depth of left-leaning
 * chains.
 */
#include "internal/cel/parser.hpp"

#include <cstdint>
#include <limits>
#include <string>

#include "internal/gotext/gotext.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::cel {

errs::Err SyntaxError(std::string_view text, std::uint32_t pos, std::string_view msg) {
  std::size_t line = 1, col = 1;
  for (std::size_t i = 0; i < pos && i < text.size();) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
      ++i;
      continue;
    }
    i += text::DecodeRune(text, i).width;
    ++col;
  }
  return errs::Plain("<input>:" + std::to_string(line) + ":" + std::to_string(col) + ": " + std::string(msg));
}

namespace {

// ---------------------------------------------------------------------------
// Lexer.

enum class Tok : std::uint8_t {
  End,
  Ident,
  Int,     // magnitude in u
  Uint,
  Double,
  String,  // decoded text in str
  Bytes,
  True,
  False,
  Null,
  In,
  LParen,
  RParen,
  LBracket,
  RBracket,
  LBrace,
  RBrace,
  Dot,
  Comma,
  Colon,
  Question,
  Plus,
  Minus,
  Star,
  Slash,
  Percent,
  Bang,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  AndAnd,
  OrOr,
};

// One lexeme. pos is a byte offset and text a view of the exact source spelling, so the source
// must outlive the token; str owns the decoded content of a literal. The default kind is End,
// which is what the lexer pushes at the end of input.
struct Token {
  Tok kind = Tok::End;
  std::uint32_t pos = 0;
  std::string_view text;
  std::string str;
  std::uint64_t u = 0;
  double d = 0;
};

bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexVal(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Checked for a name that starts a primary expression, not for one after a dot, so x.package is a
// valid selection while a bare package is an error. The words true, false, null and in have token
// kinds of their own and need no entry here.
bool isReserved(std::string_view s) {
  static constexpr std::string_view kReserved[] = {"as",     "break",   "const",     "continue", "else",
                                                    "for",    "function", "if",       "import",   "let",
                                                    "loop",   "package", "namespace", "return",   "var",
                                                    "void",   "while"};
  for (auto r : kReserved) {
    if (s == r) return true;
  }
  return false;
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  // The list always closes with an End token, so it is never empty; Parser::peek relies on that
  // when it falls back to the last element.
  errs::Result<std::vector<Token>> run() {
    std::vector<Token> out;
    while (true) {
      skipSpace();
      if (err_) return errs::Fail(err_);
      Token t;
      t.pos = static_cast<std::uint32_t>(i_);
      if (i_ >= s_.size()) {
        out.push_back(std::move(t));
        return out;
      }
      if (!next(t)) return errs::Fail(err_);
      // Set after next() has moved i_, so the view covers the full spelling, including string
      // prefixes, quotes and a u suffix.
      t.text = s_.substr(t.pos, i_ - t.pos);
      out.push_back(std::move(t));
    }
  }

 private:
  // Returns false so that callers can write "return fail(...)"; a later error never replaces the
  // first.
  bool fail(std::size_t pos, std::string_view msg) {
    if (!err_) err_ = SyntaxError(s_, static_cast<std::uint32_t>(pos), msg);
    return false;
  }

  // A // comment runs up to the newline, which the next round of the loop takes as white space. A
  // single slash is left for next() as division.
  void skipSpace() {
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else {
        return;
      }
    }
  }

  // Needs i_ to be inside the text. Numbers are tried before operators so that .5 is one double,
  // while a dot with no digit after it becomes Dot.
  bool next(Token& t) {
    char c = s_[i_];
    if (isDigit(c) || (c == '.' && i_ + 1 < s_.size() && isDigit(s_[i_ + 1]))) return number(t);
    if (isIdentStart(c)) return identOrString(t);
    if (c == '"' || c == '\'') return stringLit(t, false, false);
    auto two = [&](char second) { return i_ + 1 < s_.size() && s_[i_ + 1] == second; };
    auto op = [&](Tok k, std::size_t n) {
      t.kind = k;
      i_ += n;
      return true;
    };
    switch (c) {
      case '(': return op(Tok::LParen, 1);
      case ')': return op(Tok::RParen, 1);
      case '[': return op(Tok::LBracket, 1);
      case ']': return op(Tok::RBracket, 1);
      case '{': return op(Tok::LBrace, 1);
      case '}': return op(Tok::RBrace, 1);
      case '.': return op(Tok::Dot, 1);
      case ',': return op(Tok::Comma, 1);
      case ':': return op(Tok::Colon, 1);
      case '?': return op(Tok::Question, 1);
      case '+': return op(Tok::Plus, 1);
      case '-': return op(Tok::Minus, 1);
      case '*': return op(Tok::Star, 1);
      case '/': return op(Tok::Slash, 1);
      case '%': return op(Tok::Percent, 1);
      case '!': return two('=') ? op(Tok::Ne, 2) : op(Tok::Bang, 1);
      case '=':
        // A single = is no operator; like a lone & or |, it leaves the switch and ends in the
        // recognition error below.
        if (two('=')) return op(Tok::Eq, 2);
        break;
      case '<': return two('=') ? op(Tok::Le, 2) : op(Tok::Lt, 1);
      case '>': return two('=') ? op(Tok::Ge, 2) : op(Tok::Gt, 1);
      case '&':
        if (two('&')) return op(Tok::AndAnd, 2);
        break;
      case '|':
        if (two('|')) return op(Tok::OrOr, 2);
        break;
      default:
        break;
    }
    return fail(i_, "token recognition error");
  }

  bool number(Token& t) {
    std::size_t start = i_;
    // At least one hex digit must follow the x. Otherwise 0x is read as the integer 0 followed by
    // the name x.
    if (s_[i_] == '0' && i_ + 1 < s_.size() && (s_[i_ + 1] == 'x' || s_[i_ + 1] == 'X') && i_ + 2 < s_.size() &&
        isHex(s_[i_ + 2])) {
      i_ += 2;
      std::uint64_t v = 0;
      bool overflow = false;
      while (i_ < s_.size() && isHex(s_[i_])) {
        // Tested before the shift: a value above max >> 4 has bits set in its top four, and the
        // shift would drop them. Sixteen F digits still pass, since fifteen of them give exactly
        // max >> 4; leading zeros cost nothing.
        if (v > (std::numeric_limits<std::uint64_t>::max() >> 4)) overflow = true;
        v = (v << 4) | static_cast<std::uint64_t>(hexVal(s_[i_]));
        ++i_;
      }
      if (overflow) return fail(start, "invalid int literal");
      t.u = v;
      t.kind = Tok::Int;
      if (i_ < s_.size() && (s_[i_] == 'u' || s_[i_] == 'U')) {
        ++i_;
        t.kind = Tok::Uint;
      }
      return true;
    }
    while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    bool isFloat = false;
    // The dot belongs to the number only when a digit follows, so 1.size() is read as 1, a dot and
    // a name.
    if (i_ + 1 < s_.size() && s_[i_] == '.' && isDigit(s_[i_ + 1])) {
      isFloat = true;
      ++i_;
      while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      // Looks ahead with j and moves i_ only once a digit is found, so 1e+ stays the integer 1
      // followed by e and +.
      std::size_t j = i_ + 1;
      if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
      if (j < s_.size() && isDigit(s_[j])) {
        isFloat = true;
        i_ = j;
        while (i_ < s_.size() && isDigit(s_[i_])) ++i_;
      }
    }
    std::string_view txt = s_.substr(start, i_ - start);
    if (isFloat) {
      gotext::ParsedFloat f = gotext::ParseFloat(txt);
      if (f.err != gotext::NumError::None) return fail(start, "invalid double literal");
      t.kind = Tok::Double;
      t.d = f.value;
      return true;
    }
    // Only the magnitude is checked here, against 64 unsigned bits. Whether it fits a signed
    // integer depends on a preceding minus, which Parser::primary knows about.
    gotext::ParsedUint u = gotext::ParseUint(txt);
    if (u.err != gotext::NumError::None) return fail(start, "invalid int literal");
    t.u = u.value;
    t.kind = Tok::Int;
    if (i_ < s_.size() && (s_[i_] == 'u' || s_[i_] == 'U')) {
      ++i_;
      t.kind = Tok::Uint;
    }
    return true;
  }

  // Reads a name first, then decides whether it was really a string prefix, a keyword or an
  // identifier.
  bool identOrString(Token& t) {
    std::size_t start = i_;
    while (i_ < s_.size() && (isIdentStart(s_[i_]) || isDigit(s_[i_]))) ++i_;
    std::string_view id = s_.substr(start, i_ - start);
    if (i_ < s_.size() && (s_[i_] == '"' || s_[i_] == '\'') && id.size() <= 2) {
      bool raw = false, bytes = false, ok = true;
      // Accepts r and b at most once each, in either case and order: rb and BR are prefixes, rr is
      // not and stays an identifier followed by a separate string.
      for (char c : id) {
        if ((c == 'r' || c == 'R') && !raw) {
          raw = true;
        } else if ((c == 'b' || c == 'B') && !bytes) {
          bytes = true;
        } else {
          ok = false;
        }
      }
      if (ok) return stringLit(t, raw, bytes);
    }
    if (id == "true") {
      t.kind = Tok::True;
    } else if (id == "false") {
      t.kind = Tok::False;
    } else if (id == "null") {
      t.kind = Tok::Null;
    } else if (id == "in") {
      t.kind = Tok::In;
    } else {
      t.kind = Tok::Ident;
    }
    return true;
  }

  // Expects i_ on the opening quote, past any prefix, so an unterminated literal is reported at
  // the quote. On success i_ stands just after the closing quote.
  bool stringLit(Token& t, bool raw, bool bytes) {
    std::size_t start = i_;
    char q = s_[i_];
    // Three equal quotes open a triple-quoted literal; with just two, the second closes an empty
    // string at once.
    bool triple = i_ + 2 < s_.size() && s_[i_ + 1] == q && s_[i_ + 2] == q;
    i_ += triple ? 3 : 1;
    std::string out;
    while (true) {
      if (i_ >= s_.size()) return fail(start, "unterminated string literal");
      char c = s_[i_];
      if (triple) {
        // The first three quotes in a row end the literal, so content that ends in the same quote
        // character must escape it.
        if (c == q && i_ + 2 < s_.size() && s_[i_ + 1] == q && s_[i_ + 2] == q) {
          i_ += 3;
          break;
        }
      } else {
        if (c == q) {
          ++i_;
          break;
        }
        // Applies to raw literals too; a line break in the source is accepted only between triple
        // quotes.
        if (c == '\n' || c == '\r') return fail(start, "unterminated string literal");
      }
      // In a raw literal the backslash is an ordinary character and does not protect a quote:
      // r"a\" is complete and holds a and a backslash.
      if (c == '\\' && !raw) {
        if (!escape(out, bytes)) return false;
        continue;
      }
      out += c;
      ++i_;
    }
    t.kind = bytes ? Tok::Bytes : Tok::String;
    t.str = std::move(out);
    return true;
  }

  // Decodes one escape sequence onto out. Starts with i_ on the backslash and leaves it after the
  // last character used; errors point back at the backslash.
  bool escape(std::string& out, bool bytes) {
    std::size_t at = i_;
    ++i_;  // the backslash
    if (i_ >= s_.size()) return fail(at, "invalid escape sequence");
    char c = s_[i_++];
    switch (c) {
      case 'a': out += '\a'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'v': out += '\v'; return true;
      case '\\': case '?': case '"': case '\'': case '`': out += c; return true;
      default: break;
    }
    // Writes either one raw byte or a code point as UTF-8. The escape \xff thus yields the single
    // byte FF in a bytes literal, but U+00FF, two bytes long, in a string.
    auto emit = [&](std::uint32_t cp, bool codePoint) {
      if (!codePoint) {
        out += static_cast<char>(cp);
        return true;
      }
      // Surrogates and values above 0x10FFFF have no valid UTF-8 form.
      if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return fail(at, "invalid unicode code point");
      text::AppendUTF8(out, cp);
      return true;
    };
    int n = 0;
    if (c == 'x' || c == 'X') {
      n = 2;
    } else if (c == 'u' || c == 'U') {
      if (bytes) return fail(at, "unicode escape in bytes literal");
      n = c == 'u' ? 4 : 8;
    } else if (c >= '0' && c <= '3') {
      // Octal escapes take exactly three digits. The first has been consumed already and is at
      // most 3, which keeps the value at or below 3*64 + 7*8 + 7 = 255, one byte.
      if (i_ + 1 >= s_.size() || s_[i_] < '0' || s_[i_] > '7' || s_[i_ + 1] < '0' || s_[i_ + 1] > '7') {
        return fail(at, "invalid escape sequence");
      }
      // For \101 this gives 1*64 + 0*8 + 1 = 65, the letter A.
      std::uint32_t v = static_cast<std::uint32_t>((c - '0') * 64 + (s_[i_] - '0') * 8 + (s_[i_ + 1] - '0'));
      i_ += 2;
      return emit(v, !bytes);
    } else {
      return fail(at, "invalid escape sequence");
    }
    std::uint32_t v = 0;
    // All n digits are required. Eight hex digits just fill the 32 bits of v, so it cannot
    // overflow.
    for (int k = 0; k < n; ++k) {
      if (i_ >= s_.size() || !isHex(s_[i_])) return fail(at, "invalid escape sequence");
      v = v * 16 + static_cast<std::uint32_t>(hexVal(s_[i_++]));
    }
    return emit(v, !(bytes && n == 2));
  }

  std::string_view s_;
  std::size_t i_ = 0;
  errs::Err err_;
};

// ---------------------------------------------------------------------------
// Parser: recursive descent over the token list.

class Parser {
 public:
  // Keeps a view of the text and a reference to the limits, so both must outlive the parser.
  Parser(std::string_view text, std::vector<Token> toks, const Limits& limits)
      : text_(text), toks_(std::move(toks)), limits_(limits) {}

  // Good for one call, since the nodes are moved out. Input left over after a complete expression
  // is an error: "1 2" fails at the 2.
  errs::Result<ParsedExpr> run() {
    NodeId root = expr();
    if (!err_ && peek().kind != Tok::End) fail(peek().pos, "syntax error: unexpected " + describe(peek()));
    if (err_) return errs::Fail(err_);
    ParsedExpr out;
    out.nodes = std::move(nodes_);
    out.root = root;
    return out;
  }

 private:
  // ---- helpers

  const Token& peek(std::size_t ahead = 0) const {
    std::size_t k = pos_ + ahead;
    return k < toks_.size() ? toks_[k] : toks_.back();
  }
  // Never steps past the End token, so repeated calls at the end of input keep returning it. The
  // reference stays valid because the token list does not change during parsing.
  const Token& take() {
    const Token& t = peek();
    if (pos_ + 1 < toks_.size()) ++pos_;
    return t;
  }
  bool accept(Tok k) {
    if (peek().kind != k) return false;
    take();
    return true;
  }
  static std::string describe(const Token& t) {
    if (t.kind == Tok::End) return "end of input";
    return "'" + std::string(t.text.substr(0, 32)) + "'";
  }
  // Records the first error and returns kNoNode, which must not be used as an index into nodes_.
  // Callers test err_ before they go on.
  NodeId fail(std::uint32_t pos, std::string msg) {
    if (!err_) err_ = SyntaxError(text_, pos, msg);
    return kNoNode;
  }
  bool expect(Tok k, std::string_view what) {
    if (accept(k)) return true;
    fail(peek().pos, "syntax error: expected " + std::string(what) + ", got " + describe(peek()));
    return false;
  }
  // Counts one level of nesting; false (with the error recorded) past the limit.
  bool deeper() {
    // Does not undo its own count: expr, chain and member save depth_ on entry and restore it on
    // exit, so siblings do not add up.
    if (++depth_ > limits_.maxParseDepth) {
      fail(peek().pos, "expression recursion limit exceeded: " + std::to_string(limits_.maxParseDepth));
      return false;
    }
    return true;
  }

  static Node node(NodeKind kind, std::uint32_t pos, std::string name = {}, std::vector<NodeId> args = {}) {
    Node n;
    n.kind = kind;
    n.pos = pos;
    n.name = std::move(name);
    n.args = std::move(args);
    return n;
  }
  // Children are added before their parent and so have lower ids. The push may reallocate nodes_,
  // so a reference to a node must not be used after this call.
  NodeId add(Node n) {
    nodes_.push_back(std::move(n));
    return static_cast<NodeId>(nodes_.size() - 1);
  }
  // Builds operator calls, identified by fn; calls written by name are built in memberCall and
  // identOrCall and carry a name instead.
  NodeId call(Fn fn, std::uint32_t pos, std::vector<NodeId> args) {
    Node n = node(NodeKind::Call, pos, {}, std::move(args));
    n.fn = fn;
    return add(std::move(n));
  }
  NodeId constant(Value v, std::uint32_t pos) {
    Node n = node(NodeKind::Const, pos);
    n.value = std::move(v);
    return add(std::move(n));
  }

  // ---- grammar

  NodeId expr() {
    int saved = depth_;
    NodeId out = kNoNode;
    if (deeper()) out = conditional();
    depth_ = saved;
    return out;
  }

  NodeId conditional() {
    NodeId cond = logical(Tok::OrOr);
    if (err_ || peek().kind != Tok::Question) return cond;
    std::uint32_t pos = take().pos;
    // The middle branch is parsed without the ternary level, so a nested ternary there needs
    // parentheses.
    NodeId yes = logical(Tok::OrOr);
    if (err_ || !expect(Tok::Colon, "':'")) return kNoNode;
    // Recursing through expr makes the operator right-associative: a ? b : c ? d : e groups as a ?
    // b : (c ? d : e). Each such link counts as one level of depth.
    NodeId no = expr();
    if (err_) return kNoNode;
    return add(node(NodeKind::Ternary, pos, {}, {cond, yes, no}));
  }

  // Chains of || (and, one level down, &&) become balanced trees so that long
  // chains stay shallow.
  NodeId logical(Tok op) {
    std::vector<NodeId> terms;
    std::vector<std::uint32_t> ops;
    // The || level takes its terms from the && level, which is what makes && bind tighter.
    terms.push_back(op == Tok::OrOr ? logical(Tok::AndAnd) : relation());
    while (!err_ && peek().kind == op) {
      ops.push_back(take().pos);
      terms.push_back(op == Tok::OrOr ? logical(Tok::AndAnd) : relation());
    }
    if (err_) return kNoNode;
    if (terms.size() == 1) return terms[0];
    // There is at least one operator here, so ops.size() - 1 cannot wrap around.
    return balanced(op == Tok::OrOr ? NodeKind::Or : NodeKind::And, terms, ops, 0, ops.size() - 1);
  }

  // lo and hi are inclusive operator indexes, and operator i stands between terms i and i + 1. For
  // a || b || c || d, lo = 0 and hi = 2 give mid = 1, so the result is (a || b) || (c || d), two
  // levels deep instead of three. The terms keep their source order.
  NodeId balanced(NodeKind kind, const std::vector<NodeId>& terms, const std::vector<std::uint32_t>& ops,
                  std::size_t lo, std::size_t hi) {
    std::size_t mid = (lo + hi + 1) / 2;
    NodeId left = mid == lo ? terms[mid] : balanced(kind, terms, ops, lo, mid - 1);
    NodeId right = mid == hi ? terms[mid + 1] : balanced(kind, terms, ops, mid + 1, hi);
    return add(node(kind, ops[mid], {}, {left, right}));
  }

  // Unknown tells chain to stop. All these operators share one precedence level, so a < b == c
  // groups as (a < b) == c.
  static Fn relop(Tok k) {
    switch (k) {
      case Tok::Lt: return Fn::Lt;
      case Tok::Le: return Fn::Le;
      case Tok::Gt: return Fn::Gt;
      case Tok::Ge: return Fn::Ge;
      case Tok::Eq: return Fn::Eq;
      case Tok::Ne: return Fn::Ne;
      case Tok::In: return Fn::In;
      default: return Fn::Unknown;
    }
  }

  // Left-associative chains: every further link nests the tree one level.
  template <class Next, class OpOf>
  NodeId chain(Next next, OpOf opOf) {
    int saved = depth_;
    NodeId left = (this->*next)();
    while (!err_) {
      Fn fn = opOf(peek().kind);
      if (fn == Fn::Unknown) break;
      std::uint32_t pos = take().pos;
      // The loop does not recurse per link, but the tree does grow: 10 - 4 - 3 becomes (10 - 4) -
      // 3. Counting here keeps long chains within the limit too.
      if (!deeper()) break;
      NodeId right = (this->*next)();
      if (err_) break;
      left = call(fn, pos, {left, right});
    }
    depth_ = saved;
    return err_ ? kNoNode : left;
  }

  NodeId relation() { return chain(&Parser::addition, relop); }
  NodeId addition() {
    return chain(&Parser::multiplication, [](Tok k) {
      return k == Tok::Plus ? Fn::Add : k == Tok::Minus ? Fn::Sub : Fn::Unknown;
    });
  }
  NodeId multiplication() {
    return chain(&Parser::unary, [](Tok k) {
      return k == Tok::Star ? Fn::Mul : k == Tok::Slash ? Fn::Div : k == Tok::Percent ? Fn::Mod : Fn::Unknown;
    });
  }

  // A run of ! or - is counted, not recursed into: an even run cancels out,
  // an odd one is one call. A - right before a number literal belongs to it.
  NodeId unary() {
    Tok k = peek().kind;
    if (k != Tok::Bang && k != Tok::Minus) return member(false);
    std::uint32_t pos = peek().pos;
    std::size_t run = 0;
    // Only repeats of the same operator are gathered. A mixed run such as !-x reaches primary with
    // the minus still unread and is a syntax error.
    while (peek().kind == k) {
      take();
      ++run;
    }
    bool negLiteral = false;
    if (k == Tok::Minus) {
      Tok after = peek().kind;
      // The literal uses up one minus: -5 leaves run at 0 and is a plain constant, while --5
      // leaves 1 and becomes Neg applied to the constant -5. A literal with a u suffix is not
      // included, so -5u is a Neg call.
      if (after == Tok::Int || after == Tok::Double) {
        negLiteral = true;
        --run;
      }
    }
    NodeId operand = member(negLiteral);
    if (err_) return kNoNode;
    if (run % 2 == 0) return operand;
    return call(k == Tok::Bang ? Fn::Not : Fn::Neg, pos, {operand});
  }

  // Parses a primary and its suffixes, each wrapping what came before. A minus taken by a literal
  // is applied first, so in -1.f() the target is -1.
  NodeId member(bool negLiteral) {
    int saved = depth_;
    NodeId cur = primary(negLiteral);
    while (!err_) {
      Tok k = peek().kind;
      if (k == Tok::Dot) {
        std::uint32_t pos = take().pos;
        if (!deeper()) break;
        // Keywords such as in or true are not Ident tokens and are refused as field names.
        if (peek().kind != Tok::Ident) {
          fail(peek().pos, "syntax error: expected a field or method name, got " + describe(peek()));
          break;
        }
        const Token& id = take();
        std::string name(id.text);
        if (peek().kind == Tok::LParen) {
          std::uint32_t callPos = take().pos;
          std::vector<NodeId> args;
          if (!arguments(args)) break;
          cur = memberCall(cur, std::move(name), callPos, std::move(args));
        } else {
          cur = add(node(NodeKind::Select, pos, std::move(name), {cur}));
        }
      } else if (k == Tok::LBracket) {
        std::uint32_t pos = take().pos;
        // Each suffix nests the tree one level deeper, so it is counted although the loop itself
        // does not recurse.
        if (!deeper()) break;
        NodeId key = expr();
        if (err_ || !expect(Tok::RBracket, "']'")) break;
        cur = add(node(NodeKind::Index, pos, {}, {cur, key}));
      } else {
        break;
      }
    }
    depth_ = saved;
    return err_ ? kNoNode : cur;
  }

  // After the opening parenthesis; consumes the closing one.
  bool arguments(std::vector<NodeId>& args) {
    if (accept(Tok::RParen)) return true;
    while (true) {
      args.push_back(expr());
      if (err_) return false;
      // Another argument must follow a comma, so f(a,) is an error, unlike the trailing comma
      // allowed in lists and maps.
      if (accept(Tok::Comma)) continue;
      return expect(Tok::RParen, "')'");
    }
  }

  // Macros are recognised by name and argument count alone; with any other count, x.map(a) for
  // instance, the result is an ordinary member call.
  NodeId memberCall(NodeId target, std::string name, std::uint32_t pos, std::vector<NodeId> args) {
    CompKind kind{};
    bool macro = false;
    if (args.size() == 2 && (name == "all" || name == "exists" || name == "exists_one" || name == "filter" ||
                             name == "map")) {
      macro = true;
      kind = name == "all"          ? CompKind::All
             : name == "exists"     ? CompKind::Exists
             : name == "exists_one" ? CompKind::ExistsOne
             : name == "filter"     ? CompKind::Filter
                                    : CompKind::Map;
    } else if (args.size() == 3 && name == "map") {
      macro = true;
      kind = CompKind::MapFilter;
    }
    if (macro) {
      // Points into nodes_, so its name has to be copied into the new node before add() runs.
      const Node& var = nodes_[args[0]];
      if (var.kind != NodeKind::Ident || var.leadingDot) {
        return fail(var.pos, "argument must be a simple name");
      }
      // The operands are the target, then the second argument, then the third for the longer form
      // of map. The first argument survives only as the variable name.
      Node n = node(NodeKind::Comprehension, pos, var.name, {target, args[1]});
      n.comp = kind;
      if (args.size() == 3) n.args.push_back(args[2]);
      return add(std::move(n));
    }
    // The target becomes the first operand, and the member flag tells x.f(y) apart from f(x, y).
    Node n = node(NodeKind::Call, pos, std::move(name), {target});
    n.member = true;
    n.args.insert(n.args.end(), args.begin(), args.end());
    return add(std::move(n));
  }

  NodeId primary(bool negLiteral) {
    const Token& t = peek();
    std::uint32_t pos = t.pos;
    switch (t.kind) {
      case Tok::Int: {
        std::uint64_t u = take().u;
        if (negLiteral) {
          // The magnitude may reach 2^63 here, one more than without a minus, because the smallest
          // 64-bit integer is -2^63.
          if (u > (std::uint64_t{1} << 63)) return fail(pos, "invalid int literal");
          // Negates in unsigned arithmetic, where wrapping is well defined: 5 becomes 2^64 - 5 and
          // converts to -5. Negating 2^63 as a signed value would overflow.
          return constant(Value::Int(static_cast<std::int64_t>(~u + 1)), pos);
        }
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return fail(pos, "invalid int literal");
        }
        return constant(Value::Int(static_cast<std::int64_t>(u)), pos);
      }
      case Tok::Double: {
        double d = take().d;
        return constant(Value::Double(negLiteral ? -d : d), pos);
      }
      case Tok::Uint: return constant(Value::Uint(take().u), pos);
      case Tok::String: return constant(Value::String(take().str), pos);
      case Tok::Bytes: return constant(Value::Bytes(take().str), pos);
      case Tok::True: take(); return constant(Value::Bool(true), pos);
      case Tok::False: take(); return constant(Value::Bool(false), pos);
      case Tok::Null: take(); return constant(Value::Null(), pos);
      case Tok::LParen: {
        // Parentheses add no node; they affect the grouping and, through expr, the depth count.
        take();
        NodeId e = expr();
        if (err_ || !expect(Tok::RParen, "')'")) return kNoNode;
        return e;
      }
      case Tok::LBracket: return aggregate(NodeKind::List);
      case Tok::LBrace: return aggregate(NodeKind::Map);
      case Tok::Dot:
      case Tok::Ident: return identOrCall();
      default:
        return fail(pos, "syntax error: unexpected " + describe(t));
    }
  }

  // Handles a name, optionally with a leading dot, and a global call. A reserved word is refused
  // in both uses.
  NodeId identOrCall() {
    std::uint32_t pos = peek().pos;
    bool dot = accept(Tok::Dot);
    if (peek().kind != Tok::Ident) return fail(peek().pos, "syntax error: expected a name, got " + describe(peek()));
    std::string name(take().text);
    if (isReserved(name)) return fail(pos, "reserved identifier: " + name);
    if (peek().kind == Tok::LParen) {
      std::uint32_t callPos = take().pos;
      std::vector<NodeId> args;
      if (!arguments(args)) return kNoNode;
      // With a leading dot or another number of arguments, has is an ordinary function call.
      if (name == "has" && !dot && args.size() == 1) {
        Node& arg = nodes_[args[0]];
        if (arg.kind != NodeKind::Select) return fail(arg.pos, "invalid argument to has() macro");
        // The selection is rewritten in place, keeping its operand and field name, so has(a.b)
        // adds no further node. Other arguments, such as a[0], are refused above.
        arg.kind = NodeKind::TestOnly;
        return args[0];
      }
      return add(node(NodeKind::Call, callPos, std::move(name), std::move(args)));
    }
    Node n = node(NodeKind::Ident, pos, std::move(name));
    n.leadingDot = dot;
    return add(std::move(n));
  }

  // [a, b,] and {k: v, k2: v2,}: a trailing comma is allowed.
  NodeId aggregate(NodeKind kind) {
    bool isMap = kind == NodeKind::Map;
    Tok close = isMap ? Tok::RBrace : Tok::RBracket;
    Node n = node(kind, take().pos);
    // Testing for the closing bracket first covers both the empty literal and a trailing comma. A
    // lone comma, as in [,], still fails in expr.
    while (!accept(close)) {
      n.args.push_back(expr());
      if (err_) return kNoNode;
      if (isMap) {
        if (!expect(Tok::Colon, "':'")) return kNoNode;
        // Map operands alternate, with keys at even positions and values at odd ones.
        n.args.push_back(expr());
        if (err_) return kNoNode;
      }
      if (!accept(Tok::Comma)) {
        if (!expect(close, isMap ? "'}'" : "']'")) return kNoNode;
        break;
      }
    }
    return add(std::move(n));
  }

  std::string_view text_;
  std::vector<Token> toks_;
  const Limits& limits_;
  std::size_t pos_ = 0;
  // Current nesting level, shared by all the grammar methods; one that raises it must restore it
  // before returning.
  int depth_ = 0;
  std::vector<Node> nodes_;
  errs::Err err_;
};

}  // namespace

// Validates the whole text before lexing, so the lexer can copy source bytes into string literals
// and keep them valid UTF-8.
errs::Result<ParsedExpr> Parse(std::string_view text, const Limits& limits) {
  std::size_t codePoints = 0;
  for (std::size_t i = 0; i < text.size();) {
    text::Rune r = text::DecodeRune(text, i);
    // A decoding failure is one byte wide, whereas a genuine U+FFFD in the text takes three bytes
    // and is accepted.
    if (r.cp == text::kRuneError && r.width == 1) {
      return errs::Fail(SyntaxError(text, static_cast<std::uint32_t>(i), "invalid UTF-8"));
    }
    i += r.width;
    // Stops at the first code point past the limit, so the reported size is the limit plus one and
    // not the full length.
    if (++codePoints > limits.maxCodePoints) {
      return errs::Fail(errs::Plain("expression code point size exceeds limit: size: " + std::to_string(codePoints) +
                                    ", limit " + std::to_string(limits.maxCodePoints)));
    }
  }
  // Lexing is finished before parsing starts, so a bad token anywhere is reported ahead of a
  // syntax error that comes earlier in the text.
  auto toks = Lexer(text).run();
  if (!toks) return errs::Fail(toks.error());
  return Parser(text, std::move(*toks), limits).run();
}

}  // namespace velmora::cel
