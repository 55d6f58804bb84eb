// Reading values from a checked text, and Views over Values and Documents.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_set>

#include "internal/json/ascii.hpp"
#include "internal/json/doc.hpp"
#include "internal/json/numbers.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::json {

namespace detail {

namespace {

// Only meaningful for a hex digit: anything else falls through to the last line and gives a
// meaningless number, so callers pass checked digits. 'b' gives 11 and 'F' gives 15.
int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Reads exactly four digits with no bounds check, most significant first: "00e9" gives 0xE9. The
// caller makes sure that at + 4 stays inside t.
char32_t hex4(std::string_view t, std::size_t at) {
  char32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v * 16 + static_cast<char32_t>(hexVal(t[at + i]));
  return v;
}

}  // namespace

// Takes the offset of the opening quote and returns the one just past the closing quote. clean
// ends up true when the bytes between the quotes can serve as the decoded string unchanged.
// Nothing but a closing quote ends the loop, so the text must have been checked first.
std::size_t StringEnd(std::string_view t, std::size_t i, bool& clean) {
  const auto* data = reinterpret_cast<const unsigned char*>(t.data());
  clean = true;
  ++i;
  while (true) {
    i = ScanString(t, i, true);
    unsigned char c = data[i];
    if (c == '"') return i + 1;
    if (c == '\\') {
      clean = false;
      // The escaped character is stepped over together with its backslash, so the quote in \" does
      // not end the string. A surrogate pair is simply two steps of six.
      i += t[i + 1] == 'u' ? 6 : 2;
      continue;
    }
    // Above ASCII (checked text holds no control characters in strings).
    auto r = text::DecodeRune(t, i);
    // The width tells a broken byte from a U+FFFD that is really in the text, which is three bytes
    // long and leaves the string clean.
    if (r.cp == text::kRuneError && r.width == 1) clean = false;
    i += r.width;
  }
}

namespace {

// A run of a string's content: as it is when it is valid UTF-8, else with
// each byte that starts no valid sequence as U+FFFD.
void appendRun(std::string& out, std::string_view run) {
  if (text::ValidUTF8(run)) {
    out.append(run);
    return;
  }
  for (std::size_t i = 0; i < run.size();) {
    auto r = text::DecodeRune(run, i);
    if (r.cp == text::kRuneError && r.width == 1) {
      text::AppendUTF8(out, text::kRuneError);
    } else {
      out.append(run.data() + i, r.width);
    }
    i += r.width;
  }
}

}  // namespace

// Alternates between copying a run and decoding the escape that ended it. It adds to out without
// clearing it, and returns the same offset as StringEnd.
std::size_t AppendString(std::string_view t, std::size_t i, std::string& out) {
  const auto* data = reinterpret_cast<const unsigned char*>(t.data());
  ++i;
  while (true) {
    std::size_t run = i;
    // Checked text holds no control characters: only a quote or a
    // backslash ends a run.
    i = ScanString(t, i, false);
    appendRun(out, t.substr(run, i - run));
    unsigned char c = data[i];
    if (c == '"') return i + 1;
    if (c == '\\') {
      char e = t[i + 1];
      i += 2;
      switch (e) {
        // Inside the switch, continue goes on with the outer loop, so a new run starts right after
        // the escape. Only 'u' breaks out to the code below.
        case 'b': out += '\b'; continue;
        case 'f': out += '\f'; continue;
        case 'n': out += '\n'; continue;
        case 'r': out += '\r'; continue;
        case 't': out += '\t'; continue;
        case 'u': break;
        default: out += e; continue;  // " \ /
      }
      char32_t r = hex4(t, i);
      i += 4;
      // A low surrogate that comes first fails the r < 0xDC00 test below and becomes U+FFFD as
      // well.
      if (r >= 0xD800 && r < 0xE000) {
        // A high surrogate followed by an escaped low one makes a pair;
        // anything else leaves a replacement character.
        if (r < 0xDC00 && i + 6 <= t.size() && t[i] == '\\' && t[i + 1] == 'u' && isHex(t[i + 2]) &&
            isHex(t[i + 3]) && isHex(t[i + 4]) && isHex(t[i + 5])) {
          char32_t lo = hex4(t, i + 2);
          if (lo >= 0xDC00 && lo < 0xE000) {
            text::AppendUTF8(out, 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00));
            i += 6;
            continue;
          }
        }
        r = text::kRuneError;
      }
      text::AppendUTF8(out, r);
      continue;
    }
  }
}

