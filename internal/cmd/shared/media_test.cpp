/*
 * Runs detectMedia over a table of paths, checking kind and MIME type where one is found and the
 * error's kind and message where not, then calls pathExtension directly for what detectMedia
 * hides: the case as written.
 */
#include "internal/cmd/shared/media.hpp"

#include <gtest/gtest.h>

namespace velmora::cmd {
namespace {

TEST(DetectMedia, ByLowerCasedExtensionOfTheLastElement) {
  const struct {
    const char* path;
    const char* kind;  // "" when refused
    // The MIME type when kind is set, else the whole error message, which quotes the extension
    // after lower-casing.
    const char* mimeOrError;
  } cases[] = {
      {"photo.JPG", "image", "image/jpeg"},
      {"a/b.jpeg", "image", "image/jpeg"},
      {"x.png", "image", "image/png"},
      {"x.gif", "image", "image/gif"},
      {"x.webp", "image", "image/webp"},
      {"clip.Mp4", "video", "video/mp4"},
      {"clip.mov", "video", "video/quicktime"},
      {"clip.webm", "video", "video/webm"},
      {"song.mp3", "audio", "audio/mpeg"},
      {"song.wav", "audio", "audio/wav"},
      {"song.ogg", "audio", "audio/ogg"},
      {"song.M4A", "audio", "audio/mp4"},
      {"archive.tar.gz", "", "Cannot detect media type from extension \".gz\"."},
      {"dir.png/file", "", "Cannot detect media type from extension \"\"."},
      {"noext", "", "Cannot detect media type from extension \"\"."},
      {"notes.YAML", "", "Cannot detect media type from extension \".yaml\"."},
      {"trailing.", "", "Cannot detect media type from extension \".\"."},
      // Every letter is lower-cased: a dotted capital I gives i.
      {"x.G\xc4\xb0" "F", "image", "image/gif"},
      {"x.\xc3\x89PS", "", "Cannot detect media type from extension \".\xc3\xa9ps\"."},
  };
  for (const auto& c : cases) {
    auto got = detectMedia(c.path);
    if (*c.kind) {
      // Stops the test on failure, because the lines below read through got and need a value
      // there.
      ASSERT_TRUE(got.has_value()) << c.path;
      EXPECT_EQ(got->kind, c.kind) << c.path;
      EXPECT_EQ(got->mime, c.mimeOrError) << c.path;
    } else {
      ASSERT_FALSE(got.has_value()) << c.path;
      auto rec = errs::As<errs::Error>(got.error());
      // The error must be an errs::Error before its fields can be read.
      ASSERT_NE(rec, nullptr);
      EXPECT_EQ(rec->kind, errs::KindUserInput);
      EXPECT_EQ(rec->Msg, c.mimeOrError);
    }
  }
  // The capitals stay, and the dot in the directory name is not taken for an extension.
  EXPECT_EQ(pathExtension("dir.d/photo.JPG"), ".JPG");
  EXPECT_EQ(pathExtension("dir.d/photo"), "");
}

}  // namespace
}  // namespace velmora::cmd
