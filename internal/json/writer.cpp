#include <algorithm>
#include <charconv>
#include <cmath>

#include "internal/json/json.hpp"
#include "internal/json/numbers.hpp"
#include "internal/text/terminal.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::json {

WriterOptions Terminal() { return WriterOptions{.indent = "  ", .escapeHTML = false, .escapeTerminalControls = true}; }
WriterOptions File() { return WriterOptions{.indent = "  ", .escapeHTML = true, .escapeTerminalControls = true}; }
WriterOptions Body() { return WriterOptions{.indent = "", .escapeHTML = true}; }

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendU(std::string& out, unsigned v) {
  out += "\\u";
  out += kHex[(v >> 12) & 0xF];
  out += kHex[(v >> 8) & 0xF];
  out += kHex[(v >> 4) & 0xF];
  out += kHex[v & 0xF];
}

}  // namespace

namespace {

// Bytes a quoted string cannot hold as they are: '"', '\\', control
// characters and (class 2) the HTML characters; bytes above ASCII (class 3)
// need a look at the whole UTF-8 sequence.
constexpr struct QuoteClasses {
  unsigned char v[256];
  constexpr QuoteClasses() : v() {
    for (int c = 0; c < 0x20; ++c) v[c] = 1;
    v[static_cast<unsigned char>('"')] = 1;
    v[static_cast<unsigned char>('\\')] = 1;
    v[static_cast<unsigned char>('<')] = 2;
    v[static_cast<unsigned char>('>')] = 2;
    v[static_cast<unsigned char>('&')] = 2;
    for (int c = 0x80; c < 0x100; ++c) v[c] = 3;
  }
} kQuoteClass;

// Only these lead bytes start a terminal control: U+0080-U+009F (C2),
// U+061C (D8) and the marks and separators from U+200E on (E2).
constexpr bool mayStartTerminalControl(unsigned char lead) { return lead == 0xC2 || lead == 0xD8 || lead == 0xE2; }

}  // namespace

void AppendQuoted(std::string& out, std::string_view s, const WriterOptions& opts) {
  const bool escapeHTML = opts.escapeHTML;
  const bool escapeTerminal = opts.escapeTerminalControls;
  // A rune above ASCII that is not written as it is: invalid UTF-8, the line
  // and paragraph separators (they end lines in script sources), terminal
  // controls when asked.
  const auto special = [&](unsigned char lead, text::Rune r) {
    return (r.cp == text::kRuneError && r.width == 1) || r.cp == 0x2028 || r.cp == 0x2029 ||
           (escapeTerminal && mayStartTerminalControl(lead) && text::IsTerminalControl(r.cp));
  };
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  const auto* data = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // A run of bytes and whole runes that are written as they are.
    std::size_t run = i;
    for (;;) {
      while (i < n && (kQuoteClass.v[data[i]] == 0 || (kQuoteClass.v[data[i]] == 2 && !escapeHTML))) ++i;
      if (i >= n || data[i] < 0x80) break;
      const auto r = text::DecodeRune(s, i);
      if (special(data[i], r)) break;
      i += r.width;
    }
    out.append(s.data() + run, i - run);
    if (i >= n) break;
    auto c = data[i];
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: appendU(out, c);
      }
      ++i;
      continue;
    }
    const auto r = text::DecodeRune(s, i);
    appendU(out, r.cp == text::kRuneError && r.width == 1 ? 0xFFFDu : static_cast<unsigned>(r.cp));
    i += r.width;
  }
  out += '"';
}

Writer::Writer(WriterOptions opts) : opts_(std::move(opts)) {}

void Writer::spillPiece() {
  if (sink_) {
    sink_(out_);
    out_.clear();
    return;
  }
  pieces_.push_back(std::move(out_));
  out_ = std::string();
  out_.reserve(kPiece + kPiece / 8);
}

void Writer::joinPieces() const {
  std::size_t n = out_.size();
  for (const auto& p : pieces_) n += p.size();
  std::string all;
  all.reserve(n);
  for (const auto& p : pieces_) all += p;
  all += out_;
  pieces_.clear();
  out_ = std::move(all);
}

std::vector<std::string_view> Writer::pieces() const {
  std::vector<std::string_view> out(pieces_.begin(), pieces_.end());
  out.emplace_back(out_);
  return out;
}

bool Writer::setEscapeHTML(bool on) { return std::exchange(opts_.escapeHTML, on); }