// Literals are told by their first letter alone, which relies on the text having been checked.
std::size_t AtomEnd(std::string_view t, std::size_t i) {
  switch (t[i]) {
    case 't':
    case 'n':
      return i + 4;
    case 'f':
      return i + 5;
    default:
      break;
  }
  // The number grammar, not just its characters: with trailing data allowed,
  // "123-4" holds the number 123.
  auto digits = [&] {
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  };
  if (t[i] == '-') ++i;
  // A leading zero is the whole integer part: in "012" the number ends after the 0.
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else {
    digits();
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    digits();
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    digits();
  }
  return i;
}

// off is the opening quote. A clean string comes back as a view into the text; any other is
// decoded once per offset and kept in decoded.
std::string_view Doc::decodedString(std::uint64_t off, std::size_t* endOut) const {
  bool clean;
  std::size_t end = StringEnd(text, off, clean);
  if (endOut) *endOut = end;
  // Drops both quotes: for "ab" at offset 3, end is 7 and the view is the 2 bytes from offset 4.
  if (clean) return text.substr(off + 1, end - off - 2);
  // This const method fills a shared cache, hence the lock. The view returned below outlives the
  // lock, so a decoded string must neither move nor change once it is stored.
  std::lock_guard<std::mutex> lock(mu);
  auto [it, added] = decoded.try_emplace(off);
  if (added) AppendString(text, off, it->second);
  return it->second;
}

// Sets the size of the first chunk from the text's length, for instance 51 entries for 100 bytes
// if kChunk is no smaller. The chunk itself is allocated by more().
void Boxes::reserve(std::uint64_t size) {
  const std::uint64_t most = size / 2 + 1;
  first_ = std::min(most, kChunk);
  chunks_.reserve(static_cast<std::size_t>(most / kChunk + 1));
}

// A second chunk is added only once the first is kChunk long, so with several chunks all have the
// same length. Replacing the first chunk moves its entries: no reference to one may be held across
// this call.
void Boxes::more() {
  if (chunks_.size() == 1 && room_ < kChunk) {
    // A first chunk made for a short text, which holds more boxes than it
    // could: as long as the others.
    auto whole = std::make_unique_for_overwrite<Entry[]>(kChunk);
    std::memcpy(whole.get(), chunks_[0].get(), room_ * sizeof(Entry));
    chunks_[0] = std::move(whole);
    room_ = kChunk;
    return;
  }
  const std::uint64_t size = chunks_.empty() ? first_ : kChunk;
  chunks_.push_back(std::make_unique_for_overwrite<Entry[]>(size));
  room_ += size;
}

// Packs the box's length and count into one 32-bit shape. If either is too large for its bits,
// both go to wide_ and the shape holds their index there. On false the shape has not been written.
bool Boxes::close(std::uint64_t k, std::uint64_t end, std::uint32_t count, bool repeats) {
  const std::uint64_t length = end - start(k);
  std::uint32_t shape = repeats ? kRepeats : 0;
  if (length <= kLengthMask && count <= kCountMask) {
    shape |= count << kCountShift | static_cast<std::uint32_t>(length);
  } else {
    if (wide_.size() > kIndexMask) return false;
    shape |= kWide | static_cast<std::uint32_t>(wide_.size());
    wide_.push_back(Wide{length, count});
  }
  entry(k).shape = shape;
  return true;
}

// Finds the first box after from that starts at off or later, or n_ if there is none; starts must
// ascend with the index. With from 0, n_ 20 and box 6 the first far enough, the steps try 1, 3 and
// 7, then the halving tries 5 and 6.
std::uint64_t Boxes::past(std::uint64_t off, std::uint64_t from) const {
  // A value may hold any number of boxes: steps that double, then halving
  // the last one, pass them in time that grows with the log of their number.
  std::uint64_t below = from, step = 1, above;
  while (true) {
    above = below + step;
    if (above >= n_) {
      // n_ only serves as an upper bound: the halving below reads boxes strictly between the two
      // ends, so no start is asked of a box that does not exist.
      above = n_;
      break;
    }
    if (start(above) >= off) break;
    below = above;
    step *= 2;
  }
  while (above - below > 1) {
    const std::uint64_t mid = below + (above - below) / 2;
    if (start(mid) < off) {
      below = mid;
    } else {
      above = mid;
    }
  }
  return above;
}

