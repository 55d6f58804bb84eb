#pragma once
// What a Document keeps, and the helpers that read values from checked text.
// Everything here assumes text the reader has accepted.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/json/json.hpp"
#include "internal/json/scan.hpp"

namespace velmora::json::detail {

// One array or object, in the order their openings appear in the text.
struct Box {
  std::uint64_t start;   // offset of the opening bracket
  std::uint64_t end;     // offset after the closing bracket, kRepeats flag aside
  std::uint32_t count;   // elements, or members counting a repeated key once
  std::uint32_t nested;  // arrays and objects inside it

  static constexpr std::uint64_t kRepeats = std::uint64_t{1} << 63;
  std::uint64_t stop() const { return end & ~kRepeats; }
  bool repeats() const { return (end & kRepeats) != 0; }
};

// A View's tag for an array or object (the rest is its index in boxes).
inline constexpr std::uint64_t kBoxTag = std::uint64_t{1} << 63;

// Counts are 32 bits wide; a text this long could need more.
inline constexpr std::uint64_t kMaxText = std::uint64_t{1} << 33;

struct Doc {
  std::string_view text;
  std::vector<Box> boxes;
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
  // A View of the value at off; next is the index of the next box in the
  // text, advanced past the value when it is an array or object.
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
  if (!obj.p_ || obj.x_ == View::kValue || !(obj.x_ & View::kBox)) return false;
  const Doc& d = obj.doc();
  std::uint64_t index = obj.x_ & ~View::kBox;
  const Box& box = d.boxes[index];
  if (box.repeats()) return false;
  const std::string_view t = d.text;
  const char* p = t.data();
  if (p[box.start] != '{') return false;
  // Inside a checked object every step lands before its closing brace, so
  // no step needs to look for the end of the text.
  const auto skip = [p](std::size_t i) {
    while (IsSpace(p[i])) ++i;
    return i;
  };
  std::uint64_t next = index + 1;
  std::size_t i = box.start + 1;
  for (std::uint32_t left = box.count; left > 0; --left) {
    i = skip(i);  // at the key's opening quote
    std::size_t end;
    const std::string_view key = d.string(i, &end);
    i = skip(skip(end) + 1);  // past the colon
    View value;
    const char c = p[i];
    if (c == '{' || c == '[') {
      const Box& inner = d.boxes[next];
      value = View(&d, View::kBox | next);
      next += 1 + inner.nested;
      i = inner.stop();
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
