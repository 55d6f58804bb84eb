/*
 * Sorts the words after a command into a ParsedArgs in one left-to-right pass. Control words are
 * compared first as whole words, then words without a leading "--" are set aside as positional,
 * and what remains is split into a name and a value that goes to the media list or, typed by
 * parseParamValue, to the parameters. The first bad flag ends the parse, while surplus positional
 * words are counted only after the loop, so a flag error is reported ahead of them.
 */
#include <array>

#include "internal/genargs/genargs.hpp"

namespace velmora::genargs {

namespace {

errs::Err userError(std::string msg) { return errs::New(errs::KindUserInput, std::move(msg)); }

struct MediaFlag {
  std::string_view name;
  std::string_view kind;
  std::string_view role;
};

// The size must equal the number of rows: a spare entry would have an empty name and make the bare
// "--" match as a media flag.
constexpr std::array<MediaFlag, 19> kMediaFlags{{
    {"image", "image", "image"},
    {"video", "video", "video"},
    {"audio", "audio", "audio"},
    {"start-image", "image", "start_image"},
    {"start_image", "image", "start_image"},
    {"end-image", "image", "end_image"},
    {"end_image", "image", "end_image"},
    {"image-references", "image", "image_references"},
    {"image_references", "image", "image_references"},
    {"image-reference", "image", "image_references"},
    {"image_reference", "image", "image_references"},
    {"video-references", "video", "video_references"},
    {"video_references", "video", "video_references"},
    {"video-reference", "video", "video_references"},
    {"video_reference", "video", "video_references"},
    {"audio-references", "audio", "audio_references"},
    {"audio_references", "audio", "audio_references"},
    {"audio-reference", "audio", "audio_references"},
    {"audio_reference", "audio", "audio_references"},
}};

// The exact test for "mirra-id" comes before the replacement, so "mirra_id" keeps its own name.
// Since "-" and "_" spellings end up as one key, the later of the two replaces the earlier.
std::string paramName(std::string_view flagName) {
  if (flagName == "mirra-id") return "custom_reference_id";
  std::string name(flagName);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

// The duration after a --wait-timeout or --wait-interval word at words[i].
errs::Result<cli::Duration> durationAfter(const std::vector<std::string>& words, std::size_t i) {
  const std::string& flag = words[i];
  if (i + 1 >= words.size()) return errs::Fail(userError("Flag " + flag + " needs a value."));
  auto d = cli::ParseDuration(words[i + 1]);
  // The duration parser's own error is kept as the cause under the general message.
  if (!d) return errs::Fail(errs::Wrap(errs::KindUserInput, "Invalid " + flag + " duration.", d.error()));
  return *d;
}

}  // namespace

std::string jstAlias(std::string_view jobType) {
  if (jobType == "adforge") return "bl_image";
  return std::string(jobType);
}

bool mediaFlagFor(std::string_view name, std::string_view value, MediaRef& out) {
  // Names match exactly, including case, and out is left untouched when none does.
  for (const auto& f : kMediaFlags) {
    if (f.name != name) continue;
    out = MediaRef{.kind = std::string(f.kind), .role = std::string(f.role), .id = std::string(value)};
    return true;
  }
  return false;
}

errs::Result<ParsedArgs> parseParameterizedArgs(const std::vector<std::string>& words, std::string_view positionalName,
                                                const AliasFunc& alias, OutputSwitches& switches,
                                                const ReadFileFunc& readFile) {
  ParsedArgs out;
  // These views point into words, which outlives them.
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "-h" || w == "--help") {
      out.help = true;
      continue;
    }
    if (w == "--json") {
      switches.json = true;
      continue;
    }
    if (w == "--no-color") {
      switches.noColor = true;
      continue;
    }
    if (w == "--wait") {
      out.wait = true;
      continue;
    }
    // Only the two-word form matches; "--wait-timeout=20m" falls through and becomes the parameter
    // wait_timeout.
    if (w == "--wait-timeout" || w == "--wait-interval") {
      auto d = durationAfter(words, i);
      if (!d) return errs::Fail(d.error());
      (w == "--wait-timeout" ? out.waitTimeout : out.waitInterval) = *d;
      // Steps over the duration, which would otherwise count as a positional word.
      ++i;
      continue;
    }
    if (!w.starts_with("--")) {
      positional.push_back(w);
      continue;
    }

    std::string_view name = std::string_view(w).substr(2);
    std::string_view value;
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    } else if (i + 1 < words.size()) {
      // The next word is taken even if it looks like a flag: "--seed --json" stores the text
      // "--json" and sets no switch.
      value = words[++i];
    } else {
      return errs::Fail(userError("Flag --" + std::string(name) + " needs a value."));
    }

    MediaRef ref;
    // Media names are tested before the value is typed, so an id such as "@b" stays as written and
    // no file is read for it.
    if (mediaFlagFor(name, value, ref)) {
      out.media.push_back(std::move(ref));
      continue;
    }
    auto v = parseParamValue(value, readFile);
    if (!v) return errs::Fail(v.error());
    out.params.set(paramName(name), std::move(*v));
  }

  if (positional.size() > 1) {
    return errs::Fail(
        userError("Too many positional args. Use: <" + std::string(positionalName) + "> [--param value]..."));
  }
  if (positional.size() == 1) out.jst = alias ? alias(positional[0]) : std::string(positional[0]);
  return out;
}

}  // namespace velmora::genargs
