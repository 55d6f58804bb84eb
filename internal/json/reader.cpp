// A recursive-descent reader with the usual decoder's acceptance rules and
// error texts. Recursion is bounded by ParseOptions::maxDepth.
#include <unordered_map>

#include "internal/json/json.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::json {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// How an offending byte is shown: as a quoted character, with escapes for
// what cannot be printed (the byte taken as a Latin-1 code point).
std::string quoteChar(unsigned char c) {
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  static const char* hex = "0123456789abcdef";
  std::string s = "'";
  switch (c) {
    case '\a': s += "\\a"; break;
    case '\b': s += "\\b"; break;
    case '\f': s += "\\f"; break;
    case '\n': s += "\\n"; break;
    case '\r': s += "\\r"; break;
    case '\t': s += "\\t"; break;
    case '\v': s += "\\v"; break;
    case '\\': s += "\\\\"; break;
    default:
      if (c < 0x20 || c == 0x7F) {
        s += "\\x";
        s += hex[c >> 4];
        s += hex[c & 0xF];
      } else if (c < 0x80) {
        s += static_cast<char>(c);
      } else if (c < 0xA1 || c == 0xAD) {
        s += "\\u00";
        s += hex[c >> 4];
        s += hex[c & 0xF];
      } else {
        text::AppendUTF8(s, c);
      }
  }
  return s + "'";
}

int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

class Parser {
 public:
  Parser(std::string_view s, const ParseOptions& o, std::shared_ptr<const std::string> src)
      : s_(s), opts_(o), src_(std::move(src)) {}

  errs::Err run(Value* out) {
    skipSpace();
    if (pos_ >= s_.size()) {
      return eofError(/*started=*/false);
    }
    if (auto e = value(out, 0)) return e;
    if (opts_.trailing == Trailing::Refuse) {
      skipSpace();
      if (pos_ < s_.size()) return invalid("after top-level value");
    }
    return nullptr;
  }

 private:
  void skipSpace() {
    while (pos_ < s_.size() && isSpace(s_[pos_])) ++pos_;
  }

  errs::Err eofError(bool started) const {
    if (opts_.trailing == Trailing::Ignore) {
      return std::make_shared<SyntaxError>(started ? "unexpected EOF" : "EOF", pos_);
    }
    return std::make_shared<SyntaxError>("unexpected end of JSON input", pos_);
  }

  // The byte at pos_ is wrong in the given context (or the input ended).
  errs::Err invalid(std::string_view context) const {
    if (pos_ >= s_.size()) return eofError(true);
    return std::make_shared<SyntaxError>(
        "invalid character " + quoteChar(static_cast<unsigned char>(s_[pos_])) + " " + std::string(context), pos_ + 1);
  }

  void finish(Value* out, std::size_t start) {
    if (!out) return;
    out->src_ = src_;
    out->srcOff_ = start;
    out->srcLen_ = pos_ - start;
  }

