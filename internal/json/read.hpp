#pragma once
// Reading a JSON text once, front to back, straight into records: the
// Reader checks the text as it goes, with the rules and error texts of
// Document::Parse, and Read(reader, out) decodes the next value into out as
// Decode does from a View, with the same results and errors. Nothing is kept
// of the text but the record being read, so a long list reply is decoded one
// item at a time in one pass over it.
//
// Errors come in two kinds. A syntax error ends the read: every later call
// returns at once, and error() holds it. A type error (a value of the wrong
// kind or range) is the return value of the Read that met it; the value is
// stepped over and reading goes on, so that a syntax error later in the
// text, which the whole text reports first, is still found. Of several type
// errors, a record reports the one of its first field in declared order, an
// array the one of its first element, as Decode does.
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "internal/json/json.hpp"
#include "internal/json/scan.hpp"

namespace velmora::json {

namespace detail {
// What each byte starts: Type::Raw for none.
inline constexpr struct ValueStarts {
  Type v[256];
  constexpr ValueStarts() : v() {
    for (auto& t : v) t = Type::Raw;
    v[static_cast<unsigned char>('{')] = Type::Object;
    v[static_cast<unsigned char>('[')] = Type::Array;
    v[static_cast<unsigned char>('"')] = Type::String;
    v[static_cast<unsigned char>('t')] = Type::Bool;
    v[static_cast<unsigned char>('f')] = Type::Bool;
    v[static_cast<unsigned char>('n')] = Type::Null;
    v[static_cast<unsigned char>('-')] = Type::Number;
    for (int c = '0'; c <= '9'; ++c) v[c] = Type::Number;
  }
} kValueStarts;
}  // namespace detail

// A text that grows in place while a Reader on another thread reads it:
// the bytes it has stay where they are, and more are added behind them.
class GrowingText {
 public:
  explicit GrowingText(const char* data) : data_(data) {}
  GrowingText(const GrowingText&) = delete;
  GrowingText& operator=(const GrowingText&) = delete;

  // The writer's side: size bytes are there now; then that no more come
  // (complete: the text is whole; otherwise it was given up).
  void grew(std::size_t size);
  void ended(bool complete);

  // The reader's side: waits until more than i bytes are there or no more
  // will come; the bytes there.
  std::size_t waitPast(std::size_t i);
  const char* data() const { return data_; }
  // Whether it ended whole, and its length.
  bool complete() const;
  std::size_t size() const;

 private:
  static constexpr std::uint64_t kEnded = std::uint64_t{1} << 63, kWhole = std::uint64_t{1} << 62;
  // A reader that waits is woken once this much more has come (or the text
  // ended): each wake is a system call on both sides.
  static constexpr std::size_t kWakeEvery = 64 * 1024;
  const char* data_;
  std::atomic<std::uint64_t> state_{0};  // the size, and the two flags
  std::atomic<std::uint64_t> wanted_{0};  // 0, or the size a waiting reader wants
};

class Reader {
 public:
  explicit Reader(std::string_view text, ParseOptions opts = {}) : s_(text), opts_(opts) {}
  // A text that grows while it is read: where the reader needs more than has
  // come, it waits for it.
  explicit Reader(GrowingText& text, ParseOptions opts = {})
      : s_(text.data(), text.waitPast(0)), opts_(opts), grow_(&text) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  // Counts what was read (ReadSoFar).
  ~Reader();

  // ---- the text

  // The first syntax error met; null while there is none.
  const errs::Err& error() const { return err_; }
  bool ok() const { return !err_; }

  // The type of the next value (white space before it skipped); Type::Raw
  // when no value can be read there: at the end of the text, before a byte
  // that starts none (a syntax error, recorded), or after an error.
  [[gnu::always_inline]] Type next() {
    if (err_) [[unlikely]] return Type::Raw;
    skipSpace();
    if (have(pos_)) [[likely]] {
      const Type t = detail::kValueStarts.v[static_cast<unsigned char>(s_[pos_])];
      if (t != Type::Raw) [[likely]] return t;
    }
    return noValue();
  }

