/*
 * Pins down how identifier text becomes SDK values: accepted spellings must come back in one
 * canonical form, while refused ones must give a user-input error worded with the label.
 */
#include "internal/cmd/shared/ids.hpp"

#include <gtest/gtest.h>

namespace velmora::cmd {
namespace {

// Gives 0 when the error is not an errs::Error, so a comparison with a real kind fails instead of
// reading through null.
int kindOf(const errs::Err& err) {
  auto rec = errs::As<errs::Error>(err);
  return rec ? rec->kind : 0;
}

TEST(SDKUUID, AcceptedFormsAndLabels) {
  const std::string canonical = "6b1c0e0a-1111-4222-8333-944445555666";
  // Upper case, braces, the urn prefix and missing hyphens are all spellings of the same value.
  for (std::string text : {canonical, std::string("6B1C0E0A-1111-4222-8333-944445555666"), "{" + canonical + "}",
                           "urn:uuid:" + canonical, std::string("6b1c0e0a111142228333944445555666")}) {
    auto id = sdkUUID(text, "--avatar");
    ASSERT_TRUE(id.has_value()) << text;
    EXPECT_EQ(id->String(), canonical) << text;
  }
  // In turn: empty, one digit short, a leading space, one digit too many, and the right length
  // with a non-hex last digit.
  for (std::string text : {std::string(""), std::string("6b1c0e0a-1111-4222-8333-94444555566"),
                           " " + canonical, canonical + "0", std::string("6b1c0e0a-1111-4222-8333-94444555566g")}) {
    auto id = sdkUUID(text, "website_id");
    ASSERT_FALSE(id.has_value()) << text;
    EXPECT_EQ(id.error()->text(), "website_id must be a UUID.") << text;
    EXPECT_EQ(kindOf(id.error()), errs::KindUserInput);
  }
}

TEST(SDKMediaInputs, OrderDefaultTypeAndFirstBadID) {
  const std::string a = "00000000-0000-4000-8000-000000000001";
  const std::string b = "00000000-0000-4000-8000-000000000002";

  auto empty = sdkMediaInputs({}, "");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // Passed in descending order, so a result that was sorted would fail here.
  auto two = sdkMediaInputs({b, a}, "");
  ASSERT_TRUE(two.has_value());
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].Id.String(), b);
  EXPECT_EQ((*two)[1].Id.String(), a);
  EXPECT_EQ((*two)[0].Type, "media_input");

  auto typed = sdkMediaInput(a, "image");
  ASSERT_TRUE(typed.has_value());
  EXPECT_EQ(typed->Type, "image");

  // One bad id fails the whole list even after a good one.
  auto bad = sdkMediaInputs({a, "nope", "also-bad"}, "image");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error()->text(), "media id must be a UUID.");
  EXPECT_EQ(kindOf(bad.error()), errs::KindUserInput);

  EXPECT_EQ(sdkUUIDPtrString(std::nullopt), std::nullopt);
  auto parsed = sdk::api::UUID::Parse("{6B1C0E0A-1111-4222-8333-944445555666}");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(sdkUUIDPtrString(*parsed), "6b1c0e0a-1111-4222-8333-944445555666");
}

}  // namespace
}  // namespace velmora::cmd
