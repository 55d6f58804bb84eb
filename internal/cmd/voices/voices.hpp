#pragma once
// `voices`: the voices that text-to-speech and voice-change jobs accept,
// which the service keeps as reference elements of the category "voice".
#include <optional>
#include <string>
#include <string_view>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/errs/errs.hpp"
#include "sdk/client.hpp"

namespace velmora::cmd {

// The voice whose canonical identifier is exactly id (no case folding),
// scanning the whole voice list page by page; the user-input error
// "Voice %s not found." when no page has it.
errs::Result<sdk::api::ReferenceElement> findVoiceReference(const Context& ctx, const sdk::Velmora& client,
                                                            std::string_view id);

// The name, or "—" when it is null or empty; the voice type, or "—".
std::string voiceName(const sdk::api::ReferenceElement& v);
std::string voiceType(const sdk::api::ReferenceElement& v);

// The line naming the next page of `voices list`, when the cursor is not
// empty.
void printMoreVoices(Context& ctx, const std::optional<std::string>& cursor);

void addVoices(cli::Command& root, Context& ctx);
void addVoicesList(cli::Command& group, Context& ctx);
void addVoicesGet(cli::Command& group, Context& ctx);

}  // namespace velmora::cmd
