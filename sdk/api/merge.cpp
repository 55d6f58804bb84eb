// The JSON merge of union members into the text a union holds.
#include "sdk/api/runtime.hpp"

namespace velmora::sdk::api {

namespace {

// Declared ahead because mergeValue and mergeInto call each other for nested values.
json::Value mergeInto(const json::Value& data, const json::Value& patch);

// How a data value is merged with the patch value under the same key.
json::Value mergeValue(const json::Value& data, const json::Value& patch) {
  // An object gives way only to an object: patching {"a":{"x":1}} with {"a":5} changes nothing.
  // Other data is replaced by the patch value, null included, so a null does not delete a key.
  if (data.isObject()) return patch.isObject() ? mergeInto(data, patch) : data;
  if (data.isArray() && patch.isObject()) return mergeInto(data, patch);
  return patch;
}

json::Value mergeInto(const json::Value& data, const json::Value& patch) {
  if (!patch.isObject()) return data;
  if (data.isObject()) {
    json::Value out = json::Value::object();
    for (const auto& m : data.members()) {
      const json::Value* p = patch.find(m.key);
      out.set(m.key, p ? mergeValue(m.value, *p) : m.value);
    }
    for (const auto& m : patch.members()) {
      if (!data.contains(m.key)) out.set(m.key, m.value);
    }
    return out;
  }
  // The patch keys are taken as decimal indexes: [10,20] with {"1":99} gives [10,99]. The array
  // never grows, so a key such as "2" is ignored here.
  if (data.isArray()) {
    json::Value out = json::Value::array();
    for (std::size_t i = 0; i < data.size(); ++i) {
      const json::Value* p = patch.find(std::to_string(i));
      out.push_back(p ? mergeValue(data[i], *p) : data[i]);
    }
    return out;
  }
  return data;
}

// Numbers are written exactly as they were read (1.50 stays 1.50).
json::Value keepNumberText(const json::Value& v) {
  if (v.isNumber()) return json::Value::raw(v.numberText());
  if (v.isArray()) {
    json::Value out = json::Value::array();
    for (const auto& item : v.items()) out.push_back(keepNumberText(item));
    return out;
  }
  if (v.isObject()) {
    json::Value out = json::Value::object();
    for (const auto& m : v.members()) out.set(m.key, keepNumberText(m.value));
    return out;
  }
  return v;
}

// Empty text counts as {}, so merging into it yields the patch's keys, and an empty patch changes
// nothing.
errs::Result<json::Value> parseOrEmpty(std::string_view text) {
  if (text.empty()) return json::Value::object();
  return json::Parse(text);
}

}  // namespace

errs::Result<std::string> JsonMerge(std::string_view data, std::string_view patch) {
  auto d = parseOrEmpty(data);
  if (!d) return errs::Fail(errs::Wrapf("merging JSON", d.error()));
  auto p = parseOrEmpty(patch);
  if (!p) return errs::Fail(errs::Wrapf("merging JSON", p.error()));
  json::Writer w(json::Body());
  w.value(keepNumberText(mergeInto(*d, *p)));
  // The writer holds a failure until asked, so it is checked before the text is taken.
  if (w.error()) return errs::Fail(w.error());
  return w.take();
}

}  // namespace velmora::sdk::api
