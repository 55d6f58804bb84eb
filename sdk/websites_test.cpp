// Secret names are free text: on the wire each stays one path segment, even
// where it spells a slash or a dot segment.
#include "sdk/websites.hpp"

#include <gtest/gtest.h>

#include "sdk/resource_test_fixture.hpp"

namespace velmora::sdk::testing {
namespace {

class WebsitesTest : public ResourceTest {};

TEST_F(WebsitesTest, SecretNamesArriveAsOneEscapedSegment) {
  const std::string site = "0e7c1d3a-5b2f-4c61-9d8e-2f3a4b5c6d7e";
  const std::string base = "/qel/developer/v1alpha/websites/" + site + "/secrets/";
  fake.on("DELETE", "/qel/developer/v1alpha/websites/{id}/secrets/{name}",
          testsupport::Reply::Json(200, R"({"secrets":{"KEPT":"x"}})"));
  const std::pair<std::string, std::string> cases[] = {{"a/b c", "a%2Fb%20c"},
                                                       {".", "%2E"},
                                                       {"..", "%2E%2E"},
                                                       {"../../account", "..%2F..%2Faccount"},
                                                       {"k?x=1#f", "k%3Fx=1%23f"}};
  for (const auto& [name, wire] : cases) {
    SCOPED_TRACE(name);
    fake.clear_journal();
    auto r = client->Websites.DeleteSecret(kCtx, site, name);
    ASSERT_TRUE(r) << r.error()->text();
    auto reqs = fake.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "DELETE");
    EXPECT_EQ(reqs[0].target, base + wire);
  }
}

}  // namespace
}  // namespace velmora::sdk::testing
