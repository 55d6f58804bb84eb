#pragma once
// What a Document keeps, and the helpers that read values from checked text.
// Everything here assumes text the reader has accepted.
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/json/json.hpp"
#include "internal/json/scan.hpp"

namespace velmora::json::detail {

// Where the arrays and objects of a text are (its boxes), in the order their
// openings appear, in 8 bytes each: the low 32 bits of the start, and the
// length, element count and repeated-key flag packed into 32 more, or for
// the few too long or too large for that an index into a table of wide
// ones. Empty ones take nothing: a View of one is its offset, as a scalar's
// is. Nothing records what a box holds: boxes are in the order of their
// starts, and the box of a value is looked for by its start, from one known
// to come no later. A reply of empty containers, or of small ones nested
// deep, then costs the index at most four times its size.
//
// The entries are kept in chunks that never move, so the index grows without
// copying itself (a vector that doubles holds old and new at once).
class Boxes {
 public:
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};

  std::uint64_t size() const { return n_; }
  // Offset of the opening bracket of box k.
  std::uint64_t start(std::uint64_t k) const { return entry(k).start + (k >= wrap_ ? kWrap : 0); }
  // Offset after the closing bracket of box k.
  std::uint64_t stop(std::uint64_t k) const {
    const Entry e = entry(k);
    const std::uint64_t s = e.start + (k >= wrap_ ? kWrap : 0);
    if (!(e.shape & kWide)) [[likely]] return s + (e.shape & kLengthMask);
    return s + wide_[e.shape & kIndexMask].length;
  }
  // Elements, or members counting a repeated key once.
  std::uint32_t count(std::uint64_t k) const {
    const std::uint32_t shape = entry(k).shape;
    if (!(shape & kWide)) [[likely]] return (shape >> kCountShift) & kCountMask;
    return wide_[shape & kIndexMask].count;
  }
  // Whether the object k repeats a key.
  bool repeats(std::uint64_t k) const { return (entry(k).shape & kRepeats) != 0; }

  // The box of the array or object at off, looked for from box `from` on
  // (every box before it starts before off); kNone for an empty one.
  std::uint64_t of(std::uint64_t off, std::uint64_t from) const {
    if (from >= n_) return kNone;
    std::uint64_t s = start(from);
    if (s < off) [[unlikely]] {
      // Past the boxes nested in the values before off.
      from = past(off, from);
      if (from >= n_) return kNone;
      s = start(from);
    }
    return s == off ? from : kNone;
  }

  // The reader's side. Room for the boxes of a text of size bytes, which
  // has at most one per two of them.
  void reserve(std::uint64_t size);
  // A new box starting at start; its index.
  std::uint64_t open(std::uint64_t start) {
    if (n_ == room_) [[unlikely]] more();
    if (start >= kWrap && wrap_ == kNone) [[unlikely]] wrap_ = n_;
    entry(n_).start = static_cast<std::uint32_t>(start);
    return n_++;
  }
  // Box k ends before end; false when it cannot be recorded (too many wide
  // boxes, which takes a text of gigabytes nested tens of thousands deep).
  bool close(std::uint64_t k, std::uint64_t end, std::uint32_t count, bool repeats);

  // Bytes the index takes.
  std::size_t bytes() const;

 private:
  struct Entry {
    std::uint32_t start;  // low 32 bits of the offset of the opening bracket
    std::uint32_t shape;
  };
  // A box's length and count when they do not fit in its shape.
  struct Wide {
    std::uint64_t length;
    std::uint32_t count;
  };
  // The shape: kWide, kRepeats, then the count (10 bits) and the length (20
  // bits), or for a wide box its index in wide_.
  static constexpr std::uint32_t kWide = std::uint32_t{1} << 31, kRepeats = std::uint32_t{1} << 30;
  static constexpr int kCountShift = 20;
  static constexpr std::uint32_t kCountMask = (std::uint32_t{1} << 10) - 1;
  static constexpr std::uint32_t kLengthMask = (std::uint32_t{1} << kCountShift) - 1;
  static constexpr std::uint32_t kIndexMask = kRepeats - 1;
  // Texts are shorter than 2 * kWrap: the boxes from wrap_ on start at kWrap
  // or after.
  static constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
  // Chunks of 1 MiB: a reply of 100,000 records takes one.
  static constexpr int kChunkBits = 17;
  static constexpr std::uint64_t kChunk = std::uint64_t{1} << kChunkBits;

  Entry& entry(std::uint64_t k) const { return chunks_[k >> kChunkBits][k & (kChunk - 1)]; }
  // The first box after from that starts at off or after it (n_ if none),
  // when from starts before off.
  std::uint64_t past(std::uint64_t off, std::uint64_t from) const;
  void more();

  std::vector<std::unique_ptr<Entry[]>> chunks_;
  std::vector<Wide> wide_;
  std::uint64_t n_ = 0;
  std::uint64_t room_ = 0;        // entries the chunks hold
  std::uint64_t first_ = kChunk;  // entries of the first chunk: fewer for a short text
  std::uint64_t wrap_ = kNone;
};

// A View's tag for an array or object (the rest is its index in boxes).
inline constexpr std::uint64_t kBoxTag = std::uint64_t{1} << 63;

