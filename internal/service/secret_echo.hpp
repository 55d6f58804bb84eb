#pragma once
// Where a reply writes back a secret the client sent. Services and proxies
// echo a value in many forms: as sent, or with any of its characters escaped
// the way JSON and other text encoders write them (\u00e4 in either case of
// hex digits, surrogate pairs, \U0001F600, \xe4, \n, \", \\, \/), also inside
// a JSON text that is itself a string of another, and trimmed of the blanks
// around it. The reply need not be one JSON document: it may be cut short,
// be several documents, or be text.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::service {

// The bytes [begin, end) of a text.
struct TextSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const TextSpan&) const = default;
};

class SecretEcho {
 public:
  // An empty secret is never found.
  explicit SecretEcho(std::string_view secret);

  // The stretches of text that show the secret, in order and apart. Each
  // covers whole escapes, so that replacing it leaves none cut in half; none
  // reaches into kept or into a mark already in the text (a piece outside
  // them is found on its own). cutShort: text may have broken off part-way
  // through the secret, so that a start of it at the very end counts when
  // it is long enough to give a real part of the secret away.
  std::vector<TextSpan> find(std::string_view text, std::span<const TextSpan> kept = {}, bool cutShort = false) const;
  bool foundIn(std::string_view text, std::span<const TextSpan> kept = {}) const { return !find(text, kept).empty(); }
  // text with each stretch that find gives replaced by kHiddenSecret.
  std::string hide(std::string_view text, std::span<const TextSpan> kept = {}, bool cutShort = false) const;

  // One form of the secret to look for, with its KMP borders: border[q] is
  // the longest proper prefix of the first q bytes that also ends them.
  struct Needle {
    std::string text;
    std::vector<std::size_t> border;
  };

 private:
  std::vector<Needle> needles_;
};

}  // namespace velmora::service
