#pragma once
// Helpers the generated record, union and extra-property codecs call. Only
// generated sources include this header.
#include <concepts>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "sdk/api/types.hpp"

namespace velmora::sdk::api {

// ---- plain records

// An optional free object is left out when it has no keys (or no value).
inline bool IsEmptyFreeObject(const json::Value& v) { return v.isNull() || (v.isObject() && v.empty()); }

namespace detail {
// Field types read from one value that fail only by its type or range: the
// decoding path matters to them only in an error.
template <class T>
inline constexpr bool kLeafField = std::is_arithmetic_v<T> || std::is_same_v<T, std::string> ||
                                   std::is_same_v<T, UUID> || std::derived_from<T, TextEnum<T>>;
template <class T>
inline constexpr bool kLeafField<std::optional<T>> = kLeafField<T>;
}  // namespace detail

// Reads a field found by DecodeContext::fields; a field not found changes
// nothing. Out of line on purpose: one copy per field type keeps the
// generated code small and quick to compile.
template <class T>
[[gnu::noinline]] errs::Err DecodeField(json::DecodeContext& c, json::View f, std::string_view key, T& out) {
  if (!f) return nullptr;
  if constexpr (detail::kLeafField<T>) {
    // Extending the path for every field costs more than reading most of
    // them: read without it, and again with it to report a failure.
    if (!json::Decode(c, f, out)) return nullptr;
  }
  auto scope = c.field(key);
  return json::Decode(c, f, out);
}

// Writes key and value.
template <class T>
[[gnu::noinline]] void PutKey(json::Writer& w, std::string_view key, const T& v) {
  w.key(key);
  json::Encode(w, v);
}

// A free object: a JSON object, or null (no value).
errs::Err DecodeFreeObject(json::DecodeContext& c, json::View v, json::Value& out);
errs::Err DecodeFreeObjects(json::DecodeContext& c, json::View v, std::vector<json::Value>& out);
errs::Err DecodeFreeObjects(json::DecodeContext& c, json::View v, std::optional<std::vector<json::Value>>& out);

// The same from a one-pass reader.
errs::Err ReadFreeObject(json::Reader& r, json::Value& out);
errs::Err ReadFreeObjects(json::Reader& r, std::vector<json::Value>& out);
errs::Err ReadFreeObjects(json::Reader& r, std::optional<std::vector<json::Value>>& out);

template <class T>
[[gnu::noinline]] errs::Err DecodeFreeObjectField(json::DecodeContext& c, json::View f, std::string_view key, T& out) {
  if (!f) return nullptr;
  auto scope = c.field(key);
  return DecodeFreeObject(c, f, out);
}

template <class T>
[[gnu::noinline]] errs::Err DecodeFreeObjectsField(json::DecodeContext& c, json::View f, std::string_view key, T& out) {
  if (!f) return nullptr;
  auto scope = c.field(key);
  return DecodeFreeObjects(c, f, out);
}

// Parses text and reads it into out with the lenient rules; the empty text is
// an error.
template <class T>
errs::Err ReadJSON(std::string_view text, T& out) {
  auto doc = json::Document::Parse(text);
  if (!doc) return doc.error();
  json::DecodeContext c;
  return json::Decode(c, doc->root(), out);
}

template <class T>
errs::Err UnmarshalInto(std::string_view text, T& out) {
  return ReadJSON(text, out);
}

// ---- records with extra properties

// Collects declared and extra keys with their JSON text and writes them as
// one object sorted by key, always HTML-escaped.
class ExtraWriter {
 public:
  template <class T>
  void put(std::string_view key, const T& v) {
    if (err_) return;
    json::Writer sub(json::Body());
    json::Encode(sub, v);
    if (sub.error()) {
      err_ = errs::Wrapf("error marshaling '" + std::string(key) + "'", sub.error());
      return;
    }
    set(std::string(key), sub.take());
  }
  void finish(json::Writer& w, const std::optional<ExtraMap>& extras);

 private:
  void set(std::string key, std::string text);
  std::vector<std::pair<std::string, std::string>> entries_;
  errs::Err err_;
};

// Reads declared keys (exact letter case only) and keeps the others.
class ExtraReader {
 public:
  explicit ExtraReader(json::View obj);

  template <class T>
  errs::Err read(std::string_view key, T& out) {
    json::View f = take(key);
    if (!f) return nullptr;
    json::DecodeContext c;
    return wrap(key, json::Decode(c, f, out));
  }
  template <class T>
  errs::Err readFreeObject(std::string_view key, T& out) {
    json::View f = take(key);
    if (!f) return nullptr;
    json::DecodeContext c;
    return wrap(key, DecodeFreeObject(c, f, out));
  }
  template <class T>
  errs::Err readFreeObjects(std::string_view key, T& out) {
    json::View f = take(key);
    if (!f) return nullptr;
    json::DecodeContext c;
    return wrap(key, DecodeFreeObjects(c, f, out));
  }
  // Replaces extras with the keys not read, when there are any.
  errs::Err finish(std::optional<ExtraMap>& extras);

 private:
  json::View take(std::string_view key);
  static errs::Err wrap(std::string_view key, errs::Err e);
  std::vector<json::MemberView> members_;
  std::vector<bool> used_;
};

// ---- unions

// From<Member>: the written member replaces the held text; on a write error
// the union is left empty.
errs::Err ReplaceUnionText(std::string& held, errs::Result<std::string> written);
// Merge<Member>: the written member is merged into the held text (see
// JsonMerge); a write error leaves the union unchanged, a merge error empty.
errs::Err MergeUnionText(std::string& held, errs::Result<std::string> written);
// The text under key of the held object (any letter case); "" when absent,
// null, or when the held value is null.
errs::Result<std::string> UnionDiscriminator(std::string_view held, std::string_view key);
errs::Err UnknownDiscriminator(std::string_view value);
// Validates text as one JSON value and stores it without surrounding space.
errs::Err StoreRawText(std::string_view text, std::string& out);

// Merges patch into data: objects key by key (a nested object into an object,
// an object into a list by decimal index keys), other patch values replacing
// data values, except that a non-object never replaces an object; a patch that
// is not an object leaves data as it is. Empty texts count as {}. The result
// is written compactly with sorted keys and numbers as they were read.
errs::Result<std::string> JsonMerge(std::string_view data, std::string_view patch);

}  // namespace velmora::sdk::api
