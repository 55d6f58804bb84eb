#pragma once
// The project's one JSON module, with the wire behaviour of the service's own
// encoder and decoder: a reader that keeps number text and raw spans, a writer
// with three output modes, one free-form value type, views that read a checked
// text without building values, and decoding helpers for records.
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/mem/huge_pages.hpp"
#include "internal/text/ascii.hpp"

namespace velmora::json {

// ---------------------------------------------------------------------------
// Value: free-form JSON.

enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object, Raw };

struct Member;

// Numbers are held as their JSON text, so integers of any size stay exact.
// Objects keep insertion order (lookups are linear) and are written with
// sorted keys. A parsed value remembers the exact input text it came from
// (rawText) until it is changed through a non-const accessor.
class Value {
 public:
  // The constructors are defined below Member, which must be complete first.
  Value();  // null
  Value(std::nullptr_t);
  Value(bool b);
  Value(const char* s);
  Value(std::string_view s);
  Value(std::string s);
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I i) {
    if constexpr (std::is_signed_v<I>) {
      *this = integer(static_cast<std::int64_t>(i));
    } else {
      *this = unsignedInteger(static_cast<std::uint64_t>(i));
    }
  }
  Value(double d);
  Value(float f);
  // The destructor and copies are out of line: each source that handles
  // values would otherwise compile its own copy of them, recursion and all.
  Value(const Value&);
  Value(Value&&) noexcept = default;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept = default;
  ~Value();

  static Value object();
  static Value array();
  static Value string(std::string s);
  static Value integer(std::int64_t i);
  static Value unsignedInteger(std::uint64_t u);
  // Shortest text that reads back as the same value. NaN and infinities are
  // kept (as "NaN", "+Inf", "-Inf") but refused by the writer.
  static Value float64(double d);
  static Value float32(float f);
  // A number from its JSON text; fails when the text is not a JSON number.
  static errs::Result<Value> numberText(std::string_view text);
  // JSON text written verbatim (re-indented); validated when written.
  static Value raw(std::string text);

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }
  bool isBool() const { return type_ == Type::Bool; }
  bool isNumber() const { return type_ == Type::Number; }
  bool isString() const { return type_ == Type::String; }
  bool isArray() const { return type_ == Type::Array; }
  bool isObject() const { return type_ == Type::Object; }
  bool isRaw() const { return type_ == Type::Raw; }

  // false unless a true boolean.
  bool asBool() const { return type_ == Type::Bool && bool_; }
  // The text of a string, the text of a number, the JSON of a raw value;
  // empty otherwise.
  const std::string& str() const { return text_; }
  const std::string& numberText() const { return text_; }
  // A number written without fraction or exponent.
  bool isInteger() const;
  // Exact conversions: integer text within range only (2.0 and 1e2 fail).
  std::optional<std::int64_t> asInt64() const;
  std::optional<std::uint64_t> asUint64() const;
  // Nearest value; fails outside the type's range (underflow gives 0).
  std::optional<double> asDouble() const;
  std::optional<float> asFloat32() const;

  // Arrays and objects: number of elements (0 for other types).
  std::size_t size() const;
  bool empty() const { return size() == 0; }

  // Arrays.
  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items();
  const Value& operator[](std::size_t i) const { return items_[i]; }
  Value& push_back(Value v);  // turns null into an array

  // Objects.
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members();
  // Exact key.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Replaces the value of an existing key in place, else appends; turns null
  // into an object.
  Value& set(std::string key, Value v);
  bool erase(std::string_view key);

  // The exact input text of a parsed value (empty for built or changed ones);
  // the text itself for a raw value.
  std::string_view rawText() const;

  // Objects compare as maps, numbers by value (integers exactly), raw values
  // by text.
  friend bool operator==(const Value& a, const Value& b);

 private:
  explicit Value(Type t);
  void touch() { src_.reset(); }
  friend class View;

  Type type_ = Type::Null;
  bool bool_ = false;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::shared_ptr<const std::string> src_;
  std::size_t srcOff_ = 0;
  std::size_t srcLen_ = 0;
};

