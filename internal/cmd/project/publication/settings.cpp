/*
 * Reads a settings patch, works out the settings it would lead to, and asks the user to confirm.
 * The reader limits the size first, then requires a single non-empty JSON object, then known keys,
 * then proper values for three switches, and reports the first failure. It returns the patch with
 * its nulls intact, because the merge with the current state gives null a different meaning for
 * different keys.
 */
#include <array>

#include "internal/cmd/project/publication/publication.hpp"
#include "internal/cmd/shared/errors.hpp"
#include "internal/cmd/shared/terminal.hpp"
#include "internal/fileutil/fileutil.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

namespace {

// This is 1,048,576 bytes; input of exactly that size is accepted and one byte more is refused.
constexpr std::int64_t kMaxSettingsBytes = 1 << 20;

// Matching is exact, so "Name" is refused although "name" is listed. A new key that should keep
// its value on null must also go into kKeepOnNull.
constexpr std::array<std::string_view, 13> kSettingKeys = {
    "name", "slug",          "description", "social_post_url", "cover", "gallery_media", "author_user_ids",
    "tags", "show_prompts", "show_canvas", "is_discoverable",  "type",  "is_ongoing",
};

// Keys whose null in a patch leaves the current value in force.
constexpr std::array<std::string_view, 5> kKeepOnNull = {"show_prompts", "show_canvas", "is_discoverable", "type",
                                                         "is_ongoing"};

// The settings from the file, or from standard input for "-": only a regular
// file, and never more than one byte past the cap.
errs::Result<std::string> readSettingsInput(const Context& ctx, const std::string& path) {
  auto data =
      path == "-" ? ReadStandardInput(ctx, kMaxSettingsBytes) : fileutil::ReadRegularFile(path, kMaxSettingsBytes);
  if (data) return data;
  auto bound = errs::As<fileutil::InputBoundError>(data.error());
  // Other bound errors, such as a path that is not a regular file, fall through to the general
  // messages below.
  if (bound && bound->reason() == fileutil::InputBoundError::Reason::TooLarge) {
    return errs::Fail(userError("Publication settings must be at most 1 MiB."));
  }
  // A path that does not open is "open"; a directory, FIFO or device opens
  // but is refused as its contents are read.
  auto sys = errs::As<fileutil::SysError>(data.error());
  const bool open = path != "-" && sys && sys->op() == "open";
  return errs::Fail(fileutil::InputError(
      open ? "Could not open publication settings." : "Could not read publication settings.", data.error()));
}

}  // namespace

errs::Result<json::Value> readPublicationSettings(Context& ctx, const std::string& path, bool requireBooleans) {
  auto data = readSettingsInput(ctx, path);
  if (!data) return errs::Fail(data.error());

  auto patch = json::Parse(*data);
  // Broken JSON and valid JSON of another kind share one message: "{} {}", "[]" and empty input
  // all end here.
  if (!patch || !patch->isObject()) return errs::Fail(userError("Publication settings must be one JSON object."));
  if (patch->empty()) return errs::Fail(userError("At least one publication setting is required."));
  for (const auto& m : patch->members()) {
    if (std::find(kSettingKeys.begin(), kSettingKeys.end(), m.key) == kSettingKeys.end()) {
      return errs::Fail(userError("Unsupported publication setting: " + m.key + "."));
    }
  }
  // The order decides which switch is reported: a publish with just a name fails on show_prompts,
  // though all three are missing.
  for (std::string_view key : {"show_prompts", "show_canvas", "is_discoverable"}) {
    const json::Value* v = patch->find(key);
    // With requireBooleans a missing or null switch fails. Without it both pass, but a value such
    // as "yes" is still refused.
    const bool ok = requireBooleans ? (v && v->isBool()) : (!v || v->isNull() || v->isBool());
    if (!ok) {
      return errs::Fail(userError("Publication settings must explicitly set " + std::string(key) + " to true or false."));
    }
  }
  return std::move(*patch);
}

json::Value effectivePublicationSettings(const json::Value& state, const json::Value* patch) {
  const json::Value* current = state.isObject() ? state.find("settings") : nullptr;
  // A state without an object under settings counts as having none, so the merge starts from an
  // empty object.
  json::Value out = current && current->isObject() ? *current : json::Value::object();
  if (!patch || !patch->isObject()) return out;
  for (const auto& m : patch->members()) {
    const bool keep = std::find(kKeepOnNull.begin(), kKeepOnNull.end(), m.key) != kKeepOnNull.end();
    // Skipping leaves the current value in place, or the key absent if it had none. With
    // show_prompts true and name "Old", a patch with null for both gives show_prompts true and
    // name null.
    if (m.value.isNull() && keep) continue;
    out.set(m.key, m.value);
  }
  return out;
}

errs::Err readPublicationConfirmation(TerminalInput& in, std::ostream& out) {
  out << "Continue? [y/N] " << std::flush;
  // If the question could not be written, the user has not seen it, so no answer is read.
  if (!out) return errs::Plain("write prompt: output error");
  auto line = in.ReadLine(4096);
  const errs::Err canceled = userError("Publication action canceled; no mutation was submitted.");
  // A line must end in a newline to count. Input that stops right after "y" is a cancellation, so
  // a cut-off answer cannot approve a mutation.
  if (!line || line->empty() || line->back() != '\n') return canceled;
  const std::string answer = text::ToLower(text::TrimSpaceView(*line));
  if (answer == "y" || answer == "yes") return nullptr;
  return canceled;
}

}  // namespace velmora::cmd