  // Each of these reads the next value, of the type next() gave, and
  // checks it.
  void null() {
    if (!word4("null")) literal("null");
  }
  bool boolean() {
    if (s_[pos_] == 't') {
      if (!word4("true")) literal("true");
      return true;
    }
    if (!have(pos_ + 4) || s_[pos_ + 4] != 'e' || !word4("fals")) {
      literal("false");
    } else {
      ++pos_;
    }
    return false;
  }
  // The number's text; empty after a syntax error.
  std::string_view number();
  // The string's text, decoded: in place when it needs no decoding, else
  // in scratch. Empty after a syntax error.
  std::string_view string(std::string& scratch) {
    const std::size_t start = pos_;
    const std::size_t j = scan(start + 1, true);
    if (j < s_.size() && s_[j] == '"') [[likely]] {
      pos_ = j + 1;
      return std::string_view(s_.data() + start + 1, j - start - 1);
    }
    return slowString(j, scratch);
  }
  // A string into out.
  void stringInto(std::string& out) {
    const std::size_t start = pos_;
    const std::size_t j = scan(start + 1, true);
    if (j < s_.size() && s_[j] == '"') [[likely]] {
      pos_ = j + 1;
      out.clear();
      out.append(s_.data() + start + 1, j - start - 1);
      return;
    }
    std::string scratch;
    const std::string_view v = slowString(j, scratch);
    if (v.data() == scratch.data()) {
      out = std::move(scratch);
    } else {
      out.assign(v);
    }
  }
  // Any value with all it holds, checked and stepped over: its text.
  std::string_view skip();

  // An array: enter() at its opening bracket, then element(first) before
  // each element: true when one follows (the reader stands at it), false
  // once the closing bracket is read or after an error.
  bool enterArray() { return enter(); }
  // For a text that starts inside an array, after one of its elements (an
  // array read again from where an earlier reading stood): element(false)
  // goes on from there.
  void resumeArray() { depth_ = 1; }
  bool element(bool first) {
    if (err_) [[unlikely]] return false;
    skipSpace();
    if (first) {
      if (have(pos_) && s_[pos_] == ']') {
        ++pos_;
        --depth_;
        return false;
      }
      return true;
    }
    if (have(pos_)) [[likely]] {
      if (s_[pos_] == ',') {
        ++pos_;
        return true;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        --depth_;
        return false;
      }
    }
    return after(false);
  }
  // An object: enter() at its opening brace, then member(first, key) before
  // each member: true with its key (in place, or decoded in scratch) when
  // one follows, the reader standing at its value; false once the closing
  // brace is read or after an error.
  bool enterObject() { return enter(); }
  // member() in two steps: whether a member follows (the reader standing
  // at its key), then its key, which keyIs() compares with the key
  // expected without reading it first.
  bool nextMember(bool first) {
    if (err_) [[unlikely]] return false;
    skipSpace();
    if (have(pos_)) [[likely]] {
      const char c = s_[pos_];
      if (c == '}') {
        ++pos_;
        --depth_;
        return false;
      }
      if (!first) {
        if (c != ',') return after(true);
        ++pos_;
        skipSpace();
      }
      return true;
    }
    if (!first) return after(true);
    return true;
  }
  // Whether the key here is exactly expected (a declared key: plain ASCII,
  // no backslash), written as it is and followed at once by its colon: then
  // the reader stands after the colon.
  [[gnu::always_inline]] bool keyIs(std::string_view expected) {
    const std::size_t n = expected.size();
    if (!have(pos_ + n + 2) || s_[pos_] != '"' || s_[pos_ + n + 1] != '"' || s_[pos_ + n + 2] != ':' ||
        !detail::SameBytes(s_.data() + pos_ + 1, expected.data(), n)) {
      return false;
    }
    pos_ += n + 3;
    return true;
  }
  // The key here, in place or decoded in scratch, and its colon.
  bool memberKey(std::string_view& key, std::string& scratch) {
    if (have(pos_) && s_[pos_] == '"') [[likely]] {
      const std::size_t j = scan(pos_ + 1, true);
      if (have(j + 1) && s_[j] == '"' && s_[j + 1] == ':') [[likely]] {
        key = std::string_view(s_.data() + pos_ + 1, j - pos_ - 1);
        pos_ = j + 2;
        return true;
      }
    }
    return readKey(&key, scratch);
  }
  bool member(bool first, std::string_view& key, std::string& scratch) {
    return nextMember(first) && memberKey(key, scratch);
  }

  // After the top-level value: nothing but white space may follow (unless
  // the options let trailing data be).
  void end();

  // Where the reader stands in the text.
  std::size_t offset() const { return pos_; }
  std::string_view text() const { return s_; }