struct Member {
  std::string key;
  Value value;
  friend bool operator==(const Member&, const Member&) = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : type_(Type::Bool), bool_(b) {}
inline Value::Value(const char* s) : Value(std::string(s)) {}
inline Value::Value(std::string_view s) : Value(std::string(s)) {}
inline Value::Value(std::string s) : type_(Type::String), text_(std::move(s)) {}
inline Value::Value(Type t) : type_(t) {}
inline Value::Value(double d) { *this = float64(d); }
inline Value::Value(float f) { *this = float32(f); }
inline Value Value::object() { return Value(Type::Object); }
inline Value Value::array() { return Value(Type::Array); }
inline Value Value::string(std::string s) { return Value(std::move(s)); }

// ---------------------------------------------------------------------------
// Reader.

enum class Trailing {
  Refuse,  // anything but white space after the value is an error
  Ignore,  // the first value is read and the rest left alone
};

struct ParseOptions {
  Trailing trailing = Trailing::Refuse;
  int maxDepth = 1000;
};

// Texts follow the usual decoder's wording ("unexpected end of JSON input",
// "invalid character 'x' looking for beginning of value").
class SyntaxError : public errs::ErrorBase {
 public:
  SyntaxError(std::string msg, std::size_t offset) : msg_(std::move(msg)), offset_(offset) {}
  std::string text() const override { return msg_; }
  // Bytes read before the error.
  std::size_t offset() const { return offset_; }

 private:
  std::string msg_;
  std::size_t offset_;
};

// Duplicate keys: the last one wins (and takes the later position). Invalid
// UTF-8 and lone surrogate escapes in strings become U+FFFD.
errs::Result<Value> Parse(std::string_view text, ParseOptions opts = {});
// Syntax check only: exactly one value (white space around it allowed).
errs::Err Validate(std::string_view text, int maxDepth = 1000);

// ---------------------------------------------------------------------------
// Document and View: reading without a tree.
//
// A Document checks a text once, with the rules and errors of Parse, and
// keeps only where each array and object starts and ends; values are read
// from the text when asked for. Records decode from it without building
// Values, which keeps large replies fast and small. The text is not copied: it
// must outlive the Document and every View of it.

namespace detail {
struct Doc;
template <class E>
class ViewIterator;
template <class E>
class ViewRange;
}  // namespace detail

class View;
struct MemberView;

// A read-only look at one JSON value, either a Value (every Value converts to
// one) or a value inside a Document. Like std::string_view it owns nothing:
// what it looks at must outlive it, and so must the texts it returns. A
// default View looks at nothing (a missing key); it reads as null.
class View {
 public:
  using Items = detail::ViewRange<View>;
  using Members = detail::ViewRange<MemberView>;

  View() = default;
  View(const Value& v) : p_(&v), x_(kValue) {}

  // Whether the View looks at a value.
  explicit operator bool() const { return p_ != nullptr; }
  // The Value looked at, or null for a value inside a Document.
  const Value* value() const { return x_ == kValue ? static_cast<const Value*>(p_) : nullptr; }

  Type type() const;
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isNumber() const { return type() == Type::Number; }
  bool isString() const { return type() == Type::String; }
  bool isArray() const { return type() == Type::Array; }
  bool isObject() const { return type() == Type::Object; }
  bool isRaw() const { return type() == Type::Raw; }

  // As Value's accessors of the same names.
  bool asBool() const;
  std::string_view str() const;
  std::string_view numberText() const { return str(); }
  bool isInteger() const;
  std::optional<std::int64_t> asInt64() const;
  std::optional<std::uint64_t> asUint64() const;
  std::optional<double> asDouble() const;
  std::optional<float> asFloat32() const;
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  std::string_view rawText() const;

  // Elements of an array (nothing for other types).
  Items items() const;
  // Members of an object, a duplicated key only at its last place (nothing
  // for other types).
  Members members() const;
  // The member under exactly this key; a View of nothing when absent.
  View find(std::string_view key) const;

  // The value as a Value, with its raw text kept as Parse keeps it.
  Value toValue() const;

