#pragma once
// `mirra-id`: custom character references that the service trains from
// uploaded images (Mirra 2.0 and Mirra Cinematic), which generations take
// through their --mirra-id option.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"
#include "sdk/client.hpp"

namespace velmora::cmd {

// One reference as the commands show it; its JSON form is what --json prints.
struct mirraRef {
  std::string ID;  // canonical lower-case
  std::string Name;
  std::string Type;
  std::string Status;
  std::optional<std::string> FailReason;
  std::string CreatedAt;  // RFC 3339 in whole seconds, in the time's own offset

  void encode(json::Writer& w) const;
};

mirraRef mirraRefFromDetail(const sdk::api::MirraDetail& d);
mirraRef mirraRefFromCreated(const sdk::api::Mirra& m);

// Uploads one local file of the given media kind; the new media id.
using MirraUploader = std::function<errs::Result<std::string>(const std::string& path, std::string_view kind)>;

// One media input per argument, in order: a UUID-shaped argument as it is
// (not looked up), else a local image file uploaded once per path text. The
// first failure ends the resolution; uploads made by then stay.
errs::Result<std::vector<sdk::api::MediaInput>> resolveMirraImagesWithUploader(const std::vector<std::string>& images,
                                                                               const MirraUploader& upload);
errs::Result<std::vector<sdk::api::MediaInput>> resolveMirraImages(const Context& ctx, const sdk::Velmora& client,
                                                                   const std::vector<std::string>& images);

void addMirraID(cli::Command& root, Context& ctx);
void addMirraCreate(cli::Command& group, Context& ctx);
void addMirraList(cli::Command& group, Context& ctx);
void addMirraGet(cli::Command& group, Context& ctx);
void addMirraWait(cli::Command& group, Context& ctx);

}  // namespace velmora::cmd
