#include "sdk/api/runtime.hpp"

#include <algorithm>

namespace velmora::sdk::api {

errs::Err StoreRaw(json::DecodeContext&, const json::Value& v, std::string& out) {
  if (auto r = v.rawText(); !r.empty()) {
    out = std::string(r);
    return nullptr;
  }
  json::Writer w(json::Body());
  w.value(v);
  if (w.error()) return w.error();
  out = w.take();
  return nullptr;
}

errs::Err DecodeFreeObject(json::DecodeContext& c, const json::Value& v, json::Value& out) {
  if (v.isNull()) {
    out = json::Value();
    return nullptr;
  }
  if (!v.isObject()) return c.mismatch(v, "object");
  out = v;
  return nullptr;
}

errs::Err DecodeFreeObjects(json::DecodeContext& c, const json::Value& v, std::vector<json::Value>& out) {
  return json::DecodeArray(c, v, out, DecodeFreeObject);
}

errs::Err DecodeFreeObjects(json::DecodeContext& c, const json::Value& v, std::optional<std::vector<json::Value>>& out) {
  if (v.isNull()) {
    out.reset();
    return nullptr;
  }
  if (!out) out.emplace();
  return DecodeFreeObjects(c, v, *out);
}

// ---- records with extra properties

void ExtraWriter::set(std::string key, std::string text) {
  for (auto& e : entries_) {
    if (e.first == key) {
      e.second = std::move(text);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(text));
}

void ExtraWriter::finish(json::Writer& w, const std::optional<ExtraMap>& extras) {
  if (extras) {
    for (const auto& [k, v] : *extras) put(k, v);
  }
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
  w.setEscapeHTML(old);
}

const json::Value* ExtraReader::take(std::string_view key) {
  const auto& ms = obj_.members();
  for (std::size_t i = ms.size(); i-- > 0;) {
    if (ms[i].key == key) {
      used_[i] = true;
      return &ms[i].value;
    }
  }
  return nullptr;
}

errs::Err ExtraReader::wrap(std::string_view key, errs::Err e) {
  if (!e) return nullptr;
  return errs::Wrapf("error reading '" + std::string(key) + "'", e);
}

errs::Err ExtraReader::finish(std::optional<ExtraMap>& extras) {
  const auto& ms = obj_.members();
  if (std::all_of(used_.begin(), used_.end(), [](bool b) { return b; })) return nullptr;
  ExtraMap fresh;
  for (std::size_t i = 0; i < ms.size(); ++i) {
    if (!used_[i]) fresh.insert_or_assign(ms[i].key, ms[i].value);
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
  auto v = json::Parse(held);
  if (!v) return errs::Fail(v.error());
  if (v->isNull()) return std::string();
  json::DecodeContext c;
  if (!v->isObject()) return errs::Fail(c.mismatch(*v, "object"));
  const json::Value* f = json::Find(*v, key);
  if (!f || f->isNull()) return std::string();
  auto scope = c.field(key);
  if (!f->isString()) return errs::Fail(c.mismatch(*f, "string"));
  return f->str();
}

errs::Err UnknownDiscriminator(std::string_view value) {
  return errs::Plain("unknown discriminator value: " + std::string(value));
}

errs::Err StoreRawText(std::string_view text, std::string& out) {
  auto v = json::Parse(text);
  if (!v) return v.error();
  out = std::string(v->rawText());
  return nullptr;
}

}  // namespace velmora::sdk::api