  // ---- type errors, with the path of the value being read, as Decode
  // words them

  errs::Err mismatch(Type got, std::string_view want) const;
  // "number <text>" into want.
  errs::Err mismatchNumber(std::string_view text, std::string_view want) const;
  // "json: <path>: msg".
  errs::Err fail(std::string_view msg) const;
  // A DecodeContext at the value being read, for a decoder of Views.
  DecodeContext decodeContext() const;

  // For the records of one field table, the order of keys the last record
  // read had, so that the next record's keys, mostly in the same order, are
  // found at a glance (ReadRecord): after each field (and, at the table's
  // size, first) the one whose key came next, or one of the keys no field
  // takes that came (from fields + 1 on; unknown holds them).
  struct KeyOrder {
    // At most this many keys no field takes are remembered.
    static constexpr std::size_t kUnknownKeys = 8;
    const void* table;
    std::vector<std::uint16_t> next;
    std::vector<std::string> unknown;
    // Where key is among the unknown ones, remembered now if there is room
    // and its text is the key; npos when it is not remembered.
    std::size_t unknownKey(std::string_view key);
  };
  KeyOrder& keyOrder(const void* table, std::size_t fields);

  // The path of the value being read, one step per array or object the
  // reader is in: an object's step names the field (set as each member is
  // read), an array's the index.
  class [[nodiscard]] Step {
   public:
    explicit Step(Reader& r) : r_(r) { r_.path_.push_back(PathStep{}); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    ~Step() { r_.path_.pop_back(); }
    void field(std::string_view key) { r_.path_.back() = PathStep{key.data(), key.size()}; }
    void index(std::size_t i) { r_.path_.back() = PathStep{nullptr, i}; }

   private:
    Reader& r_;
  };

 private:
  struct PathStep {
    const char* key = nullptr;  // null: an array's index
    std::size_t n = 0;          // the key's length, or the index
  };

  // Whether the text holds offset i; a growing text is waited for until it
  // does or ends.
  [[gnu::always_inline]] bool have(std::size_t i) {
    if (i < s_.size()) [[likely]] return true;
    return more(i);
  }
  [[gnu::noinline]] bool more(std::size_t i);
  // ScanString over what the text holds and what comes.
  [[gnu::always_inline]] std::size_t scan(std::size_t i, bool high) {
    std::size_t j = detail::ScanString(s_, i, high);
    while (j >= s_.size() && more(j)) [[unlikely]] j = detail::ScanString(s_, j, high);
    return j;
  }
  [[gnu::always_inline]] void skipSpace() {
    if (pos_ < s_.size() && !detail::IsSpace(s_[pos_])) return;
    pos_ = detail::SkipSpace(s_, pos_);
    while (pos_ >= s_.size() && more(pos_)) [[unlikely]] pos_ = detail::SkipSpace(s_, pos_);
  }
  bool enter();
  Type noValue();
  // Steps over w when the text has it here, four bytes compared at once.
  [[gnu::always_inline]] bool word4(const char (&w)[5]) {
    if (!have(pos_ + 3)) return false;
    std::uint32_t a, b;
    std::memcpy(&a, s_.data() + pos_, 4);
    std::memcpy(&b, w, 4);
    if (a != b) return false;
    pos_ += 4;
    return true;
  }
  void literal(std::string_view word);
  std::string_view slowString(std::size_t from, std::string& scratch);
  bool checkString(bool& clean);
  // The key at pos_ and its colon; key null: only checked.
  bool readKey(std::string_view* key, std::string& scratch);
  void skipString();
  // A byte after a value in an array (false) or object (true) that is
  // neither a comma nor the closing bracket.
  bool after(bool object);
  void setError(errs::Err e);
  void eof();
  void invalid(std::string_view context);
  std::string path() const;