void Writer::fail(errs::Err err) {
  if (!err_) err_ = std::move(err);
}

void Writer::newline(std::size_t depth) {
  if (opts_.indent.empty() || opts_.checkOnly) return;
  // A newline and the indentation of every depth so far, cut to length.
  const std::size_t want = 1 + depth * opts_.indent.size();
  while (margin_.size() < want) {
    if (margin_.empty()) margin_ = "\n";
    margin_ += opts_.indent;
  }
  out_.append(margin_, 0, want);
}

void Writer::beforeValue() {
  spill();
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (stack_.empty()) return;
  Level& top = stack_.back();
  if (top.object) {
    fail(errs::Plain("json: object value without a key"));
    return;
  }
  if (!top.first) out_ += ',';
  top.first = false;
  newline(stack_.size());
}

Writer& Writer::beginObject() {
  beforeValue();
  out_ += '{';
  stack_.push_back(Level{true});
  return *this;
}

Writer& Writer::endObject() {
  if (stack_.empty() || !stack_.back().object || afterKey_) {
    fail(errs::Plain("json: unbalanced object"));
    return *this;
  }
  bool empty = stack_.back().first;
  stack_.pop_back();
  if (!empty) newline(stack_.size());
  out_ += '}';
  return *this;
}

Writer& Writer::beginArray() {
  beforeValue();
  out_ += '[';
  stack_.push_back(Level{false});
  return *this;
}

Writer& Writer::endArray() {
  if (stack_.empty() || stack_.back().object) {
    fail(errs::Plain("json: unbalanced array"));
    return *this;
  }
  bool empty = stack_.back().first;
  stack_.pop_back();
  if (!empty) newline(stack_.size());
  out_ += ']';
  return *this;
}

Writer& Writer::key(std::string_view k) {
  if (stack_.empty() || !stack_.back().object || afterKey_) {
    fail(errs::Plain("json: key outside an object"));
    return *this;
  }
  spill();
  Level& top = stack_.back();
  if (!top.first) out_ += ',';
  top.first = false;
  newline(stack_.size());
  afterKey_ = true;
  if (opts_.checkOnly) return *this;
  AppendQuoted(out_, k, opts_);
  out_ += opts_.indent.empty() ? ":" : ": ";
  return *this;
}

Writer& Writer::null() {
  beforeValue();
  if (opts_.checkOnly) return *this;
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool b) {
  beforeValue();
  if (opts_.checkOnly) return *this;
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::string(std::string_view s) {
  beforeValue();
  if (opts_.checkOnly) return *this;
  AppendQuoted(out_, s, opts_);
  return *this;
}

Writer& Writer::int64(std::int64_t i) {
  beforeValue();
  if (opts_.checkOnly) return *this;
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, r.ptr);
  return *this;
}

Writer& Writer::uint64(std::uint64_t u) {
  beforeValue();
  if (opts_.checkOnly) return *this;
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, u);
  out_.append(buf, r.ptr);
  return *this;
}

namespace {
errs::Err unsupported(double d) {
  std::string t = std::isnan(d) ? "NaN" : (d > 0 ? "+Inf" : "-Inf");
  return errs::Plain("json: unsupported value: " + t);
}
}  // namespace

Writer& Writer::float64(double d) {
  if (!std::isfinite(d)) {
    fail(unsupported(d));
    return *this;
  }
  beforeValue();
  if (opts_.checkOnly) return *this;
  detail::AppendFloat64(out_, d);
  return *this;
}

Writer& Writer::float32(float f) {
  if (!std::isfinite(f)) {
    fail(unsupported(f));
    return *this;
  }
  beforeValue();
  if (opts_.checkOnly) return *this;
  detail::AppendFloat32(out_, f);
  return *this;
}

Writer& Writer::number(std::string_view text) {
  if (!detail::IsNumberText(text)) {
    fail(errs::Plain("json: invalid number literal \"" + std::string(text) + "\""));
    return *this;
  }
  beforeValue();
  out_ += text;
  return *this;
}

// A free-form number: integers exactly as held, other numbers in the float
// form (so 1.50 is written 1.5, as a float value would be).
void Writer::writeNumberValue(std::string_view text) {
  if (!detail::IsNumberText(text)) {
    fail(errs::Plain("json: unsupported value: " + std::string(text)));
    return;
  }
  if (detail::IsIntegerText(text)) {
    beforeValue();
    out_ += text;
    return;
  }
  if (auto d = detail::ParseFloat64(text)) {
    float64(*d);
    return;
  }
  // Beyond the float range: keep the text rather than lose the value.
  beforeValue();
  out_ += text;
}

