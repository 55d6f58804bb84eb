/*
 * Implements the shared codec steps for free objects, for records that keep undeclared keys and
 * for unions held as JSON text. Free objects can come from a parsed view or from a one-pass
 * reader, and both routes turn null into an empty value and refuse other kinds. For records with
 * extras, finish comes last: the reader's finish keeps what was not taken, and the writer's emits
 * what was collected. The union functions parse the held text when they need its content.
 */
#include "sdk/api/runtime.hpp"

#include <algorithm>

#include "internal/json/read.hpp"

namespace velmora::sdk::api {

// Keeps the source text when the view still has it, otherwise writes the value out afresh. If that
// writing fails, out is left unchanged.
errs::Err StoreRaw(json::DecodeContext&, json::View v, std::string& out) {
  if (auto r = v.rawText(); !r.empty()) {
    out = std::string(r);
    return nullptr;
  }
  json::Writer w(json::Body());
  w.value(v.toValue());
  if (w.error()) return w.error();
  out = w.take();
  return nullptr;
}

errs::Err DecodeFreeObject(json::DecodeContext& c, json::View v, json::Value& out) {
  if (v.isNull()) {
    out = json::Value();
    return nullptr;
  }
  if (!v.isObject()) return c.mismatch(v, "object");
  out = v.toValue();
  return nullptr;
}

errs::Err DecodeFreeObjects(json::DecodeContext& c, json::View v, std::vector<json::Value>& out) {
  return json::DecodeArray(c, v, out, [](json::DecodeContext& ctx, json::View item, json::Value& o) {
    return DecodeFreeObject(ctx, item, o);
  });
}

errs::Err DecodeFreeObjects(json::DecodeContext& c, json::View v, std::optional<std::vector<json::Value>>& out) {
  if (v.isNull()) {
    out.reset();
    return nullptr;
  }
  if (!out) out.emplace();
  return DecodeFreeObjects(c, v, *out);
}

errs::Err ReadFreeObject(json::Reader& r, json::Value& out) {
  const json::Type t = r.next();
  if (t == json::Type::Null) {
    r.null();
    out = json::Value();
    return nullptr;
  }
  if (t == json::Type::Object) return json::Read(r, out);
  if (t == json::Type::Raw) return nullptr;
  // The value is passed over before the error is returned. Its kind was saved in t beforehand,
  // because the reader has moved on by then.
  r.skip();
  return r.mismatch(t, "object");
}

errs::Err ReadFreeObjects(json::Reader& r, std::vector<json::Value>& out) { return json::ReadArray(r, out, ReadFreeObject); }

errs::Err ReadFreeObjects(json::Reader& r, std::optional<std::vector<json::Value>>& out) {
  if (r.next() == json::Type::Null) {
    r.null();
    out.reset();
    return nullptr;
  }
  if (!out) out.emplace();
  return ReadFreeObjects(r, *out);
}

// ---- records with extra properties

void ExtraWriter::set(std::string key, std::string text) {
  // Setting a key again replaces its text, so the finished object cannot hold the same key twice.
  for (auto& e : entries_) {
    if (e.first == key) {
      e.second = std::move(text);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(text));
}

void ExtraWriter::finish(json::Writer& w, const std::optional<ExtraMap>& extras) {
  // Extras are put after the declared keys and so win a clash: an extra "id" replaces the text of
  // a declared "id".
  if (extras) {
    for (const auto& [k, v] : *extras) put(k, v);
  }
  // After a failed put nothing of this object is written, and the error is handed to the outer
  // writer instead.
  if (err_) {
    w.fail(err_);
    return;
  }
  std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The record writes its own JSON, escaped as request bodies are, whatever
  // the surrounding output does.
  bool old = w.setEscapeHTML(true);
  w.beginObject();
  for (const auto& [k, text] : entries_) {
    w.key(k);
    w.raw(text);
  }
  w.endObject();
  // Puts back the surrounding writer's setting, which the output after this record depends on.
  w.setEscapeHTML(old);
}

ExtraReader::ExtraReader(json::View obj) {
  for (const auto& m : obj.members()) members_.push_back(m);
  used_.assign(members_.size(), false);
}

json::View ExtraReader::take(std::string_view key) {
  // Searching from the end lets the last duplicate win: for {"a":1,"a":2}, taking "a" gives 2.
  for (std::size_t i = members_.size(); i-- > 0;) {
    if (members_[i].key == key) {
      used_[i] = true;
      return members_[i].value;
    }
  }
  return {};
}

errs::Err ExtraReader::wrap(std::string_view key, errs::Err e) {
  if (!e) return nullptr;
  return errs::Wrapf("error reading '" + std::string(key) + "'", e);
}

errs::Err ExtraReader::finish(std::optional<ExtraMap>& extras) {
  // With nothing left over, extras keeps whatever it held before. An object without members also
  // ends here.
  if (std::all_of(used_.begin(), used_.end(), [](bool b) { return b; })) return nullptr;
  ExtraMap fresh;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (!used_[i]) fresh.insert_or_assign(std::string(members_[i].key), members_[i].value.toValue());
  }
  extras = std::move(fresh);
  return nullptr;
}

// ---- unions

errs::Err ReplaceUnionText(std::string& held, errs::Result<std::string> written) {
  if (!written) {
    held.clear();
    return written.error();
  }
  held = std::move(*written);
  return nullptr;
}

errs::Err MergeUnionText(std::string& held, errs::Result<std::string> written) {
  // Returns before held is touched, whereas a failed merge below clears it.
  if (!written) return written.error();
  auto merged = JsonMerge(held, *written);
  if (!merged) {
    held.clear();
    return merged.error();
  }
  held = std::move(*merged);
  return nullptr;
}

errs::Result<std::string> UnionDiscriminator(std::string_view held, std::string_view key) {
  auto doc = json::Document::Parse(held);
  if (!doc) return errs::Fail(doc.error());
  json::View v = doc->root();
  if (v.isNull()) return std::string();
  json::DecodeContext c;
  if (!v.isObject()) return errs::Fail(c.mismatch(v, "object"));
  json::View f = json::Find(v, key);
  if (!f || f.isNull()) return std::string();
  // Adds the key to the error path, so that a mismatch names the discriminator field and not the
  // whole object.
  auto scope = c.field(key);
  if (!f.isString()) return errs::Fail(c.mismatch(f, "string"));
  // Returned as a copy, because the parsed document ends with this function.
  return std::string(f.str());
}

errs::Err UnknownDiscriminator(std::string_view value) {
  return errs::Plain("unknown discriminator value: " + std::string(value));
}

errs::Err StoreRawText(std::string_view text, std::string& out) {
  auto doc = json::Document::Parse(text);
  if (!doc) return doc.error();
  // Reached only once parsing has succeeded, so invalid text leaves out as it was.
  out = std::string(doc->root().rawText());
  return nullptr;
}

}  // namespace velmora::sdk::api
