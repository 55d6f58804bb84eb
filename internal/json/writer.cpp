#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "internal/json/doc.hpp"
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
  const char u[6] = {'\\', 'u', kHex[(v >> 12) & 0xF], kHex[(v >> 8) & 0xF], kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
  out.append(u, sizeof u);
}

}  // namespace

namespace {

// Bytes a quoted string may not hold as they are: the HTML characters (class
// 1) when HTML escaping is on, '"', '\\' and control characters (class 2)
// always; bytes above ASCII (class 3) need a look at the whole UTF-8
// sequence. A byte below the limit of its mode is written as it is.
constexpr struct QuoteClasses {
  unsigned char v[256];
  constexpr QuoteClasses() : v() {
    v[static_cast<unsigned char>('<')] = 1;
    v[static_cast<unsigned char>('>')] = 1;
    v[static_cast<unsigned char>('&')] = 1;
    for (int c = 0; c < 0x20; ++c) v[c] = 2;
    v[static_cast<unsigned char>('"')] = 2;
    v[static_cast<unsigned char>('\\')] = 2;
    for (int c = 0x80; c < 0x100; ++c) v[c] = 3;
  }
} kQuoteClass;

#if defined(__SSE2__)
// The bytes of x that may need an escape or a look, as a bit mask.
[[gnu::always_inline]] inline unsigned stopsIn(__m128i x, bool html) {
  const __m128i control = _mm_set1_epi8(0x1F);
  __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')));
  stop = _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_max_epu8(x, control), control));
  if (html) {
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(x, _mm_set1_epi8('<')));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(x, _mm_set1_epi8('>')));
    stop = _mm_or_si128(stop, _mm_cmpeq_epi8(x, _mm_set1_epi8('&')));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(stop) | _mm_movemask_epi8(x));
}
#endif

// The first offset from i on whose byte may need an escape or a look: a
// control character, '"', '\\', a byte above ASCII, or with html one of
// "<>&"; n when there is none. Sixteen bytes at a time where the processor
// allows.
[[gnu::always_inline]] inline std::size_t scanPlain(const unsigned char* p, std::size_t i, std::size_t n,
                                                    bool html) {
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    if (unsigned mask = stopsIn(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), html)) {
      return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
  }
  // The last few bytes, most texts' all, looked at in one go through loads
  // that overlap inside the text; only a text with something to escape is
  // then looked at byte by byte.
  const std::size_t left = n - i;
  if (left == 0) return n;
  __m128i x;
  if (n >= 16) {
    x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16));
  } else if (left >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, p + n - 8, 8);
    x = _mm_set_epi64x(static_cast<long long>(b), static_cast<long long>(a));
  } else if (left >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, p + i, 4);
    std::memcpy(&b, p + n - 4, 4);
    x = _mm_set_epi32(0x61616161, 0x61616161, static_cast<int>(b), static_cast<int>(a));
  } else {
    // 'a' where the text has no byte: it needs no escape.
    const unsigned bytes = p[i] | (left > 1 ? p[i + 1] << 8 : 0) | (left > 2 ? p[i + 2] << 16 : 0);
    x = _mm_set_epi32(0x61616161, 0x61616161, 0x61616161, static_cast<int>(bytes | (0x61616161u << (8 * left))));
  }
  if (!stopsIn(x, html)) return n;
#endif
  const unsigned char plainBelow = html ? 1 : 2;
  while (i < n && kQuoteClass.v[p[i]] < plainBelow) ++i;
  return i;
}

// n bytes from src to dst, for the short texts keys and margins are,
// without a call.
[[gnu::always_inline]] inline void copyShort(char* dst, const char* src, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4 && n < 8) {
    std::uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else if (n < 4) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
  } else {
    std::memcpy(dst, src, n);
  }
}

// Only these lead bytes start a terminal control: U+0080-U+009F (C2),
// U+061C (D8) and the marks and separators from U+200E on (E2).
constexpr bool mayStartTerminalControl(unsigned char lead) { return lead == 0xC2 || lead == 0xD8 || lead == 0xE2; }

// Makes margin a newline and indentation at least want bytes long.
void growMargin(std::string& margin, const std::string& indent, std::size_t want) {
  while (margin.size() < want) {
    if (margin.empty()) margin = "\n";
    margin += indent;
  }
}

}  // namespace