  // Whether both look at the same value (not: at equal values).
  bool same(const View& o) const { return p_ == o.p_ && x_ == o.x_; }

 private:
  friend struct detail::Doc;
  template <class E>
  friend class detail::ViewIterator;
  friend void AssignString(View v, std::string& out);
  static constexpr std::uint64_t kValue = ~std::uint64_t{0};
  static constexpr std::uint64_t kBox = std::uint64_t{1} << 63;
  View(const detail::Doc* d, std::uint64_t x) : p_(d), x_(x) {}
  const detail::Doc& doc() const { return *static_cast<const detail::Doc*>(p_); }

  // A Value; a Document's array or object (kBox | its index); or a
  // Document's scalar (its offset in the text).
  const void* p_ = nullptr;
  std::uint64_t x_ = 0;
};

struct MemberView {
  std::string_view key;
  View value;
};

// Sets out to the text of the string v looks at, decoding it straight into
// out: unlike str(), a Document keeps no copy of a text it had to decode.
void AssignString(View v, std::string& out);

namespace detail {

// Walks the elements (E = View) or members (E = MemberView) of a View.
template <class E>
class ViewIterator {
 public:
  using value_type = E;
  using difference_type = std::ptrdiff_t;
  const E& operator*() const { return cur_; }
  const E* operator->() const { return &cur_; }
  ViewIterator& operator++();
  ViewIterator operator++(int) {
    ViewIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const ViewIterator& o) const { return left_ == o.left_; }

 private:
  friend class json::View;
  friend class ViewRange<E>;
  // Where the elements are: the text, a Value's own, or a prepared list.
  enum class Kind : std::uint8_t { Text, Values, List };
  E cur_;
  Kind kind_ = Kind::Text;
  const void* at_ = nullptr;  // the current Value or Member, or list entry
  std::uint64_t next_ = 0;    // index of the next array or object in the Document
  std::size_t left_ = 0;      // elements from cur_ on
};
template <>
ViewIterator<View>& ViewIterator<View>::operator++();
template <>
ViewIterator<MemberView>& ViewIterator<MemberView>::operator++();

template <class E>
class ViewRange {
 public:
  using iterator = ViewIterator<E>;
  ViewRange() = default;
  // The elements from `from` on (E = View only: no member range starts midway).
  explicit ViewRange(iterator from) : begin_(std::move(from)) {}
  // The first count of them.
  ViewRange(iterator from, std::size_t count) : begin_(std::move(from)) {
    if (count < begin_.left_) begin_.left_ = count;
  }
  iterator begin() const { return begin_; }
  iterator end() const { return iterator(); }
  std::size_t size() const { return begin_.left_; }

 private:
  friend class json::View;
  iterator begin_;
  // An object of a Document with a repeated key: its members without the
  // earlier copies.
  std::shared_ptr<const std::vector<E>> list_;
};

}  // namespace detail

// How many bytes of text the readers of this process have gone through: a
// Document's parse, and the one-pass reader (read.hpp). A diagnostic that
// tests read to see that a long reply is read once and only once; nothing
// decides anything by it.
struct ReadCounts {
  std::uint64_t parsed = 0;
  std::uint64_t read = 0;
};
ReadCounts ReadSoFar();

class Document {
 public:
  // The text must outlive the Document and every View of it.
  static errs::Result<Document> Parse(std::string_view text, ParseOptions opts = {});

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  View root() const;
  // Bytes the Document keeps beside the text for its arrays and objects.
  std::size_t indexBytes() const;