// Counts what is allocated, not what is in use.
std::size_t Boxes::bytes() const {
  return static_cast<std::size_t>(room_) * sizeof(Entry) + chunks_.capacity() * sizeof(chunks_[0]) +
         wide_.capacity() * sizeof(Wide);
}

}  // namespace detail

namespace {

// x is either a tagged box index or a plain text offset. A box knows its end, so a large array or
// object is passed without scanning its content.
std::size_t valueEnd(const detail::Doc& d, std::uint64_t x) {
  if (x & detail::kBoxTag) return d.boxes.stop(x & ~detail::kBoxTag);
  const char c = d.text[x];
  if (c == '"') return detail::QuotedEnd(d.text, x);
  // An empty array or object, which has no box.
  if (c == '[' || c == '{') return detail::SkipSpace(d.text, x + 1) + 1;
  return detail::AtomEnd(d.text, x);
}

std::uint64_t valueStart(const detail::Doc& d, std::uint64_t x) {
  if (x & detail::kBoxTag) return d.boxes.start(x & ~detail::kBoxTag);
  return x;
}

// The offset of the first value after the one ending at i, past the comma.
std::size_t afterComma(std::string_view t, std::size_t i) {
  i = detail::SkipSpace(t, i);
  return detail::SkipSpace(t, i + 1);  // the comma
}

}  // namespace

// For document text the first character decides, which is enough because the text was checked:
// whatever is no bracket, quote or literal must be a number.
Type View::type() const {
  if (!p_) return Type::Null;
  if (x_ == kValue) return value()->type();
  const auto& d = doc();
  switch (d.text[valueStart(d, x_)]) {
    case '{': return Type::Object;
    case '[': return Type::Array;
    case '"': return Type::String;
    case 't':
    case 'f': return Type::Bool;
    case 'n': return Type::Null;
    default: return Type::Number;
  }
}

bool View::asBool() const {
  if (!p_) return false;
  if (x_ == kValue) return value()->asBool();
  // The tag is tested first, since a tagged x_ is a box index and not an offset into the text.
  return !(x_ & kBox) && doc().text[x_] == 't';
}

// Numbers give their literal as written; null, booleans, arrays and objects give an empty view.
std::string_view View::str() const {
  if (!p_) return {};
  if (x_ == kValue) return value()->str();
  if (x_ & kBox) return {};
  const auto& d = doc();
  char c = d.text[x_];
  if (c == '"') return d.string(x_);
  if (c == '-' || (c >= '0' && c <= '9')) return d.text.substr(x_, detail::AtomEnd(d.text, x_) - x_);
  return {};
}

// v must be a string. The decoded text goes to the caller's buffer instead of the Document's
// cache, so nothing stays behind for each escaped string.
void AssignString(View v, std::string& out) {
  if (const Value* val = v.value()) {
    out.assign(val->str());
    return;
  }
  const auto& d = v.doc();
  // Zero means the quick test did not settle it; no string can end at offset 0, so the value is
  // free for that.
  if (std::size_t end = detail::PlainStringEnd(d.text, v.x_)) {
    out.assign(d.text.data() + v.x_ + 1, end - v.x_ - 2);
    return;
  }
  bool clean;
  std::size_t end = detail::StringEnd(d.text, v.x_, clean);
  if (clean) {
    out.assign(d.text.data() + v.x_ + 1, end - v.x_ - 2);
    return;
  }
  out.clear();
  detail::AppendString(d.text, v.x_, out);
}

bool View::isInteger() const { return isNumber() && detail::IsIntegerText(str()); }

// Numbers are held as text and parsed anew on each call, here and in the conversions below. A
// value that is no number gives nullopt instead of a zero.
std::optional<std::int64_t> View::asInt64() const {
  if (!isNumber()) return std::nullopt;
  return detail::ParseInt64(str());
}

std::optional<std::uint64_t> View::asUint64() const {
  if (!isNumber()) return std::nullopt;
  return detail::ParseUint64(str());
}

std::optional<double> View::asDouble() const {
  if (!isNumber()) return std::nullopt;
  return detail::ParseFloat64(str());
}

std::optional<float> View::asFloat32() const {
  if (!isNumber()) return std::nullopt;
  return detail::ParseFloat32(str());
}

std::size_t View::size() const {
  if (!p_) return 0;
  if (x_ == kValue) return value()->size();
  // Without a box there is nothing to count: an empty array or object, or a value that is neither.
  if (!(x_ & kBox)) return 0;
  return doc().boxes.count(x_ & ~kBox);
}