  std::string_view s_;
  ParseOptions opts_;
  GrowingText* grow_ = nullptr;
  std::size_t pos_ = 0;
  int depth_ = 0;
  errs::Err err_;
  std::vector<PathStep> path_;
  // A deque: a nested record's table added keeps the outer one's in place.
  std::deque<KeyOrder> orders_;
};

// ---------------------------------------------------------------------------
// Read: the next value into out, as Decode(c, view, out) does. Returns the
// type error, if any; a syntax error is the reader's.

// For a reader of a value that found another type than the one it wants
// (name): null is read and is no error, the rest is stepped over and is a
// mismatch.
errs::Err NotA(Reader& r, Type got, std::string_view name);

namespace detail {
errs::Err ReadInt64(Reader& r, std::int64_t& out);
errs::Err ReadUint64(Reader& r, std::uint64_t& out);
errs::Err ReadInt(Reader& r, int& out);
errs::Err ReadFloat64(Reader& r, double& out);
errs::Err ReadFloat32(Reader& r, float& out);
}  // namespace detail

inline errs::Err Read(Reader& r, std::string& out) {
  const Type t = r.next();
  if (t != Type::String) [[unlikely]] return NotA(r, t, "string");
  r.stringInto(out);
  return nullptr;
}
inline errs::Err Read(Reader& r, bool& out) {
  const Type t = r.next();
  if (t != Type::Bool) [[unlikely]] return NotA(r, t, "bool");
  out = r.boolean();
  return nullptr;
}
inline errs::Err Read(Reader& r, std::int64_t& out) { return detail::ReadInt64(r, out); }
inline errs::Err Read(Reader& r, std::uint64_t& out) { return detail::ReadUint64(r, out); }
inline errs::Err Read(Reader& r, int& out) { return detail::ReadInt(r, out); }
inline errs::Err Read(Reader& r, double& out) { return detail::ReadFloat64(r, out); }
inline errs::Err Read(Reader& r, float& out) { return detail::ReadFloat32(r, out); }
errs::Err Read(Reader& r, Value& out);
errs::Err Read(Reader& r, RawMessage& out);

// A type that reads itself from a Reader, with a member
// `errs::Err read(json::Reader&)`.
template <class T>
concept HasRead = requires(T& t, Reader& r) {
  { t.read(r) } -> std::convertible_to<errs::Err>;
};

template <class T>
  requires HasRead<T>
errs::Err Read(Reader& r, T& out) {
  return out.read(r);
}

namespace detail {
// The value's text, decoded by its View decoder: for types that do not read
// themselves.
template <class T>
errs::Err ReadByView(Reader& r, T& out) {
  const std::string_view text = r.skip();
  if (!r.ok()) return nullptr;
  auto doc = Document::Parse(text);
  if (!doc) return nullptr;  // cannot be: the reader checked it
  DecodeContext c = r.decodeContext();
  return Decode(c, doc->root(), out);
}
}  // namespace detail

template <class T>
  requires(!HasRead<T> && HasDecodeMember<T>)
errs::Err Read(Reader& r, T& out) {
  return detail::ReadByView(r, out);
}

template <class T>
errs::Err Read(Reader& r, std::optional<T>& out) {
  if (r.next() == Type::Null) {
    r.null();
    out.reset();
    return nullptr;
  }
  if (!out) out.emplace();
  return Read(r, *out);
}

// Each element with readItem(r, element); null clears the list.
template <class T, class F>
errs::Err ReadArray(Reader& r, std::vector<T>& out, F&& readItem) {
  const Type t = r.next();
  if (t == Type::Null) {
    r.null();
    out.clear();
    return nullptr;
  }
  if (t != Type::Array) {
    r.skip();
    return t == Type::Raw ? nullptr : r.mismatch(t, "array");
  }
  out.clear();
  if (!r.enterArray()) return nullptr;
  Reader::Step step(r);
  errs::Err err;
  std::size_t i = 0;
  for (bool first = true; r.element(first); first = false, ++i) {
    if (err) {
      r.skip();
      continue;
    }
    step.index(i);
    out.emplace_back();
    err = readItem(r, out.back());
  }
  return err;
}
template <class T>
errs::Err Read(Reader& r, std::vector<T>& out) {
  return ReadArray(r, out, [](Reader& rr, T& e) { return Read(rr, e); });
}

// Maps keep the order of Decode's errors only through the View decoder
// (a repeated key counts at its last place there).
template <class T>
errs::Err Read(Reader& r, std::map<std::string, T>& out) {
  return detail::ReadByView(r, out);
}

// ---------------------------------------------------------------------------
// Records: a table of fields, each a key and how to read and reset its
// member, and one routine that reads an object into them.

struct Field {
  std::string_view key;
  errs::Err (*read)(Reader&, void* record);
  void (*reset)(void* record);
};

namespace detail {
template <class>
struct MemberOf;
template <class C, class F>
struct MemberOf<F C::*> {
  using Record = C;
  using Type = F;
};

template <auto M>
errs::Err ReadMember(Reader& r, void* record) {
  return Read(r, static_cast<typename MemberOf<decltype(M)>::Record*>(record)->*M);
}
template <auto M, auto F>
errs::Err ReadMemberWith(Reader& r, void* record) {
  return F(r, static_cast<typename MemberOf<decltype(M)>::Record*>(record)->*M);
}
template <auto M>
void ResetMember(void* record) {
  static_cast<typename MemberOf<decltype(M)>::Record*>(record)->*M = typename MemberOf<decltype(M)>::Type{};
}

// A hash of a key that letter case does not change: its length and its
// last two bytes tell the keys of a record apart well enough.
constexpr std::size_t FoldHash(std::string_view k) {
  const auto f = [](char c) { return static_cast<std::size_t>(static_cast<unsigned char>(c) | 0x20); };
  if (k.size() < 2) return k.empty() ? 0 : f(k[0]);
  return k.size() * 5 + f(k[k.size() - 1]) * 3 + f(k[k.size() - 2]);
}
}  // namespace detail

// The member M read by Read.
template <auto M>
constexpr Field FieldOf(std::string_view key) {
  return Field{key, &detail::ReadMember<M>, &detail::ResetMember<M>};
}
// The member M read by F(Reader&, Member&).
template <auto M, auto F>
constexpr Field FieldWith(std::string_view key) {
  return Field{key, &detail::ReadMemberWith<M, F>, &detail::ResetMember<M>};
}

// Where each key of a table of N fields is found: open addressing over a
// hash that ignores letter case, so that a key that matches a field only
// apart from case lands where the field is.
template <std::size_t N>
struct KeyIndex {
  static constexpr std::size_t kSize = std::bit_ceil(2 * N + 2);
  static constexpr std::uint16_t kEmpty = 0xFFFF;
  std::array<std::uint16_t, kSize> slots{};

