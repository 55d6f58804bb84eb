/*
 * Decides what a path may be uploaded as and hangs the upload commands on the root. The
 * subcommands are added in a deferred callback that keeps a reference to the context, so the
 * context must outlive the command tree.
 */
#include "internal/cmd/upload/upload.hpp"

#include "internal/cmd/upload/document_types.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

errs::Result<MediaType> detectUploadCreateMedia(std::string_view path) {
  // The table holds lower-case extensions and matches exactly, so "notes.YAML" is looked up as
  // ".yaml" and gives kind "file" with text/plain.
  if (auto mime = DocumentMIMEType(text::ToLower(pathExtension(path)))) {
    return MediaType{"file", std::string(*mime)};
  }
  return detectMedia(path);
}

void addUpload(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "upload",
      .Short = "Upload media and document inputs",
      .Long = "Upload local image, video, audio, or document files and list previously uploaded media IDs for use "
              "in generation commands.",
      .Example = "  velmora upload create ./input.png\n  velmora upload create ./brief.pdf\n"
                 "  velmora upload list --image\n  velmora upload list --video --size 50",
  }).Defer([&ctx](cli::Command& group) {
    addUploadCreate(group, ctx);
    addUploadList(group, ctx);
  });
}

}  // namespace velmora::cmd
