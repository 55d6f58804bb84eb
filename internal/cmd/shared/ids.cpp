/*
 * Turns id text into the SDK's UUID and media input types, with parse failures reported as
 * user-input errors. The media helpers go through sdkUUID, so a bad id reads the same from either.
 */
#include "internal/cmd/shared/ids.hpp"

namespace velmora::cmd {

errs::Result<sdk::api::UUID> sdkUUID(std::string_view text, std::string_view label) {
  auto id = sdk::api::UUID::Parse(text);
  if (!id) return errs::Fail(errs::New(errs::KindUserInput, std::string(label) + " must be a UUID."));
  return *id;
}

errs::Result<sdk::api::MediaInput> sdkMediaInput(std::string_view id, std::string_view type) {
  auto parsed = sdkUUID(id, "media id");
  if (!parsed) return errs::Fail(parsed.error());
  sdk::api::MediaInput in;
  in.Id = *parsed;
  // An empty type means the caller has no specific one, and the general "media_input" is sent.
  in.Type = type.empty() ? "media_input" : std::string(type);
  return in;
}

// The first bad id fails the whole list; otherwise order and duplicates are kept.
errs::Result<std::vector<sdk::api::MediaInput>> sdkMediaInputs(const std::vector<std::string>& ids,
                                                               std::string_view type) {
  std::vector<sdk::api::MediaInput> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    auto in = sdkMediaInput(id, type);
    if (!in) return errs::Fail(in.error());
    out.push_back(std::move(*in));
  }
  return out;
}

std::optional<std::string> sdkUUIDPtrString(const std::optional<sdk::api::UUID>& id) {
  if (!id) return std::nullopt;
  return id->String();
}

}  // namespace velmora::cmd
