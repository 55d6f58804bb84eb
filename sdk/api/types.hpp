#pragma once
// What the generated records are made of: scalar codecs, the enumeration base
// and the small helpers their declarations use.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/json/json.hpp"
#include "sdk/api/datetime.hpp"
#include "sdk/api/email.hpp"
#include "sdk/api/enum.hpp"
#include "sdk/api/uuid.hpp"

namespace velmora::sdk::api {

// A value together with the error of producing it: a union member is returned
// as far as it could be read, beside the reading error.
template <class T>
struct WithError {
  T value;
  errs::Err err;
};

// Extra properties of the records that keep undeclared keys.
using ExtraMap = std::map<std::string, json::Value>;

inline std::optional<json::Value> GetExtra(const std::optional<ExtraMap>& extras, std::string_view key) {
  if (!extras) return std::nullopt;
  auto it = extras->find(std::string(key));
  if (it == extras->end()) return std::nullopt;
  return it->second;
}

inline void SetExtra(std::optional<ExtraMap>& extras, std::string key, json::Value value) {
  if (!extras) extras.emplace();
  (*extras)[std::move(key)] = std::move(value);
}

// Holds the JSON text of v (a union's value): the input text when v was
// parsed, else v written compactly.
errs::Err StoreRaw(json::DecodeContext& c, json::View v, std::string& out);

}  // namespace velmora::sdk::api
