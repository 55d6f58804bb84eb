// One scanner checks the text with the usual decoder's acceptance rules and
// error texts. It allocates nothing per value: for a Document it records
// where arrays and objects that hold something start and end, and notes
// objects that repeat a key. Nesting is tracked on an explicit stack,
// bounded by maxDepth.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "internal/json/ascii.hpp"
#include "internal/json/doc.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::json {

// How an offending byte is shown: as a quoted character, with escapes for
// what cannot be printed (the byte taken as a Latin-1 code point).
std::string detail::QuoteByte(unsigned char c) {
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

namespace {

errs::Err tooLong() { return std::make_shared<SyntaxError>("JSON text too long to read", 0); }

// A key of the object being read: where its text is, and whether that text
// must be decoded before keys can be compared.
struct Key {
  std::size_t start;  // the opening quote
  std::size_t end;    // after the closing quote
  bool plain;
};

class Scanner {
 public:
  Scanner(std::string_view s, const ParseOptions& o, detail::Doc* doc) : s_(s), opts_(o), doc_(doc) {}

  errs::Err run() {
    pos_ = 0;
    skipSpace();
    if (pos_ >= s_.size()) return eofError(/*started=*/false);
    if (doc_) doc_->root = pos_;
    if (auto e = values()) return e;
    if (opts_.trailing == Trailing::Refuse) {
      skipSpace();
      if (pos_ < s_.size()) return invalid("after top-level value");
    }
    return nullptr;
  }

 private:
  struct Frame {
    bool object;
    std::uint64_t box;    // index in the Document's boxes
    std::uint32_t count;  // values read so far
    std::size_t keys;     // where this object's keys start in keys_
  };

  // Past white space; mostly there is none, or one byte of it.
  [[gnu::always_inline]] void skipSpace() {
    if (pos_ < s_.size() && !detail::IsSpace(s_[pos_])) return;
    pos_ = detail::SkipSpace(s_, pos_);
  }

  // Whether the text ends before offset i.
  [[gnu::always_inline]] bool atEnd(std::size_t i) const { return i >= s_.size(); }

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
        "invalid character " + detail::QuoteByte(static_cast<unsigned char>(s_[pos_])) + " " + std::string(context), pos_ + 1);
  }

  // Reads one value with everything nested in it. The loop is the usual
  // recursive descent with the recursion kept in stack_.
  errs::Err values() {
    while (true) {
      // At the start of a value (white space skipped).
      if (atEnd(pos_)) return eofError(true);
      char c = s_[pos_];
      if (c == '{' || c == '[') {
        if (static_cast<long long>(stack_.size()) + 1 > opts_.maxDepth) {
          return std::make_shared<SyntaxError>("exceeded max depth", pos_ + 1);
        }
        const bool object = c == '{';
        const std::size_t start = pos_;
        ++pos_;
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == (object ? '}' : ']')) {
          // An empty one is read as a scalar is: it takes no box.
          ++pos_;
        } else {
          stack_.push_back(Frame{object, doc_ ? doc_->boxes.open(start) : 0, 0, keys_.size()});
          if (object) {
            if (auto e = key()) return e;
          }
          continue;
        }
      } else if (c == '"') {
        if (auto e = string(nullptr)) return e;
      } else if (c == 't') {
        if (auto e = literal("true")) return e;
      } else if (c == 'f') {
        if (auto e = literal("false")) return e;
      } else if (c == 'n') {
        if (auto e = literal("null")) return e;
      } else if (c == '-' || isDigit(c)) {
        if (auto e = number()) return e;
      } else {
        return invalid("looking for beginning of value");
      }
      // After a value: close what it completes, or go on to the next one.
      while (true) {
        if (stack_.empty()) return nullptr;
        Frame& top = stack_.back();
        ++top.count;
        skipSpace();
        if (pos_ >= s_.size()) return eofError(true);
        char d = s_[pos_];
        if (d == ',') {
          ++pos_;
          skipSpace();
          if (top.object) {
            if (auto e = key()) return e;
          }
          break;
        }
        if (d == (top.object ? '}' : ']')) {
          ++pos_;
          if (auto e = close()) return e;
          continue;
        }
        return invalid(top.object ? "after object key:value pair" : "after array element");
      }
    }
  }

  // An object's key and its colon, leaving pos_ at the value.
  errs::Err key() {
    skipSpace();
    if (pos_ >= s_.size()) return eofError(true);
    if (s_[pos_] != '"') return invalid("looking for beginning of object key string");
    std::size_t start = pos_;
    bool plain = true;
    if (auto e = string(&plain)) return e;
    if (doc_) keys_.push_back(Key{start, pos_, plain});
    skipSpace();
    if (pos_ >= s_.size()) return eofError(true);
    if (s_[pos_] != ':') return invalid("after object key");
    ++pos_;
    skipSpace();
    return nullptr;
  }

  // The bracket at pos_ - 1 closed the innermost array or object.
  errs::Err close() {
    Frame f = stack_.back();
    stack_.pop_back();
    if (!doc_) return nullptr;
    std::uint32_t count = f.count;
    bool repeats = false;
    if (f.object) {
      count = distinctKeys(f.keys);
      repeats = count != f.count;
      keys_.resize(f.keys);
    }
    if (!doc_->boxes.close(f.box, pos_, count, repeats)) return tooLong();
    return nullptr;
  }

  std::string_view keyText(const Key& k, std::string& buf) const {
    if (k.plain) return s_.substr(k.start + 1, k.end - k.start - 2);
    buf.clear();
    detail::AppendString(s_, k.start, buf);
    return buf;
  }

  // Whether keys_[from...] are, byte for byte, the keys of the last object
  // found to have no repeated key: the elements of a list mostly are.
  bool sameAsKnown(std::size_t from) const {
    const std::size_t n = keys_.size() - from;
    if (n != known_.size()) return false;
    const Key* k = keys_.data() + from;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t len = k[i].end - k[i].start;
      if (len != known_[i].end - known_[i].start ||
          !detail::SameBytes(s_.data() + k[i].start, s_.data() + known_[i].start, len)) {
        return false;
      }
    }
    return true;
  }

  // The number of different keys among keys_[from...].
  std::uint32_t distinctKeys(std::size_t from) {
    const std::size_t n = keys_.size() - from;
    if (n < 2) return static_cast<std::uint32_t>(n);
    if (sameAsKnown(from)) return static_cast<std::uint32_t>(n);
    std::uint32_t distinct = countDistinct(from);
    if (distinct == n) known_.assign(keys_.begin() + static_cast<std::ptrdiff_t>(from), keys_.end());
    return distinct;
  }

  std::uint32_t countDistinct(std::size_t from) const {
    const std::size_t n = keys_.size() - from;
    const Key* k = keys_.data() + from;
    std::uint32_t repeats = 0;
    if (n <= 16) {
      std::string a, b;
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
          if (k[i].plain && k[j].plain && k[i].end - k[i].start != k[j].end - k[j].start) continue;
          if (keyText(k[i], a) == keyText(k[j], b)) {
            ++repeats;
            break;
          }
        }
      }
    } else {
      std::vector<std::string> decoded;
      decoded.reserve(n);
      std::unordered_set<std::string_view> seen;
      seen.reserve(n);
      for (std::size_t i = 0; i < n; ++i) {
        std::string_view t;
        if (k[i].plain) {
          t = s_.substr(k[i].start + 1, k[i].end - k[i].start - 2);
        } else {
          decoded.emplace_back();
          detail::AppendString(s_, k[i].start, decoded.back());
          t = decoded.back();
        }
        if (!seen.insert(t).second) ++repeats;
      }
    }
    return static_cast<std::uint32_t>(n - repeats);
  }

  errs::Err literal(std::string_view word) {
    for (std::size_t i = 0; i < word.size(); ++i, ++pos_) {
      if (atEnd(pos_)) return eofError(true);
      if (s_[pos_] != word[i]) {
        if (i == 0) return invalid("looking for beginning of value");
        return invalid("in literal " + std::string(word) + " (expecting '" + word[i] + "')");
      }
    }
    return nullptr;
  }

  [[gnu::always_inline]] bool digitAt(std::size_t i) { return !atEnd(i) && isDigit(s_[i]); }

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
    if (!atEnd(pos_) && s_[pos_] == '.') {
      ++pos_;
      if (!digitAt(pos_)) return invalid("after decimal point in numeric literal");
      while (digitAt(pos_)) ++pos_;
    }
    if (!atEnd(pos_) && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (!atEnd(pos_) && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digitAt(pos_)) return invalid("in exponent of numeric literal");
      while (digitAt(pos_)) ++pos_;
    }
    return nullptr;
  }

  // Checks the string token at pos_ (on the opening quote). plain, when
  // given, is cleared for an escape or a byte above ASCII.
  errs::Err string(bool* plain) {
    ++pos_;
    const auto* data = reinterpret_cast<const unsigned char*>(s_.data());
    // Bytes above ASCII matter only while a key still looks plain.
    bool high = plain != nullptr;
    while (true) {
      pos_ = detail::ScanString(s_, pos_, high);
      if (pos_ >= s_.size()) return eofError(true);
      unsigned char c = data[pos_];
      if (c >= 0x80) {
        *plain = false;
        high = false;
        continue;
      }
      if (c == '"') {
        ++pos_;
        return nullptr;
      }
      if (c < 0x20) return invalid("in string literal");
      // A backslash.
      if (plain) *plain = false;
      ++pos_;
      if (atEnd(pos_)) return eofError(true);
      if (detail::IsShortEscape(s_[pos_])) {
        ++pos_;
        continue;
      }
      if (s_[pos_] != 'u') return invalid("in string escape code");
      ++pos_;
      for (std::size_t i = 0; i < 4; ++i) {
        if (atEnd(pos_)) return eofError(true);
        if (!isHex(s_[pos_])) return invalid("in \\u hexadecimal character escape");
        ++pos_;
      }
    }
  }

  std::string_view s_;
  ParseOptions opts_;
  detail::Doc* doc_;
  std::size_t pos_ = 0;
  std::vector<Frame> stack_;
  std::vector<Key> keys_;
  std::vector<Key> known_;  // see sameAsKnown
};

}  // namespace

Document::Document() : d_(std::make_unique<detail::Doc>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

namespace {

void reserveBoxes(detail::Doc& d, std::size_t size) { d.boxes.reserve(size); }

}  // namespace

errs::Result<Document> Document::Parse(std::string_view text, ParseOptions opts) {
  detail::CountRead(text.size(), 0);
  if (text.size() >= detail::kMaxText) return errs::Fail(tooLong());
  Document doc;
  doc.d_->text = text;
  reserveBoxes(*doc.d_, text.size());
  Scanner s(text, opts, doc.d_.get());
  if (auto e = s.run()) return errs::Fail(e);
  return doc;
}

std::size_t Document::indexBytes() const { return d_->boxes.bytes(); }

View Document::root() const {
  std::uint64_t next = 0;
  return d_->at(d_->root, next);
}

errs::Result<Value> Parse(std::string_view text, ParseOptions opts) {
  auto doc = Document::Parse(text, opts);
  if (!doc) return errs::Fail(doc.error());
  return doc->root().toValue();
}

errs::Err Validate(std::string_view text, int maxDepth) {
  Scanner s(text, ParseOptions{Trailing::Refuse, maxDepth}, nullptr);
  return s.run();
}

}  // namespace velmora::json