std::string_view View::rawText() const {
  if (!p_) return {};
  if (x_ == kValue) return value()->rawText();
  const auto& d = doc();
  std::uint64_t start = valueStart(d, x_);
  return d.text.substr(start, valueEnd(d, x_) - start);
}

View::Items View::items() const {
  Items r;
  if (!isArray()) return r;
  auto& it = r.begin_;
  if (x_ == kValue) {
    const auto& v = value()->items();
    it.left_ = v.size();
    if (!v.empty()) it.cur_ = View(v.front());
    return r;
  }
  if (!(x_ & kBox)) return r;  // empty
  const auto& d = doc();
  const std::uint64_t index = x_ & ~kBox;
  it.left_ = d.boxes.count(index);
  // Boxes are numbered in the order they open, so the first one nested in this array, if there is
  // one, follows it directly. next_ must be set before at() uses it on the next line.
  it.next_ = index + 1;
  it.cur_ = d.at(detail::SkipSpace(d.text, d.boxes.start(index) + 1), it.next_);
  return r;
}

template <>
detail::ViewIterator<View>& detail::ViewIterator<View>::operator++() {
  // The count is checked before any move: after the last item there is no comma, and stepping on
  // would read past the closing bracket.
  if (--left_ == 0) {
    cur_ = View();
    return *this;
  }
  if (cur_.x_ == View::kValue) {
    cur_ = View(*(cur_.value() + 1));
    return *this;
  }
  const auto& d = cur_.doc();
  cur_ = d.at(afterComma(d.text, valueEnd(d, cur_.x_)), next_);
  return *this;
}

namespace {

// The member whose key starts at off: its key text and value.
MemberView memberAt(const detail::Doc& d, std::uint64_t off, std::uint64_t& next) {
  MemberView m;
  std::size_t i = 0;
  // One call gives both the key and the offset past its closing quote.
  m.key = d.string(off, &i);
  i = detail::SkipSpace(d.text, i);
  i = detail::SkipSpace(d.text, i + 1);  // the colon
  m.value = d.at(i, next);
  return m;
}

}  // namespace

View::Members View::members() const {
  Members r;
  if (!isObject()) return r;
  auto& it = r.begin_;
  if (x_ == kValue) {
    const auto& ms = value()->members();
    it.kind_ = Members::iterator::Kind::Values;
    it.left_ = ms.size();
    if (!ms.empty()) {
      it.at_ = ms.data();
      it.cur_ = MemberView{ms.front().key, View(ms.front().value)};
    }
    return r;
  }
  if (!(x_ & kBox)) return r;  // empty
  const auto& d = doc();
  const std::uint64_t index = x_ & ~kBox;
  const bool repeats = d.boxes.repeats(index);
  const std::uint32_t count = d.boxes.count(index);
  Members::iterator walk;
  walk.next_ = index + 1;
  // With repeated keys the loop below ends at the closing brace and not by this count.
  walk.left_ = repeats ? std::numeric_limits<std::size_t>::max() : count;
  walk.cur_ = memberAt(d, detail::SkipSpace(d.text, d.boxes.start(index) + 1), walk.next_);
  if (!repeats) {
    it = walk;
    return r;
  }
  // Keep only the last copy of each key, in input order.
  std::vector<MemberView> all;
  // end is the offset of the closing brace. After each value, the next character that is no space
  // is either that brace or a comma.
  for (std::uint64_t end = d.boxes.stop(index) - 1;;) {
    all.push_back(walk.cur_);
    std::size_t i = detail::SkipSpace(d.text, valueEnd(d, walk.cur_.value.x_));
    if (i >= end) break;
    walk.cur_ = memberAt(d, detail::SkipSpace(d.text, i + 1), walk.next_);
  }
  auto kept = std::make_shared<std::vector<MemberView>>();
  kept->reserve(count);
  std::unordered_set<std::string_view> seen;
  seen.reserve(all.size());
  // Going backwards, the first copy met is the last one in the text. {"a":1,"b":2,"a":3} keeps a:3
  // and then b:2, and the reversal gives b:2, a:3.
  for (std::size_t i = all.size(); i-- > 0;) {
    if (seen.insert(all[i].key).second) kept->push_back(all[i]);
  }
  std::reverse(kept->begin(), kept->end());
  it.kind_ = Members::iterator::Kind::List;
  it.left_ = kept->size();
  it.at_ = kept->data();
  it.cur_ = kept->front();
  // The iterator points into this vector, so the Members must stay alive during the walk. Moving
  // the pointer leaves the elements where they are.
  r.list_ = std::move(kept);
  return r;
}

