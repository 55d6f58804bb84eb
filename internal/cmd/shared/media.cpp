/*
 * Finds the media kind and MIME type of a path from its extension alone, without opening the file.
 * detectMedia lower-cases what pathExtension cuts off and looks it up in a fixed table.
 */
#include "internal/cmd/shared/media.hpp"

#include <array>

#include "internal/text/quote.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

namespace {

struct MediaEntry {
  std::string_view ext;
  std::string_view kind;
  std::string_view mime;
};

// Extensions are lower case with their dot, as they are compared whole with the lowered one.
constexpr std::array<MediaEntry, 12> kMediaTypes{{
    {".jpg", "image", "image/jpeg"},
    {".jpeg", "image", "image/jpeg"},
    {".png", "image", "image/png"},
    {".gif", "image", "image/gif"},
    {".webp", "image", "image/webp"},
    {".mp4", "video", "video/mp4"},
    {".mov", "video", "video/quicktime"},
    {".webm", "video", "video/webm"},
    {".mp3", "audio", "audio/mpeg"},
    {".wav", "audio", "audio/wav"},
    {".ogg", "audio", "audio/ogg"},
    {".m4a", "audio", "audio/mp4"},
}};

}  // namespace

std::string pathExtension(std::string_view path) {
  // Reading at i - 1 keeps the unsigned index from wrapping, also for an empty path.
  for (std::size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    // A slash met first means the last element has no dot: "dir.png/file" gives "".
    if (c == '/') break;
    if (c == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

errs::Result<MediaType> detectMedia(std::string_view path) {
  std::string ext = text::ToLower(pathExtension(path));
  for (const auto& e : kMediaTypes) {
    if (e.ext == ext) return MediaType{std::string(e.kind), std::string(e.mime)};
  }
  return errs::Fail(errs::New(errs::KindUserInput, "Cannot detect media type from extension " + text::Quote(ext) + "."));
}

}  // namespace velmora::cmd
