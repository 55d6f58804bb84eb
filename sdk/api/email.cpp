/*
 * Reduces free text to one bare e-mail address and applies that to JSON in both directions. Parser
 * moves a cursor over the text and hands the address back through a string. ParseEmailAddress
 * first tries a bare address, and if that fails it rewinds and tries an optional display name
 * followed by an address in angle brackets. Only comments and white space may follow.
 * Email::encode and Email::decode share this function, so a value assigned directly is still
 * checked when it is written.
 */
#include "sdk/api/email.hpp"

namespace velmora::sdk::api {

namespace {

bool isWSP(char c) { return c == ' ' || c == '\t'; }

// Visible ASCII and every byte of a multi-byte UTF-8 character.
bool isVchar(unsigned char c) { return (c >= '!' && c <= '~') || c >= 0x80; }

bool isAtext(unsigned char c, bool dot) {
  if (c == '.') return dot;
  switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']':
    case ':': case ';': case '@': case '\\': case ',': case '"':
      return false;
    default:
      return isVchar(c);
  }
}

// Dots may only separate non-empty parts: "a.b" passes, while ".a", "a." and "a..b" fail.
bool isDotAtom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!isAtext(static_cast<unsigned char>(s[i]), true)) return false;
    if (s[i] == '.' && i + 1 < s.size() && s[i + 1] == '.') return false;
  }
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  bool empty() const { return pos_ >= s_.size(); }
  // Has no bounds check, so callers must test empty() first.
  char peek() const { return s_[pos_]; }
  bool consume(char c) {
    if (empty() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  void skipSpace() {
    while (!empty() && (isWSP(peek()) || peek() == '\r' || peek() == '\n')) ++pos_;
  }
  // Folding white space and comments; false on an unclosed comment.
  bool skipCFWS() {
    skipSpace();
    while (consume('(')) {
      if (!comment()) return false;
      skipSpace();
    }
    return true;
  }

  // addr-spec, restoring the position when it does not parse.
  bool addrSpec(std::string& out) {
    std::size_t start = pos_;
    if (!addrSpecInner(out)) {
      pos_ = start;
      return false;
    }
    return true;
  }

  // phrase: one or more words (atoms with dots, or quoted strings).
  bool phrase() {
    int words = 0;
    for (;;) {
      if (!skipCFWS()) return false;
      if (empty()) break;
      std::string w;
      if (peek() == '"') {
        if (!quotedString(w)) return false;
      } else if (isAtext(static_cast<unsigned char>(peek()), true)) {
        atom(w, true);
      } else {
        break;
      }
      ++words;
    }
    return words > 0;
  }

 private:
  bool comment() {
    // The caller has already consumed the first '(', so in "(a(b)c)" the depth goes 1, 2, 1, 0.
    int depth = 1;
    while (!empty()) {
      char c = s_[pos_++];
      // A backslash takes the next character with it, so "\)" does not close the comment.
      if (c == '\\') {
        if (empty()) return false;
        ++pos_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }

  void atom(std::string& out, bool dot) {
    while (!empty() && isAtext(static_cast<unsigned char>(peek()), dot)) out += s_[pos_++];
  }

  // The content of a quoted string, unescaped.
  bool quotedString(std::string& out) {
    if (!consume('"')) return false;
    while (!empty()) {
      char c = s_[pos_++];
      if (c == '"') return true;
      if (c == '\\') {
        if (empty()) return false;
        char q = s_[pos_++];
        if (!isVchar(static_cast<unsigned char>(q)) && !isWSP(q)) return false;
        out += q;
      } else if (isVchar(static_cast<unsigned char>(c)) || isWSP(c)) {
        out += c;
      } else {
        return false;
      }
    }
    return false;
  }

  bool addrSpecInner(std::string& out) {
    skipSpace();
    if (empty()) return false;
    std::string local;
    bool quoted = false;
    if (peek() == '"') {
      if (!quotedString(local) || local.empty()) return false;
      quoted = true;
    } else {
      atom(local, true);
      if (!isDotAtom(local)) return false;
    }
    if (!consume('@')) return false;
    skipSpace();
    if (empty()) return false;
    std::string domain;
    if (peek() == '[') {
      domain += s_[pos_++];
      while (!empty() && peek() != ']') {
        unsigned char c = static_cast<unsigned char>(peek());
        if (c == '[' || c == '\\' || !isVchar(c)) return false;
        domain += s_[pos_++];
      }
      if (!consume(']')) return false;
      domain += ']';
    } else {
      atom(domain, true);
      if (!isDotAtom(domain)) return false;
    }
    // quotedString has removed the quotes and escapes. A local part such as "ann" is fine without
    // them, but one holding a space needs the quotes back, with '"' and '\' escaped again.
    if (quoted && !isDotAtom(local)) {
      std::string q = "\"";
      for (char c : local) {
        if (c == '"' || c == '\\') q += '\\';
        q += c;
      }
      local = q + '"';
    }
    out = local + "@" + domain;
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

errs::Err invalid() { return errs::Plain(std::string(kEmailValidationMessage)); }

}  // namespace

errs::Result<std::string> ParseEmailAddress(std::string_view text) {
  Parser p(text);
  std::string addr;
  if (!p.skipCFWS()) return errs::Fail(invalid());
  if (!p.addrSpec(addr)) {
    // With '<' next there is no display name to read, so phrase(), which needs at least one word,
    // is skipped.
    if (!p.empty() && p.peek() != '<' && !p.phrase()) return errs::Fail(invalid());
    p.skipSpace();
    if (!p.consume('<') || !p.addrSpec(addr) || !p.consume('>')) return errs::Fail(invalid());
  }
  if (!p.skipCFWS() || !p.empty()) return errs::Fail(invalid());
  return addr;
}

void Email::encode(json::Writer& w) const {
  auto a = ParseEmailAddress(value);
  if (!a) {
    w.fail(a.error());
    return;
  }
  w.string(*a);
}

errs::Err Email::decode(json::DecodeContext& c, json::View v) {
  // Null leaves the value held so far unchanged.
  if (v.isNull()) return nullptr;
  if (!v.isString()) return c.mismatch(v, "e-mail address");
  auto a = ParseEmailAddress(v.str());
  if (!a) return a.error();
  value = std::move(*a);
  return nullptr;
}

}  // namespace velmora::sdk::api
