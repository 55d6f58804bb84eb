#include "internal/service/secret_echo.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "internal/service/errors.hpp"
#include "internal/text/unicode.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::service {

namespace {

// A JSON text inside a string of another is escaped twice; three levels
// cover what services do, and keep a run of backslashes from multiplying the
// work without end.
constexpr int kMaxDepth = 3;
// The shortest start of the secret that counts at the end of a text cut
// short: shorter pieces give little away and end ordinary texts too often.
constexpr std::size_t kMinCutPiece = 4;
// The longest escape, a surrogate pair such as \uD83D\uDE00.
constexpr std::size_t kMaxEscape = 12;

using Needle = SecretEcho::Needle;

unsigned char byteOf(char c) { return static_cast<unsigned char>(c); }

Needle makeNeedle(std::string_view text) {
  Needle n{std::string(text), std::vector<std::size_t>(text.size() + 1, 0)};
  for (std::size_t q = 2; q <= n.text.size(); ++q) {
    std::size_t k = n.border[q - 1];
    while (k > 0 && n.text[k] != n.text[q - 1]) k = n.border[k];
    if (n.text[k] == n.text[q - 1]) ++k;
    n.border[q] = k;
  }
  return n;
}

enum class Read { NeedMore, Invalid, Done };

struct Escape {
  Read state = Read::Invalid;
  std::size_t length = 0;
  char32_t cp = 0;
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Escape hexEscape(std::string_view s, std::size_t at, std::size_t digits) {
  char32_t v = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (i >= s.size()) return {Read::NeedMore};
    const int d = hexDigit(s[i]);
    if (d < 0) return {};
    v = v * 16 + static_cast<char32_t>(d);
  }
  return {Read::Done, at + digits, v};
}

constexpr bool highSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool lowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The escape s starts with (s[0] is a backslash), in any of the forms JSON,
// JavaScript, Python and Go write. atEnd: nothing follows s, so an escape
// still open is no escape.
Escape readEscape(std::string_view s, bool atEnd) {
  const auto complete = [atEnd](Escape e) { return e.state == Read::NeedMore && atEnd ? Escape{} : e; };
  if (s.size() < 2) return complete({Read::NeedMore});
  switch (s[1]) {
    case '"': case '\\': case '/': case '\'':
      return {Read::Done, 2, byteOf(s[1])};
    case 'a': return {Read::Done, 2, '\a'};
    case 'b': return {Read::Done, 2, '\b'};
    case 'f': return {Read::Done, 2, '\f'};
    case 'n': return {Read::Done, 2, '\n'};
    case 'r': return {Read::Done, 2, '\r'};
    case 't': return {Read::Done, 2, '\t'};
    case 'v': return {Read::Done, 2, '\v'};
    case 'x':
      return complete(hexEscape(s, 2, 2));
    case 'U': {
      const Escape e = hexEscape(s, 2, 8);
      if (e.state == Read::Done && (e.cp > 0x10FFFF || highSurrogate(e.cp) || lowSurrogate(e.cp))) return {};
      return complete(e);
    }
    case 'u': {
      const Escape e = hexEscape(s, 2, 4);
      if (e.state != Read::Done) return complete(e);
      // Half a pair alone reads as U+FFFD, as JSON decoders have it.
      const Escape alone{Read::Done, 6, text::kRuneError};
      if (lowSurrogate(e.cp)) return alone;
      if (!highSurrogate(e.cp)) return e;
      if ((s.size() > 6 && s[6] != '\\') || (s.size() > 7 && s[7] != 'u')) return alone;
      const Escape low = hexEscape(s, 8, 4);
      if (low.state == Read::NeedMore) return atEnd ? alone : low;
      if (low.state == Read::Invalid || !lowSurrogate(low.cp)) return alone;
      return {Read::Done, 12, 0x10000 + ((e.cp - 0xD800) << 10) + (low.cp - 0xDC00)};
    }
    default:
      return {};
  }
}

// How many bytes of text the escape at i (a backslash) takes as a JSON
// decoder reads it, 1 when it is none.
std::size_t escapeLength(std::string_view text, std::size_t i) {
  const std::string_view s = text.substr(i, kMaxEscape);
  const Escape e = readEscape(s, i + s.size() == text.size());
  return e.state == Read::Done ? e.length : 1;
}

// Found stretches arrive nearly in order; overlapping ones are joined at
// once, so that one place found at every depth is held once.
void add(std::vector<TextSpan>& found, TextSpan s) {
  if (!found.empty() && s.begin < found.back().end && found.back().begin < s.end) {
    found.back() = {std::min(s.begin, found.back().begin), std::max(s.end, found.back().end)};
    return;
  }
  found.push_back(s);
}

// Sorted, with overlapping stretches joined (touching ones stay apart, so
// that two echoes side by side give two marks).
void joinOverlaps(std::vector<TextSpan>& spans) {
  std::sort(spans.begin(), spans.end(), [](const TextSpan& a, const TextSpan& b) { return a.begin < b.begin; });
  std::size_t n = 0;
  for (const TextSpan& s : spans) {
    if (n > 0 && s.begin < spans[n - 1].end) {
      spans[n - 1].end = std::max(spans[n - 1].end, s.end);
    } else {
      spans[n++] = s;
    }
  }
  spans.resize(n);
}

// Each of the joined spans widened to whole escapes, so that no mark leaves
// half an escape behind to garble what follows it.
void wholeEscapes(std::string_view text, std::vector<TextSpan>& spans) {
  // The begins and last bytes of joined spans rise in turn, so one pass from
  // backslash to backslash, reading escapes as a decoder does from the
  // start, finds the escape each of them lies in, if any.
  const std::size_t points = 2 * spans.size();
  const auto point = [&](std::size_t k) { return k % 2 == 0 ? spans[k / 2].begin : spans[k / 2].end - 1; };
  std::size_t k = 0;
  for (std::size_t at = text.find('\\'); at != std::string_view::npos && k < points;
       at = text.find('\\', at)) {
    while (k < points && point(k) < at) ++k;
    const std::size_t end = at + escapeLength(text, at);
    for (; k < points && point(k) < end; ++k) {
      if (k % 2 == 0) {
        spans[k / 2].begin = at;
      } else {
        spans[k / 2].end = end;
      }
    }
    at = end;
  }
  joinOverlaps(spans);
}

// The parts of spans outside every kept stretch (both sorted and joined).
std::vector<TextSpan> outside(const std::vector<TextSpan>& spans, const std::vector<TextSpan>& kept) {
  std::vector<TextSpan> out;
  std::size_t j = 0;
  for (const TextSpan& s : spans) {
    while (j < kept.size() && kept[j].end <= s.begin) ++j;
    std::size_t from = s.begin;
    for (std::size_t k = j; k < kept.size() && kept[k].begin < s.end; ++k) {
      if (kept[k].begin > from) out.push_back({from, kept[k].begin});
      from = std::max(from, kept[k].end);
    }
    if (from < s.end) out.push_back({from, s.end});
  }
  return out;
}

// A byte of the text as read at some depth, with the bytes of the text
// itself it came from.
struct Item {
  unsigned char byte;
  std::size_t begin;
  std::size_t end;
};

// One needle over the bytes of one depth (Knuth-Morris-Pratt).
class Matcher {
 public:
  Matcher(const Needle& needle, std::size_t textSize)
      : needle_(&needle), starts_(std::min(needle.text.size(), textSize)) {}