namespace {

// AppendQuoted past the first i bytes, which need no escape: apart from the
// usual case, so that it keeps that case short.
[[gnu::noinline]] void appendQuotedFrom(std::string& out, std::string_view s, std::size_t i,
                                        const WriterOptions& opts) {
  const bool escapeHTML = opts.escapeHTML;
  const bool escapeTerminal = opts.escapeTerminalControls;
  // A rune above ASCII that is not written as it is: invalid UTF-8, the line
  // and paragraph separators (they end lines in script sources), terminal
  // controls when asked.
  const auto special = [&](unsigned char lead, text::Rune r) {
    return (r.cp == text::kRuneError && r.width == 1) || r.cp == 0x2028 || r.cp == 0x2029 ||
           (escapeTerminal && mayStartTerminalControl(lead) && text::IsTerminalControl(r.cp));
  };
  const auto* data = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  out.reserve(out.size() + n + 2);
  out += '"';
  out.append(s.data(), i);
  while (i < n) {
    // A run of bytes and whole runes that are written as they are.
    std::size_t run = i;
    for (;;) {
      i = scanPlain(data, i, n, escapeHTML);
      if (i >= n) break;
      if (data[i] < 0x80) break;
      // Runes above ASCII, for as long as they come and need no escape.
      bool stop = false;
      do {
        // Two-byte sequences but those that may hold a control or a mark
        // (leads C2 and D8) need no look beyond their form.
        const unsigned char lead = data[i];
        if (lead >= 0xC3 && lead <= 0xDF && lead != 0xD8 && i + 1 < n && (data[i + 1] & 0xC0) == 0x80) {
          i += 2;
          continue;
        }
        const auto r = text::DecodeRune(s, i);
        stop = special(data[i], r);
        if (!stop) i += r.width;
      } while (!stop && i < n && data[i] >= 0x80);
      if (stop) break;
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

}  // namespace

void AppendQuoted(std::string& out, std::string_view s, const WriterOptions& opts) {
  // Most texts are plain ASCII that needs no escape: copied as they are, in
  // one go; the rest from the first byte that may need one.
  const std::size_t n = s.size();
  const std::size_t i = scanPlain(reinterpret_cast<const unsigned char*>(s.data()), 0, n, opts.escapeHTML);
  if (i != n) return appendQuotedFrom(out, s, i, opts);
  const std::size_t at = out.size();
  out.resize_and_overwrite(at + n + 2, [&](char* p, std::size_t) {
    p[at] = '"';
    copyShort(p + at + 1, s.data(), n);
    p[at + n + 1] = '"';
    return at + n + 2;
  });
}

Writer::Writer(WriterOptions opts) : opts_(std::move(opts)) { depthChanged(); }

void Writer::depthChanged() {
  if (opts_.indent.empty() || opts_.checkOnly) return;
  marginLen_ = 1 + stack_.size() * opts_.indent.size();
  growMargin(margin_, opts_.indent, marginLen_);
}

void Writer::passPiecesTo(std::function<void(std::string_view)> sink) {
  sink_ = std::move(sink);
  spillAt_ = kSinkPiece;
  out_.reserve(kSinkPiece + kSinkPiece / 4);
}

// A text longer than a piece goes to the sink piece by piece, so it is
// never held a second time, escaped, whole. Pieces are cut before a byte
// that can start a rune: a rune, or a byte that is not one, never spans a
// cut, so each piece is escaped as it would be inside the whole text.
void Writer::writeLongString(std::string_view s) {
  const auto* data = reinterpret_cast<const unsigned char*>(s.data());
  std::string part;
  out_ += '"';
  for (std::size_t i = 0; i < s.size();) {
    std::size_t end = std::min(s.size(), i + kSinkPiece);
    while (end < s.size() && (data[end] & 0xC0) == 0x80) ++end;
    part.clear();
    AppendQuoted(part, s.substr(i, end - i), opts_);
    out_.append(part, 1, part.size() - 2);
    spill();
    i = end;
  }
  out_ += '"';
}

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

void Writer::newline(char before, char after, bool lineBreak) {
  // before, the line break with this depth's indentation, after; a zero
  // byte for none.
  const std::size_t want = lineBreak ? marginLen_ : 0;
  const std::size_t at = out_.size();
  const std::size_t len = (before != 0) + want + (after != 0);
  out_.resize_and_overwrite(at + len, [&](char* p, std::size_t) {
    char* q = p + at;
    *q = before;
    q += before != 0;
    copyShort(q, margin_.data(), want);
    q[want] = after;
    return at + len;
  });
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
  newline(top.first ? 0 : ',', 0);
  top.first = false;
}

Writer& Writer::beginObject() {
  beforeValue();
  out_ += '{';
  stack_.push_back(Level{true});
  depthChanged();
  return *this;
}

Writer& Writer::endObject() {
  if (stack_.empty() || !stack_.back().object || afterKey_) {
    fail(errs::Plain("json: unbalanced object"));
    return *this;
  }
  bool empty = stack_.back().first;
  stack_.pop_back();
  depthChanged();
  newline(0, '}', !empty);
  return *this;
}

Writer& Writer::beginArray() {
  beforeValue();
  out_ += '[';
  stack_.push_back(Level{false});
  depthChanged();
  return *this;
}

Writer& Writer::endArray() {
  if (stack_.empty() || stack_.back().object) {
    fail(errs::Plain("json: unbalanced array"));
    return *this;
  }
  bool empty = stack_.back().first;
  stack_.pop_back();
  depthChanged();
  newline(0, ']', !empty);
  return *this;
}

Writer& Writer::elements(std::string_view text) {
  if (stack_.empty() || stack_.back().object || afterKey_) {
    fail(errs::Plain("json: elements outside an array"));
    return *this;
  }
  if (text.empty()) return *this;
  if (stack_.back().first && text.front() == ',') text.remove_prefix(1);
  stack_.back().first = false;
  if (sink_) {
    // Already laid out: straight to the sink, never copied into a piece.
    if (!out_.empty()) spillPiece();
    sink_(text);
    return *this;
  }
  out_ += text;
  spill();
  return *this;
}

Writer& Writer::plainKey(std::string_view k) {
  // The comma, the line break, the key and the colon in one copy.
  Level& top = stack_.back();
  const std::size_t comma = top.first ? 0 : 1;
  top.first = false;
  afterKey_ = true;
  // Indented output (a margin) puts a space after the colon.
  const std::size_t margin = marginLen_, space = margin != 0;
  const std::size_t at = out_.size();
  const std::size_t len = comma + margin + k.size() + 3 + space;
  out_.resize_and_overwrite(at + len, [&](char* p, std::size_t) {
    char* q = p + at;
    *q = ',';
    q += comma;
    copyShort(q, margin_.data(), margin);
    q += margin;
    *q++ = '"';
    copyShort(q, k.data(), k.size());
    q += k.size();
    // Without a margin the space falls on the end, which the string sets
    // to its terminator after.
    q[0] = '"';
    q[1] = ':';
    q[2] = ' ';
    return at + len;
  });
  return *this;
}

Writer& Writer::keyAnyway(std::string_view k) {
  if (stack_.empty() || !stack_.back().object || afterKey_) {
    fail(errs::Plain("json: key outside an object"));
    return *this;
  }
  spill();
  if (!opts_.checkOnly && plainName(k)) return plainKey(k);
  Level& top = stack_.back();
  newline(top.first ? 0 : ',', 0);
  top.first = false;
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
  if (afterKey_ && !opts_.checkOnly && out_.size() < spillAt_ && s.size() <= kSinkPiece) [[likely]] {
    // A member's value: nothing goes before it.
    afterKey_ = false;
    AppendQuoted(out_, s, opts_);
    return *this;
  }
  beforeValue();
  if (opts_.checkOnly) return *this;
  if (sink_ && s.size() > kSinkPiece) {
    writeLongString(s);
    return *this;
  }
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
      newline(top.first ? 0 : ',', 0);
      top.first = false;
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

// Keys compare as unsigned bytes, the order maps are written in.
bool viewKeyLess(const MemberView& a, const MemberView& b) { return a.key < b.key; }

}  // namespace

Writer& Writer::value(const Value& v) { return view(View(v)); }

Writer& Writer::view(View v) {
  switch (v.type()) {
    case Type::Null:
      return null();
    case Type::Bool:
      return boolean(v.asBool());
    case Type::Number:
      writeNumberValue(v.numberText());
      return *this;
    case Type::String:
      if (v.value()) return string(v.str());
      // Decoded here rather than through str(), which would have the
      // Document keep the decoded text of every escaped string.
      AssignString(v, text_);
      return string(text_);
    case Type::Raw:
      return raw(v.rawText());
    case Type::Array:
      beginArray();
      for (View item : v.items()) view(item);
      return endArray();
    case Type::Object: {
      beginObject();
      auto members = v.members();
      std::vector<MemberView> order;
      order.reserve(members.size());
      for (const MemberView& m : members) order.push_back(m);
      if (opts_.sortMapKeys) std::stable_sort(order.begin(), order.end(), viewKeyLess);
      for (const MemberView& m : order) {
        key(m.key);
        view(m.value);
      }
      return endObject();
    }
  }
  return *this;
}

}  // namespace velmora::json