// Counts are 32 bits wide; a text this long could need more.
inline constexpr std::uint64_t kMaxText = std::uint64_t{1} << 33;

struct Doc {
  std::string_view text;
  Boxes boxes;
  std::uint64_t root = 0;  // offset of the top value

  // Strings that need decoding (escapes, invalid UTF-8), decoded once when
  // first asked for, by offset. Map nodes never move, so their texts stay put.
  mutable std::mutex mu;
  mutable std::unordered_map<std::uint64_t, std::string> decoded;

  // The decoded text of the string at off; *end, when asked for, gets the
  // offset after it.
  std::string_view string(std::uint64_t off, std::size_t* end = nullptr) const;
  // string() of a text that is not plain ASCII without escapes.
  std::string_view decodedString(std::uint64_t off, std::size_t* end) const;
  // A View of the value at off; next is where its box is looked for (no
  // box before it starts at off or after), moved past that box.
  View at(std::uint64_t off, std::uint64_t& next) const;

  // f(key, value) for each member of obj in order, when obj is an object of
  // a Document without a repeated key: then true. Anything else is left to
  // View::members() (false). Record decoders walk every object this way, so
  // each value's end is found once, where the walk steps over it.
  template <class F>
  static bool EachMember(View obj, F&& f);
};

// Inline, as walks over members ask it for every key.
inline std::string_view Doc::string(std::uint64_t off, std::size_t* endOut) const {
  if (std::size_t end = PlainStringEnd(text, off)) {
    if (endOut) *endOut = end;
    return text.substr(off + 1, end - off - 2);
  }
  return decodedString(off, endOut);
}

// Inline, as walks over elements and members ask it for every value.
inline View Doc::at(std::uint64_t off, std::uint64_t& next) const {
  const char c = text[off];
  if (c == '{' || c == '[') {
    const std::uint64_t k = boxes.of(off, next);
    if (k != Boxes::kNone) {
      next = k + 1;
      return View(this, kBoxTag | k);
    }
  }
  return View(this, off);
}

// Adds to ReadSoFar().
void CountRead(std::uint64_t parsed, std::uint64_t read);

// How a type error names a value's type: "null", "bool", "string", ...
std::string_view TypeName(Type t);

// An offending byte as a syntax error shows it: 'x', '\n', '\x01', 'é'.
std::string QuoteByte(unsigned char c);

// The end (after the closing quote) of the string token at i. clean tells
// whether its text is the token's content as it stands: no escapes and
// valid UTF-8.
std::size_t StringEnd(std::string_view t, std::size_t i, bool& clean);
// Appends the decoded text of the string token at i; returns its end.
std::size_t AppendString(std::string_view t, std::size_t i, std::string& out);
// The end of the number or literal at i.
std::size_t AtomEnd(std::string_view t, std::size_t i);

// Bytes a number's text can hold.
inline constexpr struct NumberChars {
  bool v[256];
  constexpr NumberChars() : v() {
    for (int c = '0'; c <= '9'; ++c) v[c] = true;
    v[static_cast<unsigned char>('-')] = v[static_cast<unsigned char>('+')] = true;
    v[static_cast<unsigned char>('.')] = v[static_cast<unsigned char>('e')] = v[static_cast<unsigned char>('E')] = true;
  }
} kNumberChar;

template <class F>
bool Doc::EachMember(View obj, F&& f) {
  if (!obj.p_ || obj.x_ == View::kValue) return false;
  const Doc& d = obj.doc();
  const std::string_view t = d.text;
  const char* p = t.data();
  // An empty object has no box, and no members.
  if (!(obj.x_ & View::kBox)) return p[obj.x_] == '{';
  const std::uint64_t index = obj.x_ & ~View::kBox;
  if (d.boxes.repeats(index)) return false;
  const std::uint64_t start = d.boxes.start(index);
  if (p[start] != '{') return false;
  // Inside a checked object every step lands before its closing brace, so
  // no step needs to look for the end of the text.
  const auto skip = [p](std::size_t i) {
    while (IsSpace(p[i])) ++i;
    return i;
  };
  std::uint64_t next = index + 1;
  std::size_t i = start + 1;
  for (std::uint32_t left = d.boxes.count(index); left > 0; --left) {
    i = skip(i);  // at the key's opening quote
    std::size_t end;
    const std::string_view key = d.string(i, &end);
    i = skip(skip(end) + 1);  // past the colon
    View value;
    const char c = p[i];
    if (c == '{' || c == '[') {
      const std::uint64_t k = d.boxes.of(i, next);
      if (k != Boxes::kNone) {
        value = View(&d, View::kBox | k);
        next = k + 1;
        i = d.boxes.stop(k);
      } else {
        value = View(&d, i);
        i = skip(i + 1) + 1;
      }
    } else {
      value = View(&d, i);
      if (c == '"') {
        i = QuotedEnd(t, i);
      } else if (c == 't' || c == 'n') {
        i += 4;
      } else if (c == 'f') {
        i += 5;
      } else {
        // A number inside an object ends where its characters do.
        while (kNumberChar.v[static_cast<unsigned char>(p[i])]) ++i;
      }
    }
    f(key, value);
    i = skip(i) + 1;  // the comma, or the closing brace
  }
  return true;
}

}  // namespace velmora::json::detail