  void put(const Item& it, std::vector<TextSpan>& found) {
    const std::string& s = needle_->text;
    starts_[seen_++ % starts_.size()] = it.begin;
    while (q_ > 0 && byteOf(s[q_]) != it.byte) q_ = needle_->border[q_];
    if (byteOf(s[q_]) == it.byte) ++q_;
    if (q_ == s.size()) {
      add(found, {startOf(q_), it.end});
      q_ = needle_->border[q_];
    }
  }

  // The text broke off here, within an escape: what it ends with is read
  // up to this point.
  void cut() {
    if (!cut_) cut_ = tail();
  }

  void finish(std::size_t textEnd, bool cutShort, std::vector<TextSpan>& found) const {
    const Tail t = cut_.value_or(tail());
    if (cutShort && t.length >= kMinCutPiece) add(found, {t.start, textEnd});
  }

 private:
  // The start of the needle that the bytes so far end with.
  struct Tail {
    std::size_t length = 0;
    std::size_t start = 0;
  };
  Tail tail() const { return {q_, q_ > 0 ? startOf(q_) : 0}; }
  // Where the byte q back from the last one began (q is at most the ring's size).
  std::size_t startOf(std::size_t q) const { return starts_[(seen_ - q) % starts_.size()]; }

  const Needle* needle_;
  std::vector<std::size_t> starts_;  // where the last bytes began, as a ring
  std::size_t seen_ = 0;
  std::size_t q_ = 0;  // bytes of the needle matched
  std::optional<Tail> cut_;
};

// The text as read at one depth: depth 0 is the text itself, each deeper one
// the one above with its escapes decoded. A deeper one starts at the first
// backslash and takes over the matching done until then, which it would
// have done alike.
class Stream {
 public:
  Stream(std::vector<Matcher> matchers, int depth, std::vector<TextSpan>& found)
      : matchers_(std::move(matchers)), depth_(depth), found_(&found) {}

