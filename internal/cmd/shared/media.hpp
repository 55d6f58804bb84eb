#pragma once
// How a local file goes to the service: its media kind and MIME type, by
// extension. Used by the generation uploads, identity references,
// marketplace cards, product photoshoots and `upload create`.
#include <string>
#include <string_view>

#include "internal/errs/errs.hpp"

namespace velmora::cmd {

struct MediaType {
  std::string kind;  // "image", "video" or "audio" ("file" for documents)
  std::string mime;
};

// The extension of the path's last element with its leading "." (".png"),
// as written; "" when that element has no ".".
std::string pathExtension(std::string_view path);

// Image, video or audio by the lower-cased extension; else the user-input
// error "Cannot detect media type from extension %q.".
errs::Result<MediaType> detectMedia(std::string_view path);

}  // namespace velmora::cmd