Writer& Writer::raw(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\n' || text[b] == '\r')) ++b;
  if (b == e) return null();
  if (auto err = Validate(text)) {
    fail(errs::Wrapf("json: invalid raw value", err));
    return *this;
  }
  if (opts_.checkOnly) {
    beforeValue();
    return *this;
  }
  rawTokens(text);
  return *this;
}

namespace {

// A string or literal token of valid JSON, with HTML characters and
// terminal controls escaped when asked; everything else, escapes included,
// stays as written.
void appendRawToken(std::string& out, std::string_view tok, const WriterOptions& opts) {
  if (!opts.escapeHTML && !opts.escapeTerminalControls) {
    out += tok;
    return;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(tok.data());
  std::size_t run = 0;
  for (std::size_t i = 0; i < tok.size();) {
    const unsigned char c = data[i];
    if (c < 0x80) {
      if (opts.escapeHTML && (c == '<' || c == '>' || c == '&')) {
        out.append(tok.data() + run, i - run);
        appendU(out, c);
        run = i + 1;
      }
      ++i;
      continue;
    }
    const auto r = text::DecodeRune(tok, i);
    const bool invalid = r.cp == text::kRuneError && r.width == 1;
    if (opts.escapeTerminalControls && (invalid || text::IsTerminalControl(r.cp))) {
      out.append(tok.data() + run, i - run);
      appendU(out, invalid ? 0xFFFDu : static_cast<unsigned>(r.cp));
      run = i + r.width;
    } else if (opts.escapeHTML && (r.cp == 0x2028 || r.cp == 0x2029)) {
      out.append(tok.data() + run, i - run);
      appendU(out, static_cast<unsigned>(r.cp));
      run = i + r.width;
    }
    i += r.width;
  }
  out.append(tok.data() + run, tok.size() - run);
}

}  // namespace

// Walks validated JSON token by token, so layout follows this writer while
// key order, number text and string escapes stay as they were.
void Writer::rawTokens(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case ',':
      case ':':
        ++i;
        continue;
      case '{':
        beginObject();
        ++i;
        continue;
      case '}':
        endObject();
        ++i;
        continue;
      case '[':
        beginArray();
        ++i;
        continue;
      case ']':
        endArray();
        ++i;
        continue;
      default:
        break;
    }
    std::size_t j = i;
    if (c == '"') {
      ++j;
      while (t[j] != '"') j += t[j] == '\\' ? 2 : 1;
      ++j;
    } else {
      while (j < t.size() && t[j] != ',' && t[j] != '}' && t[j] != ']' && t[j] != ' ' && t[j] != '\t' &&
             t[j] != '\n' && t[j] != '\r') {
        ++j;
      }
    }
    std::string_view tok = t.substr(i, j - i);
    if (c == '"' && !stack_.empty() && stack_.back().object && !afterKey_) {
      Level& top = stack_.back();
      if (!top.first) out_ += ',';
      top.first = false;
      newline(stack_.size());
      appendRawToken(out_, tok, opts_);
      out_ += opts_.indent.empty() ? ":" : ": ";
      afterKey_ = true;
    } else {
      beforeValue();
      appendRawToken(out_, tok, opts_);
    }
    i = j;
  }
}

namespace {

bool keyLess(const Member* a, const Member* b) { return a->key < b->key; }

}  // namespace

Writer& Writer::value(const Value& v) {
  switch (v.type()) {
    case Type::Null:
      return null();
    case Type::Bool:
      return boolean(v.asBool());
    case Type::Number:
      writeNumberValue(v.numberText());
      return *this;
    case Type::String:
      return string(v.str());
    case Type::Raw:
      return raw(v.str());
    case Type::Array:
      beginArray();
      for (const auto& item : v.items()) value(item);
      return endArray();
    case Type::Object: {
      beginObject();
      std::vector<const Member*> order;
      order.reserve(v.members().size());
      for (const auto& m : v.members()) order.push_back(&m);
      // std::string compares as unsigned bytes, the order maps are written in.
      if (opts_.sortMapKeys) std::stable_sort(order.begin(), order.end(), keyLess);
      for (const Member* m : order) {
        key(m->key);
        value(m->value);
      }
      return endObject();
    }
  }
  return *this;
}

}  // namespace velmora::json