  constexpr explicit KeyIndex(const Field (&fields)[N]) {
    static_assert(N < kEmpty);
    for (auto& s : slots) s = kEmpty;
    for (std::size_t i = 0; i < N; ++i) {
      std::size_t h = detail::FoldHash(fields[i].key) & (kSize - 1);
      while (slots[h] != kEmpty) h = (h + 1) & (kSize - 1);
      slots[h] = static_cast<std::uint16_t>(i);
    }
  }
};

// The field a key fills: the one it equals, or equals apart from ASCII
// letter case (a record declares no two keys that differ only in case);
// fields.size() when none.
inline std::size_t FindField(std::span<const Field> fields, std::span<const std::uint16_t> slots,
                             std::string_view key) {
  if (slots.empty()) return fields.size();
  const std::size_t mask = slots.size() - 1;
  for (std::size_t h = detail::FoldHash(key) & mask;; h = (h + 1) & mask) {
    const std::uint16_t i = slots[h];
    if (i == 0xFFFF) return fields.size();
    const std::string_view k = fields[i].key;
    if (k.size() == key.size() && (detail::SameBytes(k.data(), key.data(), k.size()) || EqualFold(k, key))) return i;
  }
}

// One member read by a routine of the caller's instead of its field's own.
struct FieldHook {
  std::string_view key;  // the field's declared key
  errs::Err (*read)(Reader&, void* arg);
  void* arg;
};

// An object into record: each member with its field's reader (a repeated
// key resets the field first: the last one counts), members no field takes
// stepped over, null leaving record as it is, anything else a mismatch
// naming type. hook, when given, reads its field instead.
errs::Err ReadRecord(Reader& r, void* record, std::string_view type, std::span<const Field> fields,
                     std::span<const std::uint16_t> slots, const FieldHook* hook = nullptr);

template <std::size_t N>
errs::Err ReadRecord(Reader& r, void* record, std::string_view type, const Field (&fields)[N],
                     const KeyIndex<N>& index, const FieldHook* hook = nullptr) {
  return ReadRecord(r, record, type, std::span<const Field>(fields, N),
                    std::span<const std::uint16_t>(index.slots.data(), index.slots.size()), hook);
}

// Reads a whole text into out as Unmarshal does (the empty text is an
// error).
template <class T>
errs::Err ReadText(std::string_view text, T& out, ParseOptions opts = {}) {
  Reader r(text, opts);
  errs::Err e = Read(r, out);
  r.end();
  if (!r.ok()) return r.error();
  return e;
}

}  // namespace velmora::json