  // A byte of the depth above, or of the text at depth 0.
  void take(const Item& it) {
    if (depth_ == 0 || (pending_.empty() && it.byte != '\\')) {
      pass(it);
      return;
    }
    pending_.push_back(it);
    decode(false);
  }

  void finish(std::size_t textEnd, bool cutShort) {
    if (!pending_.empty()) cut();
    decode(true);
    if (next_) next_->finish(textEnd, cutShort);
    for (const Matcher& m : matchers_) m.finish(textEnd, cutShort, *found_);
  }

 private:
  void cut() {
    for (Matcher& m : matchers_) m.cut();
    if (next_) next_->cut();
  }

  // A byte of this depth.
  void pass(const Item& it) {
    if (!next_ && it.byte == '\\' && depth_ < kMaxDepth) {
      next_ = std::make_unique<Stream>(matchers_, depth_ + 1, *found_);
    }
    for (Matcher& m : matchers_) m.put(it, *found_);
    if (next_) next_->take(it);
  }

  void decode(bool atEnd) {
    while (!pending_.empty()) {
      if (pending_.front().byte != '\\') {
        pass(pending_.front());
        pending_.erase(pending_.begin());
        continue;
      }
      std::string bytes;
      for (const Item& p : pending_) bytes += static_cast<char>(p.byte);
      const Escape e = readEscape(bytes, atEnd);
      if (e.state == Read::NeedMore) return;
      std::size_t used = 1;
      if (e.state == Read::Done) {
        used = e.length;
        std::string decoded;
        text::AppendUTF8(decoded, e.cp);
        const std::size_t begin = pending_.front().begin, end = pending_[used - 1].end;
        for (char c : decoded) pass({byteOf(c), begin, end});
      } else {
        pass(pending_.front());
      }
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    }
  }

  std::vector<Matcher> matchers_;
  int depth_;
  std::vector<TextSpan>* found_;
  std::vector<Item> pending_;  // an escape being read
  std::unique_ptr<Stream> next_;
};

}  // namespace

SecretEcho::SecretEcho(std::string_view secret) {
  if (secret.empty()) return;
  needles_.push_back(makeNeedle(secret));
  if (const std::string_view trimmed = text::TrimSpaceView(secret); !trimmed.empty() && trimmed != secret) {
    needles_.push_back(makeNeedle(trimmed));
  }
}

std::vector<TextSpan> SecretEcho::find(std::string_view text, std::span<const TextSpan> kept, bool cutShort) const {
  std::vector<Matcher> matchers;
  for (const Needle& n : needles_) {
    if (n.text.size() <= text.size() || (cutShort && text.size() >= kMinCutPiece)) matchers.emplace_back(n, text.size());
  }
  if (matchers.empty()) return {};
  std::vector<TextSpan> found;
  {
    Stream top(std::move(matchers), 0, found);
    for (std::size_t i = 0; i < text.size(); ++i) top.take({byteOf(text[i]), i, i + 1});
    top.finish(text.size(), cutShort);
  }
  if (found.empty()) return found;
  joinOverlaps(found);
  wholeEscapes(text, found);

  std::vector<TextSpan> keep(kept.begin(), kept.end());
  for (std::size_t at = text.find(kHiddenSecret); at != std::string_view::npos;
       at = text.find(kHiddenSecret, at + kHiddenSecret.size())) {
    keep.push_back({at, at + kHiddenSecret.size()});
  }
  if (keep.empty()) return found;
  joinOverlaps(keep);
  return outside(found, keep);
}

std::string SecretEcho::hide(std::string_view text, std::span<const TextSpan> kept, bool cutShort) const {
  const std::vector<TextSpan> spans = find(text, kept, cutShort);
  std::string out;
  out.reserve(text.size() + spans.size() * kHiddenSecret.size());
  std::size_t at = 0;
  for (const TextSpan& s : spans) {
    out.append(text.substr(at, s.begin - at));
    out += kHiddenSecret;
    at = s.end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace velmora::service
