#pragma once
// Local files given where the service wants media ids: generation media
// flags, identity-reference images and the other commands that accept
// "an upload id or a local path". Callers keep a map from path text to media
// id for one call, so a path given twice is uploaded once.
#include <string>
#include <string_view>

#include "internal/errs/errs.hpp"
#include "internal/http/context.hpp"
#include "sdk/client.hpp"

namespace velmora::cmd {

// 36 characters with "-" at 8, 13, 18 and 23 and hexadecimal digits of
// either case everywhere else.
bool isUUIDShaped(std::string_view s);

// Whether path names a regular file (links followed). A directory, FIFO or
// device is no file to upload: reading a FIFO would block for ever.
bool isUploadableFile(const std::string& path);

// Uploads one local file as media of the kind ("file", "audio", "image" or
// "video"; any other is the user-input error "Unsupported media type %q.")
// and returns the new media id in canonical lower-case form. SDK failures
// come back mapped.
errs::Result<std::string> uploadFileWithSDK(const http::Context& ctx, const sdk::Velmora& client,
                                            const std::string& path, std::string_view kind);

}  // namespace velmora::cmd