 private:
  Document();
  std::unique_ptr<detail::Doc> d_;
};

// ---------------------------------------------------------------------------
// Writer.

struct WriterOptions {
  std::string indent;       // "" for compact output
  bool escapeHTML = true;   // < > & as \u003c \u003e \u0026
  bool sortMapKeys = true;  // free-form objects in byte order of their keys
  // Only finds out whether the values encode (error() as usual): strings,
  // keys, numbers and indentation are checked but not written, so the
  // output is meaningless and costs a fraction of the real one.
  bool checkOnly = false;
  // C1 controls, bidirectional formatting marks and invalid UTF-8 as \uXXXX
  // (the same JSON value), also inside raw values, so that no text in the
  // output can drive or reorder a terminal that shows it.
  bool escapeTerminalControls = false;
};

// The command output: indented, no HTML escaping, terminal controls escaped
// (the caller adds the newline).
WriterOptions Terminal();
// Files the client writes: indented, HTML escaping, terminal controls escaped.
WriterOptions File();
// Request bodies: compact, HTML escaping, sorted map keys; strings otherwise
// as the standard encoder writes them.
WriterOptions Body();

namespace detail {
// Letters, digits and the punctuation of ASCII other than '"', '\\' and
// "<>&": written as they are between quotes in every mode.
inline constexpr struct NameChars {
  bool v[256];
  constexpr NameChars() : v() {
    for (int c = 0x20; c < 0x7F; ++c) v[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  }
} kNameChar;
}  // namespace detail

// Writes JSON into a string. Errors (a non-finite number, invalid raw text)
// are sticky: the first one is kept and later calls change nothing.
class Writer {
 public:
  explicit Writer(WriterOptions opts = Body());

  Writer& beginObject();
  Writer& endObject();
  Writer& beginArray();
  Writer& endArray();
  // Inline for the usual key, a short name of plain ASCII: for a literal
  // key the check of its characters is done as the program is compiled.
  Writer& key(std::string_view k) {
    if (k.size() <= 32 && plainName(k) && !opts_.checkOnly && !stack_.empty() && stack_.back().object && !afterKey_ &&
        out_.size() < spillAt_) [[likely]] {
      return plainKey(k);
    }
    return keyAnyway(k);
  }

  Writer& null();
  Writer& boolean(bool b);
  Writer& string(std::string_view s);
  Writer& int64(std::int64_t i);
  Writer& uint64(std::uint64_t u);
  Writer& float64(double d);  // NaN/Inf: "json: unsupported value: NaN"
  Writer& float32(float f);
  // A number from its JSON text, written as given.
  Writer& number(std::string_view text);
  // One JSON value given as text: validated, then written with its key order,
  // number text and string escapes kept, laid out for this writer. The empty
  // text writes null.
  Writer& raw(std::string_view text);
  // Elements of the open array, as a writer with these options wrote them
  // at this depth (separators included, see dropText): the text goes out as
  // it is, and what follows continues after them. Text written after some
  // other element (it starts with a comma) may come first: the comma is
  // then left out, which gives the text a first element has.
  Writer& elements(std::string_view text);
  Writer& value(const Value& v);
  // The value a View looks at, written as value() writes it as a Value but
  // read from the text in place: no tree is built, and a string is decoded
  // only while it is written.
  Writer& view(View v);

  // Turns HTML escaping on or off for what follows; returns the old setting.
  bool setEscapeHTML(bool on);
  bool escapeHTML() const { return opts_.escapeHTML; }
  const WriterOptions& options() const { return opts_; }

  // Records the first error; codecs use it for their own failures.
  void fail(errs::Err err);
  const errs::Err& error() const { return err_; }
  bool ok() const { return !err_; }

  const std::string& str() const {
    join();
    return out_;
  }
  std::string take() {
    join();
    return std::move(out_);
  }
  // The output so far, in order, as pieces that str() and take() would join:
  // a large output is written out without being copied into one string.
  std::vector<std::string_view> pieces() const;
  // Forgets the text written so far, but not where the writer stands: what
  // follows is written as it would be after that text. A writer inside an
  // array thus gives each element with its separator, for elements().
  void dropText() {
    pieces_.clear();
    out_.clear();
  }
  // From now on each filled piece goes to sink instead of being kept, so a
  // large output need not be held whole; str(), take() and pieces() then
  // hold only what has not gone yet.
  void passPiecesTo(std::function<void(std::string_view)> sink);

