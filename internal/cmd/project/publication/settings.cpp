#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <istream>

#include "internal/cmd/project/publication/publication.hpp"
#include "internal/cmd/shared/terminal.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

namespace {

constexpr std::size_t kMaxSettingsBytes = 1 << 20;

constexpr std::array<std::string_view, 13> kSettingKeys = {
    "name", "slug",          "description", "social_post_url", "cover", "gallery_media", "author_user_ids",
    "tags", "show_prompts", "show_canvas", "is_discoverable",  "type",  "is_ongoing",
};

// Keys whose null in a patch leaves the current value in force.
constexpr std::array<std::string_view, 5> kKeepOnNull = {"show_prompts", "show_canvas", "is_discoverable", "type",
                                                         "is_ongoing"};

errs::Err userError(std::string msg, errs::Err cause = nullptr) {
  return cause ? errs::Err(errs::Wrap(errs::KindUserInput, std::move(msg), std::move(cause)))
               : errs::Err(errs::New(errs::KindUserInput, std::move(msg)));
}

errs::Err sysError(std::string_view op, const std::string& path) {
  return errs::Plain(std::string(op) + " " + path + ": " + std::strerror(errno));
}

// At most limit bytes from the file, or from in for "-".
errs::Result<std::string> readLimited(std::istream& in, const std::string& path, std::size_t limit) {
  std::string data;
  if (path == "-") {
    data.resize(limit);
    in.read(data.data(), static_cast<std::streamsize>(limit));
    if (in.bad()) return errs::Fail(userError("Could not read publication settings.", errs::Plain("read stdin")));
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errs::Fail(userError("Could not open publication settings.", sysError("open", path)));
  char buf[64 * 1024];
  while (data.size() < limit) {
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - data.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      auto err = sysError("read", path);
      ::close(fd);
      return errs::Fail(userError("Could not read publication settings.", err));
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

}  // namespace

errs::Result<json::Value> readPublicationSettings(Context& ctx, const std::string& path, bool requireBooleans) {
  auto data = readLimited(ctx.in, path, kMaxSettingsBytes + 1);
  if (!data) return errs::Fail(data.error());
  if (data->size() > kMaxSettingsBytes) return errs::Fail(userError("Publication settings must be at most 1 MiB."));

  auto patch = json::Parse(*data);
  if (!patch || !patch->isObject()) return errs::Fail(userError("Publication settings must be one JSON object."));
  if (patch->empty()) return errs::Fail(userError("At least one publication setting is required."));
  for (const auto& m : patch->members()) {
    if (std::find(kSettingKeys.begin(), kSettingKeys.end(), m.key) == kSettingKeys.end()) {
      return errs::Fail(userError("Unsupported publication setting: " + m.key + "."));
    }
  }
  for (std::string_view key : {"show_prompts", "show_canvas", "is_discoverable"}) {
    const json::Value* v = patch->find(key);
    const bool ok = requireBooleans ? (v && v->isBool()) : (!v || v->isNull() || v->isBool());
    if (!ok) {
      return errs::Fail(userError("Publication settings must explicitly set " + std::string(key) + " to true or false."));
    }
  }
  return std::move(*patch);
}

json::Value effectivePublicationSettings(const json::Value& state, const json::Value* patch) {
  const json::Value* current = state.isObject() ? state.find("settings") : nullptr;
  json::Value out = current && current->isObject() ? *current : json::Value::object();
  if (!patch || !patch->isObject()) return out;
  for (const auto& m : patch->members()) {
    const bool keep = std::find(kKeepOnNull.begin(), kKeepOnNull.end(), m.key) != kKeepOnNull.end();
    if (m.value.isNull() && keep) continue;
    out.set(m.key, m.value);
  }
  return out;
}

errs::Err readPublicationConfirmation(TerminalInput& in, std::ostream& out) {
  out << "Continue? [y/N] " << std::flush;
  if (!out) return errs::Plain("write prompt: output error");
  auto line = in.ReadLine(4096);
  const errs::Err canceled = userError("Publication action canceled; no mutation was submitted.");
  if (!line || line->empty() || line->back() != '\n') return canceled;
  const std::string answer = text::ToLower(text::TrimSpaceView(*line));
  if (answer == "y" || answer == "yes") return nullptr;
  return canceled;
}

}  // namespace velmora::cmd
