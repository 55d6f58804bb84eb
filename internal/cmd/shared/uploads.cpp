/*
 * Tells an id from a local path by shape, checks that a path can be uploaded, and turns it into a
 * media id through the SDK. uploadFileWithSDK runs neither check itself, so callers ask those
 * first.
 */
#include "internal/cmd/shared/uploads.hpp"

#include <sys/stat.h>

#include "internal/service/errors.hpp"
#include "internal/text/quote.hpp"

namespace velmora::cmd {

namespace {

constexpr bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool isUUIDShaped(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // Each position has one rule: "-" at index 8 passes, but at index 9 it fails as no hexadecimal
    // digit.
    if (dash ? s[i] != '-' : !isHex(s[i])) return false;
  }
  return true;
}

bool isUploadableFile(const std::string& path) {
  // A path that stat cannot reach, such as a missing one, counts as not uploadable.
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

errs::Result<std::string> uploadFileWithSDK(const http::Context& ctx, const sdk::Velmora& client,
                                            const std::string& path, std::string_view kind) {
  // Checked before the upload, so an unknown kind sends nothing.
  if (kind != "file" && kind != "audio" && kind != "image" && kind != "video") {
    return errs::Fail(errs::New(errs::KindUserInput, "Unsupported media type " + text::Quote(kind) + "."));
  }
  auto media = client.Media.UploadFile(ctx, path, sdk::CreateUploadInput{.Type = std::string(kind)});
  if (!media) return errs::Fail(service::MapSDKError(media.error()));
  return media->Id.String();
}

}  // namespace velmora::cmd
