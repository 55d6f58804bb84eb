// The request layer: request objects turned into the service's typed
// records before anything is sent.
#include <gtest/gtest.h>

#include "internal/cmd/project/project.hpp"
#include "internal/cmd/testing/command_test.hpp"
#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::Reply;

using testing::kProject;

// Each row goes through a real client up to the in-memory transport, so it checks the exact body
// sent or that nothing was sent.
TEST(ProjectRequests, TypedBeforeSending) {
  CommandFixture f;
  f.transport->on("POST", "/developer/v1alpha/projects/query", Reply::Json(200, R"({"items":[]})"));
  // The route holds kProject, so a folders query reaches it only if the project argument ends up
  // in the path.
  f.transport->on("POST", std::string("/developer/v1alpha/projects/") + kProject + "/folders/query",
                  Reply::Json(200, R"({"items":[]})"));
  struct Case {
    std::string project;
    std::string kind;
    std::string request;
    std::string error;  // "" when sent
    std::string sent;   // the body sent
  };
  // The second row gives the folder id in upper case without hyphens and expects it in the form of
  // kProject, so the typed record rewrites identifiers. Its empty search text must be sent and not
  // dropped.
  const std::vector<Case> cases = {
      // Undeclared keys are dropped; the project identifier of a projects
      // query is never read.
      {"not-a-uuid", "projects", R"({"operation":"list","size":5,"color":"red"})", "",
       R"({"operation":"list","size":5})"},
      {kProject, "folders", R"({"operation":"get","folder_id":"6B1C0E0A111142228333944445555666","search":""})", "",
       std::string(R"({"folder_id":")") + kProject + R"(","operation":"get","search":""})"},
      {kProject, "folders", R"({"operation":"get","folder_id":"abc"})", "Invalid project request.", ""},
      {kProject, "folders", R"({"operation":"list","size":2.5})", "Invalid project request.", ""},
      {kProject, "pages", R"({})", "Unsupported project query.", ""},
  };
  for (const auto& c : cases) {
    // Needed for the count of exactly one request per accepted row.
    f.transport->clear_journal();
    errs::Err err;
    f.withContext([&](Context& ctx) {
      auto client = projectSDKClient(ctx, ProjectFlags{});
      EXPECT_TRUE(client.has_value());
      json::Value reply;
      // The error is stored outside and the callback returns null, so a refused request is judged
      // by the checks below.
      err = queryProjectSDK(*client->sdk, c.project, c.kind, *json::Parse(c.request), projectValueSink(reply));
      return nullptr;
    });
    if (c.error.empty()) {
      EXPECT_EQ(err, nullptr) << c.request << " " << err->text();
      ASSERT_EQ(f.requests().size(), 1u) << c.request;
      // Compares raw text, so key order counts too: folder_id comes before operation although the
      // request has them the other way round.
      EXPECT_EQ(f.requests()[0].body, c.sent);
    } else {
      ASSERT_NE(err, nullptr) << c.request;
      // Only the start is compared, which leaves room for the detail of a wrapped cause after it.
      EXPECT_TRUE(err->text().starts_with(c.error)) << err->text();
      EXPECT_EQ(errs::ExitCode(err), 4);
      // Shows that the refusal came from the conversion or the kind check and not from the
      // service.
      EXPECT_EQ(f.requests().size(), 0u) << c.request;
    }
  }
}

}  // namespace
}  // namespace velmora::cmd
