/*
 * Checks the version rules the update prompt rests on: which strings parse, how two versions rank,
 * and how loosely written input is normalized before it is compared. The ranking test takes one
 * ascending chain and compares its pairs in both directions, so a wrong sign is reported with the
 * two versions named. The last test goes through normalizeVersion and versionLess, which accept a
 * missing "v" and surrounding spaces where semverValid refuses them.
 */
#include <gtest/gtest.h>

#include "internal/update/internal.hpp"

namespace velmora::update {
namespace {

TEST(Semver, Validity) {
  // A numeric pre-release identifier may be "0" but not "01"; "0a" is not numeric, and build
  // identifiers such as "001" are exempt from the rule.
  for (const char* v : {"v0.0.0", "v1", "v1.2", "v1.2.3", "v1.2.3-rc.1", "v1.2.3-0", "v1.2.3-0a", "v1.2.3-x-y.z",
                        "v1.2.3+build.01", "v1.2.3-alpha.1+001", "v123456789012345678901234567890.0.0"}) {
    EXPECT_TRUE(semverValid(v)) << v;
  }
  // The shorthands take no suffix: after "v1" or "v1.2" the parser expects the end or a dot, so
  // "v1-pre" and "v1+b" fail.
  for (const char* v : {"", "v", "1.2.3", "V1.2.3", "v01.2.3", "v1.02", "v1.2.03", "v1-pre", "v1.2-pre", "v1+b",
                        "v1.2.3-", "v1.2.3-01", "v1.2.3-a..b", "v1.2.3-a.", "v1.2.3+", "v1.2.3+a..b", "v1.2.3-a_b",
                        "v1.2.3.4", "v1.2.3 ", "v1.", "v1.2.", "v-1.2.3", "garbage"}) {
    EXPECT_FALSE(semverValid(v)) << v;
  }
}

TEST(Semver, PrecedenceFollowsTheStandardsExampleChain) {
  const std::vector<std::string> chain = {
      "v1.0.0-alpha", "v1.0.0-alpha.1", "v1.0.0-alpha.beta", "v1.0.0-beta", "v1.0.0-beta.2",
      "v1.0.0-beta.11", "v1.0.0-rc.1", "v1.0.0", "v1.0.1", "v1.2.3", "v1.10.0", "v2", "v10.0.0",
      "v99999999999999999999.0.0", "v100000000000000000000.0.0"};
  for (size_t i = 0; i < chain.size(); ++i) {
    EXPECT_EQ(semverCompare(chain[i], chain[i]), 0) << chain[i];
    for (size_t j = i + 1; j < chain.size(); ++j) {
      EXPECT_LT(semverCompare(chain[i], chain[j]), 0) << chain[i] << " < " << chain[j];
      EXPECT_GT(semverCompare(chain[j], chain[i]), 0) << chain[j] << " > " << chain[i];
    }
  }
  EXPECT_EQ(semverCompare("v1", "v1.0.0"), 0);
  EXPECT_EQ(semverCompare("v1.2", "v1.2.0"), 0);
  // The parser checks build metadata but leaves it out of its result, so it cannot affect the
  // order.
  EXPECT_EQ(semverCompare("v1.2.3+a", "v1.2.3+b"), 0);
  EXPECT_EQ(semverCompare("v1.2.3-rc.1+a", "v1.2.3-rc.1"), 0);
}

TEST(Semver, NormalizeAndLess) {
  struct {
    const char* in;
    const char* want;
  } norm[] = {{"1.2.3", "v1.2.3"}, {" 1.2.3\n", "v1.2.3"}, {"v1.2.3", "v1.2.3"}, {"2", "v2"},
              {"", ""},            {"dev", ""},            {" dev ", ""},        {"V1.2.3", ""},
              {"garbage", ""},     {"1.2.3-rc.01", ""},     {"1.2", "v1.2"}};
  for (const auto& c : norm) EXPECT_EQ(normalizeVersion(c.in), c.want) << c.in;

  struct {
    const char* a;
    const char* b;
    // An invalid or empty version on either side gives false, so "dev" is not older than "9.9.9".
    bool less;
  } cases[] = {
      {"1.2.3", "1.10.0", true},  // by number, not by text
      {"1.2.3", "1.2.3", false},   {"1.2.3", "v1.2.3", false}, {"1.10.0", "1.2.3", false},
      {"1.2.3-rc.1", "1.2.3", true}, {"1.2.3", "garbage", false}, {"dev", "9.9.9", false},
      {"", "1.0.0", false},        {"1.2.3", "", false},        {"1.2.3", " 1.2.4 ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(versionLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

}  // namespace
}  // namespace velmora::update