 private:
  struct Level {
    bool object;
    bool first = true;
  };
  static constexpr bool plainName(std::string_view k) {
    bool plain = true;
    for (char c : k) plain &= detail::kNameChar.v[static_cast<unsigned char>(c)];
    return plain;
  }
  Writer& plainKey(std::string_view k);
  Writer& keyAnyway(std::string_view k);
  void beforeValue();
  // before (unless 0), the line break and indentation of this depth (when
  // lineBreak and the output is indented), after (unless 0).
  void newline(char before, char after, bool lineBreak = true);
  void depthChanged();
  void writeNumberValue(std::string_view text);
  void rawTokens(std::string_view text);
  // Large output is kept in pieces, so it never has to be moved to a bigger
  // buffer as it grows.
  void spill() {
    if (out_.size() >= spillAt_) spillPiece();
  }
  void spillPiece();
  void writeLongString(std::string_view s);
  void join() const {
    if (!pieces_.empty()) joinPieces();
  }
  void joinPieces() const;
  static constexpr std::size_t kPiece = std::size_t{1} << 20;
  // Pieces that go to a sink are smaller: they are held only until written.
  static constexpr std::size_t kSinkPiece = std::size_t{1} << 16;
  std::size_t spillAt_ = kPiece;

  WriterOptions opts_;
  // Filled pieces, then the one being written.
  mutable std::vector<std::string> pieces_;
  std::function<void(std::string_view)> sink_;
  mutable std::string out_;
  std::vector<Level> stack_;
  std::string margin_;  // "\n" and indentation, as deep as needed so far
  std::size_t marginLen_ = 0;  // that of this depth; 0 when not indented
  bool afterKey_ = false;
  errs::Err err_;
  std::string text_;  // a string of a Document being written by view()
};

// A quoted JSON string as a writer with opts writes it: escapes, invalid
// UTF-8 as \ufffd, U+2028/U+2029 always escaped, < > & when escapeHTML is on,
// terminal controls when escapeTerminalControls is on.
void AppendQuoted(std::string& out, std::string_view s, const WriterOptions& opts);

// ---------------------------------------------------------------------------
// Encoding: Encode(w, v) writes any supported value. A record takes part by a
// member `void encode(json::Writer&) const` (or a free ToJSON(Writer&, const T&)
// found by argument-dependent lookup).

template <class T>
concept HasEncodeMember = requires(const T& t, Writer& w) { t.encode(w); };
template <class T>
concept HasToJSON = requires(const T& t, Writer& w) { ToJSON(w, t); };

inline void Encode(Writer& w, const Value& v) { w.value(v); }
inline void Encode(Writer& w, std::string_view s) { w.string(s); }
inline void Encode(Writer& w, const std::string& s) { w.string(s); }
inline void Encode(Writer& w, const char* s) { w.string(s); }
inline void Encode(Writer& w, bool b) { w.boolean(b); }
inline void Encode(Writer& w, double d) { w.float64(d); }
inline void Encode(Writer& w, float f) { w.float32(f); }
inline void Encode(Writer& w, std::nullptr_t) { w.null(); }
template <std::integral I>
  requires(!std::same_as<I, bool>)
void Encode(Writer& w, I i) {
  if constexpr (std::is_signed_v<I>) {
    w.int64(i);
  } else {
    w.uint64(i);
  }
}
template <class T>
  requires HasEncodeMember<T>
void Encode(Writer& w, const T& v) {
  v.encode(w);
}
template <class T>
  requires(HasToJSON<T> && !HasEncodeMember<T>)
void Encode(Writer& w, const T& v) {
  ToJSON(w, v);
}
template <class T>
void Encode(Writer& w, const std::optional<T>& v) {
  if (v) {
    Encode(w, *v);
  } else {
    w.null();
  }
}
template <class T>
void Encode(Writer& w, const std::vector<T>& v) {
  w.beginArray();
  for (const auto& e : v) Encode(w, e);
  w.endArray();
}
// std::map orders by bytes, as the sorted key order wants.
template <class T>
void Encode(Writer& w, const std::map<std::string, T>& m) {
  w.beginObject();
  for (const auto& [k, v] : m) {
    w.key(k);
    Encode(w, v);
  }
  w.endObject();
}

template <class T>
errs::Result<std::string> Marshal(const T& v, WriterOptions opts = Body()) {
  Writer w(std::move(opts));
  Encode(w, v);
  if (w.error()) return errs::Fail(w.error());
  return w.take();
}

// ---------------------------------------------------------------------------
// RawMessage: one JSON value kept as text (unions, values passed through).

class DecodeContext;

// The one-pass reader (read.hpp), for types that read themselves from it
// (defined there, where every caller of it is).
class Reader;
struct FieldHook;
inline errs::Err Read(Reader& r, std::string& out);

struct RawMessage {
  std::string text;  // empty: no value, written as null

