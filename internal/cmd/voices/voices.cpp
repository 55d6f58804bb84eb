/*
 * Supplies the display text for a voice's name and type, and registers the `voices` group, whose
 * subcommands are added through a deferred callback.
 */
#include "internal/cmd/voices/voices.hpp"

#include "internal/render/output.hpp"

namespace velmora::cmd {

// Null becomes "" first, so both cases take the same path to the dash.
std::string voiceName(const sdk::api::ReferenceElement& v) { return render::StringOrDash(v.Name.value_or("")); }

// Only an absent type gives the dash; a present one is returned unchanged.
std::string voiceType(const sdk::api::ReferenceElement& v) {
  return v.VoiceType ? v.VoiceType->value : std::string(render::kDash);
}

void addVoices(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "voices",
      .Short = "List voices for text-to-speech and voice-change",
      .Long = "List voices. Use a voice's id as --voice-id and its Voice Type (preset for built-in voices, element "
              "for cloned ones) as --voice-type when running text-to-speech or voice-change.",
      .Example = "  velmora voices list\n  velmora voices list --json\n  velmora voices get <voice_id>",
  }).Defer([&ctx](cli::Command& group) {
    addVoicesList(group, ctx);
    addVoicesGet(group, ctx);
  });
}

}  // namespace velmora::cmd
