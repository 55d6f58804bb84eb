/*
 * Reads JSON in one forward pass straight into records, numbers and raw values, over a text that
 * may still be arriving. Control runs from ReadRecord or a Read function to Reader, which checks
 * each token at pos_ and calls more() when it runs out of bytes. Syntax errors and type errors
 * travel apart: the first syntax error is kept in err_ and ends the reading, while a type error is
 * returned, with the bad value already passed over, so the members after it can still be read.
 * Callers therefore need to look at both the returned error and the reader's own state.
 * GrowingText is the handover between the thread that adds bytes and the reader waiting for them.
 */
#include "internal/json/read.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <limits>

#include "internal/json/ascii.hpp"
#include "internal/json/doc.hpp"
#include "internal/json/numbers.hpp"
#include "internal/text/utf8.hpp"

namespace velmora::json {

// ---------------------------------------------------------------------------
// The text. Every check, and the offset and wording of every syntax error,
// is the Document scanner's.

namespace {
// Totals shared by all readers in the process. They guard no other data, so relaxed ordering is
// enough.
std::atomic<std::uint64_t> gParsed{0}, gRead{0};
}  // namespace

void detail::CountRead(std::uint64_t parsed, std::uint64_t read) {
  if (parsed) gParsed.fetch_add(parsed, std::memory_order_relaxed);
  if (read) gRead.fetch_add(read, std::memory_order_relaxed);
}

// The two loads are separate, so with readers running the pair need not belong to one moment.
ReadCounts ReadSoFar() {
  return ReadCounts{gParsed.load(std::memory_order_relaxed), gRead.load(std::memory_order_relaxed)};
}

// Adds the final position once per reader, so a reading that stopped early counts only the bytes
// it got through.
Reader::~Reader() { detail::CountRead(0, pos_); }

// Renews s_ once byte i has arrived. Positions are kept as offsets into s_ because its length
// changes here; false means the text is fixed, or ended before i.
bool Reader::more(std::size_t i) {
  if (!grow_) return false;
  s_ = std::string_view(grow_->data(), grow_->waitPast(i));
  return i < s_.size();
}

// The size is stored before wanted_ is read, while waitPast stores wanted_ before it reads the
// size again. With both sides sequentially consistent, at least one sees the other's store, so a
// wakeup cannot be lost between them. Relaxing either side would break that.
void GrowingText::grew(std::size_t size) {
  state_.store(size, std::memory_order_seq_cst);
  const std::uint64_t want = wanted_.load(std::memory_order_seq_cst);
  if (want != 0 && size >= want) state_.notify_one();
}

// Keeps the size and adds the end flags in the same word, so a reader never sees the end without
// the final size. It notifies whatever wanted_ says, since a reader waiting for more than will
// ever come must still wake.
void GrowingText::ended(bool complete) {
  const std::uint64_t size = state_.load(std::memory_order_relaxed) & ~(kEnded | kWhole);
  state_.store(size | kEnded | (complete ? kWhole : 0), std::memory_order_seq_cst);
  state_.notify_one();
}

// Returns the size once it exceeds i or the text has ended, so the result can still be i or less.
// There is one wanted_ and grew() notifies one thread, so this serves a single waiting reader.
std::size_t GrowingText::waitPast(std::size_t i) {
  std::uint64_t s = state_.load(std::memory_order_acquire);
  while ((s & kEnded) == 0 && (s & ~(kEnded | kWhole)) <= i) {
    // Woken once a good deal more has come, not for every piece.
    wanted_.store(i + kWakeEvery, std::memory_order_seq_cst);
    const std::uint64_t again = state_.load(std::memory_order_seq_cst);
    // Sleeps only if nothing changed since s was loaded; otherwise the loop judges the new state
    // first.
    if (again == s) state_.wait(s, std::memory_order_acquire);
    wanted_.store(0, std::memory_order_relaxed);
    s = state_.load(std::memory_order_acquire);
  }
  return static_cast<std::size_t>(s & ~(kEnded | kWhole));
}

bool GrowingText::complete() const { return (state_.load(std::memory_order_acquire) & kWhole) != 0; }
std::size_t GrowingText::size() const {
  return static_cast<std::size_t>(state_.load(std::memory_order_acquire) & ~(kEnded | kWhole));
}

// The first error wins: later ones are mostly consequences of it, and callers may report again
// while unwinding.
void Reader::setError(errs::Err e) {
  if (!err_) err_ = std::move(e);
}

// started: inside a value (the usual decoder words the end of a text
// differently where trailing data may follow).
void Reader::eof() {
  // For a blank text the search gives npos, which is never below pos_, so it counts as not
  // started: "  " gives "EOF", while "[1" gives "unexpected EOF".
  const bool started = s_.find_first_not_of(" \t\r\n") < pos_;
  if (opts_.trailing == Trailing::Ignore) {
    setError(std::make_shared<SyntaxError>(started ? "unexpected EOF" : "EOF", pos_));
    return;
  }
  setError(std::make_shared<SyntaxError>("unexpected end of JSON input", pos_));
}

// The offset in the error counts the offending byte itself, hence pos_ + 1; at the end of the text
// there is no such byte and eof() words the error.
void Reader::invalid(std::string_view context) {
  if (!have(pos_)) {
    eof();
    return;
  }
  setError(std::make_shared<SyntaxError>(
      "invalid character " + detail::QuoteByte(static_cast<unsigned char>(s_[pos_])) + " " + std::string(context),
      pos_ + 1));
}

Type Reader::noValue() {
  if (!err_) {
    if (!have(pos_)) {
      eof();
    } else {
      invalid("looking for beginning of value");
    }
  }
  return Type::Raw;
}

// Expects pos_ on the opening bracket and steps past it. Each success must be matched by a
// --depth_ at the closing bracket, or sibling containers would add up to the depth limit.
bool Reader::enter() {
  if (depth_ + 1 > opts_.maxDepth) {
    setError(std::make_shared<SyntaxError>("exceeded max depth", pos_ + 1));
    return false;
  }
  ++depth_;
  ++pos_;
  return true;
}

// Returns false in every case, so a caller can use it directly as its "no more members" answer.
bool Reader::after(bool object) {
  invalid(object ? "after object key:value pair" : "after array element");
  return false;
}

// Moves pos_ byte by byte so that an error points at the exact spot: "nul!" fails on the fourth
// byte with "expecting 'l'".
void Reader::literal(std::string_view word) {
  for (std::size_t i = 0; i < word.size(); ++i, ++pos_) {
    if (!have(pos_)) {
      eof();
      return;
    }
    if (s_[pos_] != word[i]) {
      if (i == 0) {
        invalid("looking for beginning of value");
      } else {
        invalid("in literal " + std::string(word) + " (expecting '" + word[i] + "')");
      }
      return;
    }
  }
}

// Needs pos_ on a minus or a digit. The view is cut only at the end, because have() may renew s_
// on the way; on error it is empty and err_ is set.
std::string_view Reader::number() {
  const std::size_t start = pos_;
  const auto digitAt = [this](std::size_t i) { return have(i) && isDigit(s_[i]); };
  if (s_[pos_] == '-') {
    ++pos_;
    if (!digitAt(pos_)) {
      invalid("in numeric literal");
      return {};
    }
  }
  // A leading zero ends the whole part: for "01" this returns "0" and leaves the 1 for whatever
  // checks what follows the value.
  if (s_[pos_] == '0') {
    ++pos_;
  } else {
    while (digitAt(pos_)) ++pos_;
  }
  if (have(pos_) && s_[pos_] == '.') {
    ++pos_;
    if (!digitAt(pos_)) {
      invalid("after decimal point in numeric literal");
      return {};
    }
    while (digitAt(pos_)) ++pos_;
  }
  if (have(pos_) && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
    ++pos_;
    if (have(pos_) && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
    if (!digitAt(pos_)) {
      invalid("in exponent of numeric literal");
      return {};
    }
    while (digitAt(pos_)) ++pos_;
  }
  return s_.substr(start, pos_ - start);
}

// Checks the rest of the string token whose opening quote precedes pos_;
// clean is cleared for an escape. Leaves pos_ after the closing quote.
bool Reader::checkString(bool& clean) {
  // Taken once for the whole loop, so it relies on the text keeping its address while s_ grows.
  const auto* data = reinterpret_cast<const unsigned char*>(s_.data());
  while (true) {
    pos_ = scan(pos_, false);
    if (pos_ >= s_.size()) {
      eof();
      return false;
    }
    const unsigned char c = data[pos_];
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c < 0x20) {
      invalid("in string literal");
      return false;
    }
    // A backslash.
    clean = false;
    ++pos_;
    if (!have(pos_)) {
      eof();
      return false;
    }
    if (detail::IsShortEscape(s_[pos_])) {
      ++pos_;
      continue;
    }
    if (s_[pos_] != 'u') {
      invalid("in string escape code");
      return false;
    }
    ++pos_;
    // Only the four hex digits are checked here; whether they form a valid surrogate pair does not
    // matter to the syntax.
    for (int i = 0; i < 4; ++i, ++pos_) {
      if (!have(pos_)) {
        eof();
        return false;
      }
      if (!isHex(s_[pos_])) {
        invalid("in \\u hexadecimal character escape");
        return false;
      }
    }
  }
}

// A string token that is not plain ASCII up to its closing quote: from, the
// first byte that is not, on.
std::string_view Reader::slowString(std::size_t from, std::string& scratch) {
  const std::size_t start = pos_;
  pos_ = from;
  bool clean = true;
  if (!checkString(clean)) return {};
  // start is on the opening quote and pos_ after the closing one, so two bytes come off: a token
  // of 4 bytes from start 0 has its content at 1, length 2.
  const std::string_view content = s_.substr(start + 1, pos_ - start - 2);
  if (clean && text::ValidUTF8(content)) return content;
  // The result now points into scratch, so it lasts only until the caller uses scratch again.
  scratch.clear();
  detail::AppendString(s_, start, scratch);
  return scratch;
}

// When the scan stops at something other than the closing quote, checkString goes on from there
// instead of starting over. The content is not wanted, so clean is dropped.
void Reader::skipString() {
  const std::size_t j = scan(pos_ + 1, false);
  if (j < s_.size() && s_[j] == '"') {
    pos_ = j + 1;
    return;
  }
  pos_ = j;
  bool clean = true;
  checkString(clean);
}

// Expects white space before the key to be passed already, and leaves pos_ just after the colon. A
// null key means the key is checked but not kept.
bool Reader::readKey(std::string_view* key, std::string& scratch) {
  if (!have(pos_)) {
    eof();
    return false;
  }
  if (s_[pos_] != '"') {
    invalid("looking for beginning of object key string");
    return false;
  }
  if (key) {
    *key = string(scratch);
  } else {
    skipString();
  }
  if (err_) return false;
  skipSpace();
  if (!have(pos_)) {
    eof();
    return false;
  }
  if (s_[pos_] != ':') {
    invalid("after object key");
    return false;
  }
  ++pos_;
  return true;
}

// Returns the exact text of the value, without the space around it, or an empty view once err_ is
// set.
std::string_view Reader::skip() {
  // Most values stepped over hold nothing.
  switch (next()) {
    case Type::String: {
      const std::size_t at = pos_;
      skipString();
      return err_ ? std::string_view() : std::string_view(s_.data() + at, pos_ - at);
    }
    case Type::Number: {
      const std::string_view t = number();
      return err_ ? std::string_view() : t;
    }
    case Type::Raw:
      return {};
    default:
      break;
  }
  // An offset, not a pointer, set at the first value's first byte after any white space.
  std::size_t start = std::string::npos;
  // Whether each container entered here is an object.
  std::vector<bool> objects;
  std::string scratch;
  // Nesting is kept in objects instead of recursion, so deep input does not use up the call stack.
  // For [{"a":1}] the stack grows to two, the 1 completes a member, then the brace and the bracket
  // each pop one level and the 9 bytes are returned.
  while (true) {
    const Type t = next();
    if (start == std::string::npos) start = pos_;
    bool closed = true;
    switch (t) {
      case Type::Raw:
        return {};
      case Type::Object:
      case Type::Array:
        if (!enter()) return {};
        objects.push_back(t == Type::Object);
        if (t == Type::Object) {
          skipSpace();
          if (have(pos_) && s_[pos_] == '}') {
            ++pos_;
            --depth_;
          } else {
            closed = false;
            if (!readKey(nullptr, scratch)) return {};
          }
        } else {
          closed = !element(true);
        }
        if (closed) objects.pop_back();
        break;
      case Type::String:
        skipString();
        break;
      case Type::Number:
        number();
        break;
      case Type::Bool:
        boolean();
        break;
      case Type::Null:
        null();
        break;
    }
    // The calls above leave their failures in err_, so it is tested before closed is relied on.
    if (err_) return {};
    if (!closed) continue;
    // After a value: close what it completes, or go on to the next one.
    while (!objects.empty()) {
      bool more;
      if (objects.back()) {
        skipSpace();
        if (have(pos_) && s_[pos_] == ',') {
          ++pos_;
          skipSpace();
          more = readKey(nullptr, scratch);
        } else if (have(pos_) && s_[pos_] == '}') {
          ++pos_;
          --depth_;
          more = false;
        } else {
          more = after(true);
        }
      } else {
        more = element(false);
      }
      if (err_) return {};
      if (more) break;
      objects.pop_back();
    }
    // Reached at once for a lone true, false or null, which never pushed anything.
    if (objects.empty()) return s_.substr(start, pos_ - start);
  }
}

void Reader::end() {
  if (err_ || opts_.trailing == Trailing::Ignore) return;
  skipSpace();
  if (have(pos_)) invalid("after top-level value");
}

// ---------------------------------------------------------------------------
// Type errors.


std::string Reader::path() const {
  // Builds text such as items[2].name: keys are joined by dots, and an index follows its array
  // without one. In a step without a key, n is the index, otherwise the key's length.
  std::string p;
  for (const PathStep& s : path_) {
    if (s.key) {
      if (!p.empty()) p += '.';
      p.append(s.key, s.n);
    } else {
      char buf[24];
      buf[0] = '[';
      // The range stops one byte short of the buffer to leave room for the closing bracket.
      char* end = std::to_chars(buf + 1, buf + sizeof buf - 1, s.n).ptr;
      *end++ = ']';
      p.append(buf, end);
    }
  }
  return p;
}

errs::Err Reader::mismatch(Type got, std::string_view want) const {
  return std::make_shared<TypeError>(std::string(detail::TypeName(got)), std::string(want), path());
}

errs::Err Reader::mismatchNumber(std::string_view text, std::string_view want) const {
  return std::make_shared<TypeError>("number " + std::string(text), std::string(want), path());
}

errs::Err Reader::fail(std::string_view msg) const {
  const std::string p = path();
  if (p.empty()) return errs::Plain("json: " + std::string(msg));
  return errs::Plain("json: " + p + ": " + std::string(msg));
}

DecodeContext Reader::decodeContext() const { return DecodeContext(Mode::Lenient, path()); }

// Tables are told apart by the address of their field list, so records of one type share what was
// learnt. Slot i holds what followed field i, slot fields what came first in a record, and the
// slots above what followed each unknown key; 0xFFFF means nothing learnt yet.
Reader::KeyOrder& Reader::keyOrder(const void* table, std::size_t fields) {
  for (auto& o : orders_) {
    if (o.table == table) return o;
  }
  orders_.push_back(KeyOrder{table, std::vector<std::uint16_t>(fields + 1 + KeyOrder::kUnknownKeys, 0xFFFF), {}});
  return orders_.back();
}

// ---------------------------------------------------------------------------
// Values.

errs::Err NotA(Reader& r, Type got, std::string_view name) {
  // A null is accepted for any type and leaves the target as it was. For Raw the syntax error is
  // already in the reader, so nothing is returned here.
  if (got == Type::Null) {
    r.null();
  } else if (got != Type::Raw) {
    r.skip();
    return r.mismatch(got, name);
  }
  return nullptr;
}

namespace {

// out is written only on success. A null or a syntax error gives nullptr too, so a nullptr alone
// does not mean that a number was stored.
template <class N, class Parse>
errs::Err readNumber(Reader& r, N& out, std::string_view name, Parse&& parse) {
  const Type t = r.next();
  if (t != Type::Number) [[unlikely]] return NotA(r, t, name);
  const std::string_view text = r.number();
  if (!r.ok()) return nullptr;
  auto v = parse(text);
  if (!v) return r.mismatchNumber(text, name);
  out = static_cast<N>(*v);
  return nullptr;
}

}  // namespace

// Only integer texts pass: 2.0 and 1e2 are reported as mismatches, like a number out of range.
errs::Err detail::ReadInt64(Reader& r, std::int64_t& out) { return readNumber(r, out, "int64", detail::ParseInt64); }

errs::Err detail::ReadUint64(Reader& r, std::uint64_t& out) { return readNumber(r, out, "uint64", detail::ParseUint64); }

errs::Err detail::ReadInt(Reader& r, int& out) {
  return readNumber(r, out, "int", [](std::string_view t) -> std::optional<std::int64_t> {
    auto i = detail::ParseInt64(t);
    // The parse covers 64 bits, so the narrower range is checked before the cast: with a 32-bit
    // int, 3000000000 becomes a mismatch instead of wrapping.
    if (!i || *i < std::numeric_limits<int>::min() || *i > std::numeric_limits<int>::max()) return std::nullopt;
    return i;
  });
}

// The reader checked the number's text already.
errs::Err detail::ReadFloat64(Reader& r, double& out) { return readNumber(r, out, "float64", detail::ParseFloat64Text); }

errs::Err detail::ReadFloat32(Reader& r, float& out) { return readNumber(r, out, "float32", detail::ParseFloat32Text); }

errs::Err Read(Reader& r, Value& out) {
  // The skip finds where the value ends and checks it, so Document gets exactly one value, even in
  // the middle of a larger text.
  const std::string_view text = r.skip();
  if (!r.ok()) return nullptr;
  auto doc = Document::Parse(text);
  if (doc) out = doc->root().toValue();
  return nullptr;
}

errs::Err Read(Reader& r, RawMessage& out) {
  const std::string_view text = r.skip();
  if (r.ok()) out.text.assign(text);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Records.

std::size_t Reader::KeyOrder::unknownKey(std::string_view key) {
  // Known again by its text where it stands, which is the key itself only
  // for ASCII from the space up, without quotes or backslashes.
  if (!std::ranges::all_of(key, [](char c) { return c >= 0x20 && c != '"' && c != '\\'; })) return std::string::npos;
  std::size_t u = 0;
  while (u < unknown.size() && unknown[u] != key) ++u;
  if (u == unknown.size()) {
    // When the list is full, new keys are no longer remembered and take the ordinary lookup each
    // time. Entries are never removed, so the numbers stored in next stay valid.
    if (u == kUnknownKeys) return std::string::npos;
    unknown.emplace_back(key);
  }
  return u;
}

errs::Err ReadRecord(Reader& r, void* record, std::string_view type, std::span<const Field> fields,
                     std::span<const std::uint16_t> slots, const FieldHook* hook) {
  const Type t = r.next();
  if (t != Type::Object) return NotA(r, t, type);
  if (!r.enterObject()) return nullptr;
  const std::size_t n = fields.size();
  // Stays n without a hook or when its key is no field. The comparison below then never matches,
  // since i is below n by that point.
  const std::size_t hooked = hook ? FindField(fields, slots, hook->key) : n;
  // The fields met so far: a field met again is reset before it is read.
  std::uint64_t seen = 0;
  std::vector<bool> seenMore;
  if (n > 64) seenMore.resize(n);
  // The type error of each field that has one now, in the order met: a
  // later member of the same field replaces its error, or clears it.
  std::vector<std::pair<std::size_t, errs::Err>> errors;
  Reader::Step step(r);
  Reader::KeyOrder& ko = r.keyOrder(fields.data(), n);
  std::uint16_t* const order = ko.next.data();
  // n stands for the start of the record, the slot that predicts the first key.
  std::size_t prev = n;
  std::string scratch;
  std::string_view key;
  for (bool first = true; r.nextMember(first); first = false) {
    // Mostly the key is the one that came after the last in the record
    // before: compared where it stands, it is not read first.
    std::size_t i = order[prev];
    // Values above n name unknown keys: with 3 fields, 4 is unknown[0]. The 0xFFFF mark fails the
    // size test and falls through to the lookup.
    if (i > n && i - n - 1 < ko.unknown.size()) {
      if (r.keyIs(ko.unknown[i - n - 1])) {
        r.skip();
        prev = i;
        continue;
      }
      i = n;
    }
    // A hit needs no lookup. With fields id and name met in that order, the first record stores
    // order[2] = 0 and order[0] = 1, and the next one only compares.
    if (i >= n || !r.keyIs(fields[i].key)) {
      if (!r.memberKey(key, scratch)) break;
      i = FindField(fields, slots, key);
      if (i == n) {
        // If the key cannot be remembered, prev stays at the last known key, so the next member is
        // learnt as that one's successor.
        if (const std::size_t u = ko.unknownKey(key); u != std::string::npos) {
          order[prev] = static_cast<std::uint16_t>(n + 1 + u);
          prev = n + 1 + u;
        }
        r.skip();
        continue;
      }
      // Overwrites a wrong guess, so the prediction follows the latest order seen.
      order[prev] = static_cast<std::uint16_t>(i);
    }
    prev = i;
    bool again;
    if (n <= 64) {
      again = (seen >> i) & 1;
      seen |= std::uint64_t{1} << i;
    } else {
      again = seenMore[i];
      seenMore[i] = true;
    }
    // Without the reset, a later null, which leaves its target alone, would keep the value of the
    // earlier member.
    if (again) fields[i].reset(record);
    step.field(fields[i].key);
    errs::Err e = i == hooked ? hook->read(r, hook->arg) : fields[i].read(r, record);
    if (e || !errors.empty()) {
      // Drops this field's older error even when the new read succeeded: for a number field,
      // {"n":"x","n":5} ends without an error.
      std::erase_if(errors, [i](const auto& p) { return p.first == i; });
      if (e) errors.emplace_back(i, std::move(e));
    }
  }
  // This can also be a stop on a syntax error, which only the reader's state shows.
  if (errors.empty()) return nullptr;
  // Decode reads the fields in declared order.
  const auto* firstErr = &errors.front();
  // Picks the lowest field index, not the first one met: if b and then a fail but a is declared
  // first, a's error is returned. Each field has at most one entry, so there are no ties.
  for (const auto& p : errors) {
    if (p.first < firstErr->first) firstErr = &p;
  }
  return firstErr->second;
}

}  // namespace velmora::json