  void encode(Writer& w) const { w.raw(text); }
  errs::Err decode(DecodeContext& c, View v);
  friend bool operator==(const RawMessage&, const RawMessage&) = default;
};

// ---------------------------------------------------------------------------
// Decoding helpers for records.
//
// Key lookup follows the usual decoder: every input key that equals a field's
// key, or equals it apart from ASCII letter case, fills that field, so the last
// such key in the input wins. (Records never declare two keys that differ only
// in case, so "exact first" never has to break a tie.)

enum class Mode { Lenient, Strict };

class TypeError : public errs::ErrorBase {
 public:
  TypeError(std::string got, std::string want, std::string path)
      : got_(std::move(got)), want_(std::move(want)), path_(std::move(path)) {}
  std::string text() const override;
  const std::string& got() const { return got_; }
  const std::string& want() const { return want_; }
  const std::string& path() const { return path_; }

 private:
  std::string got_, want_, path_;
};

// ASCII case-insensitive equality.
using text::EqualFold;
// The last member whose key equals key apart from ASCII case; null when none
// or when obj is not an object.
const Value* Find(const Value& obj, std::string_view key);
View Find(View obj, std::string_view key);
// Exact key only.
const Value* FindExact(const Value& obj, std::string_view key);
View FindExact(View obj, std::string_view key);

class DecodeContext {
 public:
  explicit DecodeContext(Mode mode = Mode::Lenient) : mode_(mode) {}
  // At path, as "params.items[2]".
  DecodeContext(Mode mode, std::string path) : mode_(mode), path_(std::move(path)) {}
  Mode mode() const { return mode_; }
  bool strict() const { return mode_ == Mode::Strict; }
  // Where the decoder is, as "params.items[2].id"; empty at the top.
  const std::string& path() const { return path_; }

  // Extends the path until destroyed.
  class [[nodiscard]] Scope {
   public:
    Scope(DecodeContext& c, std::size_t restore) : c_(&c), restore_(restore) {}
    Scope(Scope&& o) noexcept : c_(std::exchange(o.c_, nullptr)), restore_(o.restore_) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    Scope& operator=(Scope&&) = delete;
    ~Scope() {
      if (c_) c_->path_.resize(restore_);
    }

   private:
    DecodeContext* c_;
    std::size_t restore_;
  };
  Scope field(std::string_view key);
  Scope index(std::size_t i);

  // "json: cannot unmarshal string into field items[2].id of type int64"
  // (or "... into value of type ..." at the top).
  errs::Err mismatch(View got, std::string_view want) const;
  errs::Err mismatchText(std::string_view gotDescription, std::string_view want) const;
  // "json: <path>: msg" (or "json: msg" at the top).
  errs::Err fail(std::string_view msg) const;
  // Strict mode: `json: unknown field "x"` (with " in <path>" below the top)
  // for the first key that matches none of known apart from case. Lenient
  // mode and non-objects: no error.
  errs::Err checkKnown(View obj, std::initializer_list<std::string_view> known) const;
  // checkKnown and Find for every key of a record in one pass over obj:
  // found[i] gets the value Find(obj, keys[i]) gives (a View of nothing when
  // absent). found holds keys.size() Views.
  errs::Err fields(View obj, std::initializer_list<std::string_view> keys, View* found) const;

