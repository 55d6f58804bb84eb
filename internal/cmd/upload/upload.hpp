#pragma once
// `upload`: local media and document files as service inputs, and the list
// of earlier uploads.
#include <optional>
#include <string>
#include <string_view>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/cmd/shared/media.hpp"
#include "internal/errs/errs.hpp"

namespace velmora::cmd {

// Documents first (kind "file"), then detectMedia.
errs::Result<MediaType> detectUploadCreateMedia(std::string_view path);

// PUTs the local regular file at path to a presigned upload address with
// only the given Content-Type: no token, agent or workspace header, no
// redirect followed, and only a 2xx answer counts. The file is streamed.
errs::Err uploadToPresignedURL(Context& ctx, const std::string& uploadURL, const std::string& path,
                               const std::string& contentType);

// The line naming the next page of `upload list` of the type, when the
// cursor is not empty.
void printMoreUploads(Context& ctx, std::string_view type, const std::optional<std::string>& cursor);

void addUpload(cli::Command& root, Context& ctx);
void addUploadCreate(cli::Command& group, Context& ctx);
void addUploadList(cli::Command& group, Context& ctx);

}  // namespace velmora::cmd