template <>
detail::ViewIterator<MemberView>& detail::ViewIterator<MemberView>::operator++() {
  if (--left_ == 0) {
    cur_ = MemberView();
    return *this;
  }
  // kind_ says what at_ points to, so the two must be set together: the casts below rely on it.
  switch (kind_) {
    case Kind::Values: {
      const auto* m = static_cast<const Member*>(at_) + 1;
      at_ = m;
      cur_ = MemberView{m->key, View(m->value)};
      break;
    }
    case Kind::List: {
      const auto* m = static_cast<const MemberView*>(at_) + 1;
      at_ = m;
      cur_ = *m;
      break;
    }
    case Kind::Text: {
      const auto& d = cur_.value.doc();
      cur_ = memberAt(d, afterComma(d.text, valueEnd(d, cur_.value.x_)), next_);
      break;
    }
  }
  return *this;
}

// Over document text this is a linear walk through the members on each call. A missing key, or a
// view that is no object, gives an empty View.
View View::find(std::string_view key) const {
  if (x_ == kValue) {
    const Value* f = value()->find(key);
    return f ? View(*f) : View();
  }
  View found;
  for (const auto& m : members()) {
    if (m.key == key) found = m.value;
  }
  return found;
}

Value View::toValue() const {
  if (!p_) return Value();
  if (x_ == kValue) return *value();
  auto raw = rawText();
  // One copy of this value's text is shared by every Value built from it, so the result does not
  // depend on the Document.
  auto src = std::make_shared<const std::string>(raw);
  const std::uint64_t base = valueStart(doc(), x_);
  // Recursion follows the nesting, which the reader bounded.
  struct Build {
    const std::shared_ptr<const std::string>& src;
    std::uint64_t base;
    void operator()(const View& v, Value& out) const {
      const auto& d = v.doc();
      const std::uint64_t start = valueStart(d, v.x_);
      out.src_ = src;
      // Offsets count from the copied text: with base 120, a nested value at 135 gets 15.
      out.srcOff_ = start - base;
      switch (d.text[start]) {
        case '{': {
          out.type_ = Type::Object;
          auto ms = v.members();
          out.members_.reserve(ms.size());
          for (const auto& m : ms) {
            auto& added = out.members_.emplace_back();
            added.key.assign(m.key);
            (*this)(m.value, added.value);
          }
          // The span covers the whole object as written, including earlier copies of repeated keys
          // that members() left out.
          out.srcLen_ = valueEnd(d, v.x_) - start;
          return;
        }
        case '[': {
          out.type_ = Type::Array;
          auto items = v.items();
          out.items_.reserve(items.size());
          for (const View& item : items) (*this)(item, out.items_.emplace_back());
          out.srcLen_ = valueEnd(d, v.x_) - start;
          return;
        }
        case '"': {
          out.type_ = Type::String;
          // One call both fills text_ with the decoded string and gives the end of its span,
          // quotes included.
          out.srcLen_ = detail::AppendString(d.text, start, out.text_) - start;
          return;
        }
        case 't':
          out.type_ = Type::Bool;
          out.bool_ = true;
          out.srcLen_ = 4;
          return;
        case 'f':
          out.type_ = Type::Bool;
          out.srcLen_ = 5;
          return;
        case 'n':
          out.srcLen_ = 4;
          return;
        default:
          out.type_ = Type::Number;
          out.srcLen_ = detail::AtomEnd(d.text, start) - start;
          // Kept as spelled, so 1.50 does not turn into 1.5 here.
          out.text_.assign(d.text.substr(start, out.srcLen_));
          return;
      }
    }
  };
  Value out;
  // Each Value remembers its span in src, which holds the text from base on.
  Build{src, base}(*this, out);
  return out;
}

// ---------------------------------------------------------------------------
// Lookups.

View Find(View obj, std::string_view key) {
  if (const Value* v = obj.value()) {
    const Value* f = Find(*v, key);
    return f ? View(*f) : View();
  }
  View found;
  for (const auto& m : obj.members()) {
    // There is no early exit, so among keys that differ only in case the last one wins: "NAME" in
    // {"Name":1,"name":2} finds 2.
    if (EqualFold(m.key, key)) found = m.value;
  }
  return found;
}

View FindExact(View obj, std::string_view key) { return obj.isObject() ? obj.find(key) : View(); }

}  // namespace velmora::json