 private:
  errs::Err unknownField(std::string_view key) const;
  Mode mode_;
  std::string path_;
};

// A null input leaves the target unchanged (lists, maps, optionals and free
// values are reset), as the usual decoder does. Integers refuse fractions,
// exponents, text and out-of-range values.
errs::Err Decode(DecodeContext& c, View v, std::string& out);
errs::Err Decode(DecodeContext& c, View v, bool& out);
errs::Err Decode(DecodeContext& c, View v, std::int64_t& out);
errs::Err Decode(DecodeContext& c, View v, std::uint64_t& out);
errs::Err Decode(DecodeContext& c, View v, int& out);
errs::Err Decode(DecodeContext& c, View v, double& out);
errs::Err Decode(DecodeContext& c, View v, float& out);
errs::Err Decode(DecodeContext& c, View v, Value& out);

// A record takes part by a member `errs::Err decode(json::DecodeContext&, json::View)`,
// or by one that takes `const json::Value&` (a value inside a Document is then
// turned into a Value first).
template <class T>
concept HasDecodeMember = requires(T& t, DecodeContext& c, const Value& v) {
  { t.decode(c, v) } -> std::convertible_to<errs::Err>;
};
template <class T>
concept HasViewDecode = requires(T& t, DecodeContext& c, View v) {
  { t.decode(c, v) } -> std::convertible_to<errs::Err>;
};

// Calls f(c, v, out), giving a Value to an f that takes only Values.
template <class F, class T>
errs::Err CallDecoder(F& f, DecodeContext& c, View v, T& out) {
  if constexpr (std::is_invocable_v<F&, DecodeContext&, View, T&>) {
    return f(c, v, out);
  } else {
    if (const Value* val = v.value()) return f(c, *val, out);
    Value tmp = v.toValue();
    return f(c, tmp, out);
  }
}

template <class T>
  requires HasDecodeMember<T>
errs::Err Decode(DecodeContext& c, View v, T& out) {
  if constexpr (HasViewDecode<T>) {
    return out.decode(c, v);
  } else {
    auto member = [](DecodeContext& ctx, const Value& val, T& o) { return o.decode(ctx, val); };
    return CallDecoder(member, c, v, out);
  }
}
template <class T>
errs::Err Decode(DecodeContext& c, View v, std::optional<T>& out) {
  if (v.isNull()) {
    out.reset();
    return nullptr;
  }
  if (!out) out.emplace();
  return Decode(c, v, *out);
}
// An array element by element with decodeItem(c, item, element); null
// clears the list.
template <class T, class F>
errs::Err DecodeArray(DecodeContext& c, View v, std::vector<T>& out, F&& decodeItem) {
  if (v.isNull()) {
    out.clear();
    return nullptr;
  }
  if (!v.isArray()) return c.mismatch(v, "array");
  auto items = v.items();
  out.clear();
  out.reserve(items.size());
  mem::AdviseHugePages(out.data(), out.capacity() * sizeof(T));
  std::size_t i = 0;
  for (View item : items) {
    auto scope = c.index(i++);
    out.emplace_back();
    if (auto e = CallDecoder(decodeItem, c, item, out.back())) return e;
  }
  return nullptr;
}
template <class T>
errs::Err Decode(DecodeContext& c, View v, std::vector<T>& out) {
  return DecodeArray(c, v, out, [](DecodeContext& ctx, View item, T& elem) { return Decode(ctx, item, elem); });
}
// Existing entries stay; the input's keys are added or replaced.
template <class T>
errs::Err Decode(DecodeContext& c, View v, std::map<std::string, T>& out) {
  if (v.isNull()) {
    out.clear();
    return nullptr;
  }
  if (!v.isObject()) return c.mismatch(v, "object");
  for (const auto& m : v.members()) {
    auto scope = c.field(m.key);
    T item{};
    if (auto e = Decode(c, m.value, item)) return e;
    out.insert_or_assign(std::string(m.key), std::move(item));
  }
  return nullptr;
}

// Parse plus Decode into a fresh T.
template <class T>
errs::Result<T> Unmarshal(std::string_view text, Mode mode = Mode::Lenient, ParseOptions opts = {}) {
  auto doc = Document::Parse(text, opts);
  if (!doc) return errs::Fail(doc.error());
  T out{};
  DecodeContext c(mode);
  if (auto e = Decode(c, doc->root(), out)) return errs::Fail(e);
  return out;
}

}  // namespace velmora::json
