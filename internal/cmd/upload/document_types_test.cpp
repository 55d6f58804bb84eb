/*
 * Checks the document lookup at compile time: it is constexpr, so a wrong answer stops the build
 * before the test can run.
 */
#include "internal/cmd/upload/document_types.hpp"

#include <gtest/gtest.h>

namespace velmora::cmd {
namespace {

TEST(DocumentTypes, ExactLowerCaseExtensionsOnly) {
  static_assert(DocumentMIMEType(".pdf") == "application/pdf");
  static_assert(DocumentMIMEType(".yml") == "text/plain");
  static_assert(!DocumentMIMEType(".PDF").has_value());
  static_assert(!DocumentMIMEType(".png").has_value());
  SUCCEED();
}

}  // namespace
}  // namespace velmora::cmd