  errs::Err value(Value* out, int depth) {
    if (pos_ >= s_.size()) return eofError(true);
    std::size_t start = pos_;
    char c = s_[pos_];
    errs::Err e;
    switch (c) {
      case '{':
        e = object(out, depth + 1);
        break;
      case '[':
        e = array(out, depth + 1);
        break;
      case '"':
        if (out) out->type_ = Type::String;
        e = string(out ? &out->text_ : nullptr);
        break;
      case 't':
        e = literal("true");
        if (out) out->type_ = Type::Bool, out->bool_ = true;
        break;
      case 'f':
        e = literal("false");
        if (out) out->type_ = Type::Bool;
        break;
      case 'n':
        e = literal("null");
        break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          e = number();
          if (out) {
            out->type_ = Type::Number;
            out->text_.assign(s_.substr(start, pos_ - start));
          }
        } else {
          return invalid("looking for beginning of value");
        }
    }
    if (e) return e;
    finish(out, start);
    return nullptr;
  }

  errs::Err literal(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i, ++pos_) {
      if (pos_ >= s_.size()) return eofError(true);
      if (s_[pos_] != word[i]) {
        if (i == 0) return invalid("looking for beginning of value");
        return invalid("in literal " + std::string(word) + " (expecting '" + word[i] + "')");
      }
    }
    return nullptr;
  }

  bool digitAt(std::size_t i) const { return i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; }

  errs::Err number() {
    if (s_[pos_] == '-') {
      ++pos_;
      if (!digitAt(pos_)) return invalid("in numeric literal");
    }
    if (s_[pos_] == '0') {
      ++pos_;
    } else {
      while (digitAt(pos_)) ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (!digitAt(pos_)) return invalid("after decimal point in numeric literal");
      while (digitAt(pos_)) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digitAt(pos_)) return invalid("in exponent of numeric literal");
      while (digitAt(pos_)) ++pos_;
    }
    return nullptr;
  }

  int hex4(std::size_t at) const {
    if (at + 4 > s_.size()) return -1;
    int v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      int h = hexVal(s_[at + i]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  // Reads a string token at pos_ (on the opening quote). Invalid UTF-8 and
  // unpaired surrogate escapes become U+FFFD.
  errs::Err string(std::string* out) {
    ++pos_;
    while (true) {
      if (pos_ >= s_.size()) return eofError(true);
      auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return nullptr;
      }
      if (c < 0x20) return invalid("in string literal");
      if (c == '\\') {
        ++pos_;
        if (pos_ >= s_.size()) return eofError(true);
        char e = s_[pos_];
        char simple = 0;
        switch (e) {
          case '"': simple = '"'; break;
          case '\\': simple = '\\'; break;
          case '/': simple = '/'; break;
          case 'b': simple = '\b'; break;
          case 'f': simple = '\f'; break;
          case 'n': simple = '\n'; break;
          case 'r': simple = '\r'; break;
          case 't': simple = '\t'; break;
          case 'u': break;
          default: return invalid("in string escape code");
        }
        if (simple) {
          if (out) *out += simple;
          ++pos_;
          continue;
        }
        ++pos_;
        for (std::size_t i = 0; i < 4; ++i) {
          if (pos_ + i >= s_.size()) {
            pos_ += i;
            return eofError(true);
          }
          if (hexVal(s_[pos_ + i]) < 0) {
            pos_ += i;
            return invalid("in \\u hexadecimal character escape");
          }
        }
        char32_t r = static_cast<char32_t>(hex4(pos_));
        pos_ += 4;
        if (r >= 0xD800 && r < 0xE000) {
          // A high surrogate followed by an escaped low one makes a pair;
          // anything else leaves a replacement character.
          if (r < 0xDC00 && pos_ + 6 <= s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u') {
            int lo = hex4(pos_ + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00);
              pos_ += 6;
              if (out) text::AppendUTF8(*out, r);
              continue;
            }
          }
          r = text::kRuneError;
        }
        if (out) text::AppendUTF8(*out, r);
        continue;
      }
      if (c < 0x80) {
        // Copy a run of plain ASCII at once.
        std::size_t end = pos_;
        while (end < s_.size()) {
          auto d = static_cast<unsigned char>(s_[end]);
          if (d < 0x20 || d == '"' || d == '\\' || d >= 0x80) break;
          ++end;
        }
        if (out) out->append(s_.data() + pos_, end - pos_);
        pos_ = end;
        continue;
      }
      auto rune = text::DecodeRune(s_, pos_);
      if (out) {
        if (rune.cp == text::kRuneError && rune.width == 1) {
          text::AppendUTF8(*out, text::kRuneError);
        } else {
          out->append(s_.data() + pos_, rune.width);
        }
      }
      pos_ += rune.width;
    }
  }

  errs::Err checkDepth(int depth) const {
    if (depth > opts_.maxDepth) return std::make_shared<SyntaxError>("exceeded max depth", pos_ + 1);
    return nullptr;
  }

  errs::Err array(Value* out, int depth) {
    if (auto e = checkDepth(depth)) return e;
    if (out) out->type_ = Type::Array;
    ++pos_;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return nullptr;
    }
    while (true) {
      skipSpace();
      Value* item = nullptr;
      if (out) item = &out->items_.emplace_back();
      if (auto e = value(item, depth)) return e;
      skipSpace();
      if (pos_ >= s_.size()) return eofError(true);
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return nullptr;
      }
      return invalid("after array element");
    }
  }

  errs::Err object(Value* out, int depth) {
    if (auto e = checkDepth(depth)) return e;
    if (out) out->type_ = Type::Object;
    ++pos_;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return nullptr;
    }
    while (true) {
      skipSpace();
      if (pos_ >= s_.size()) return eofError(true);
      if (s_[pos_] != '"') return invalid("looking for beginning of object key string");
      Member* m = nullptr;
      if (out) m = &out->members_.emplace_back();
      if (auto e = string(m ? &m->key : nullptr)) return e;
      skipSpace();
      if (pos_ >= s_.size()) return eofError(true);
      if (s_[pos_] != ':') return invalid("after object key");
      ++pos_;
      skipSpace();
      if (auto e = value(m ? &m->value : nullptr, depth)) return e;
      skipSpace();
      if (pos_ >= s_.size()) return eofError(true);
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        if (out) dedupe(out->members_);
        return nullptr;
      }
      return invalid("after object key:value pair");
    }
  }

  // The last occurrence of a key wins and keeps its own position, so a later
  // case-insensitive lookup that takes the last match sees input order.
  static void dedupe(std::vector<Member>& ms) {
    const std::size_t n = ms.size();
    if (n < 2) return;
    std::vector<bool> keep(n, true);
    bool any = false;
    if (n <= 16) {
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
          if (ms[i].key == ms[j].key) {
            keep[i] = false;
            any = true;
            break;
          }
        }
      }
    } else {
      std::unordered_map<std::string_view, std::size_t> last;
      last.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        auto [it, inserted] = last.try_emplace(ms[i].key, i);
        if (!inserted) {
          keep[it->second] = false;
          it->second = i;
          any = true;
        }
      }
    }
    if (!any) return;
    std::vector<Member> kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (keep[i]) kept.push_back(std::move(ms[i]));
    }
    ms = std::move(kept);
  }

  std::string_view s_;
  ParseOptions opts_;
  std::shared_ptr<const std::string> src_;
  std::size_t pos_ = 0;
};

errs::Result<Value> Parse(std::string_view text, ParseOptions opts) {
  auto src = std::make_shared<const std::string>(text);
  Value out;
  Parser p(*src, opts, src);
  if (auto e = p.run(&out)) return errs::Fail(e);
  // The raw span of the top value excludes surrounding white space.
  return out;
}

errs::Err Validate(std::string_view text, int maxDepth) {
  Parser p(text, ParseOptions{Trailing::Refuse, maxDepth}, nullptr);
  return p.run(nullptr);
}

}  // namespace velmora::json
