/*
 * Checks how a catalogue reply becomes a record, a model or an error. The first two tests feed
 * hand-made replies straight to decodeJobTypeResponse, and the last one goes through a client over
 * a scripted transport, so that path escaping and connection failures are covered too.
 */
#include "internal/cmd/shared/catalog.hpp"

#include <gtest/gtest.h>

#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::Reply;

http::Response response(int status, std::string body) {
  http::Response r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

// Joins kind and text so that one comparison checks both: "2 Session expired." is kind 2.
std::string failure(const errs::Err& err) {
  auto rec = errs::As<errs::Error>(err);
  if (!rec) return "not a record: " + err->text();
  return std::to_string(rec->kind) + " " + rec->text();
}

TEST(DecodeJobTypeResponse, StatusesAndBodies) {
  // Shared by all calls below. None of them may fill in a job type, or the last expectation would
  // not see the error.
  JobTypeCatalogItem item;
  EXPECT_EQ(failure(decodeJobTypeResponse(response(401, "{}"), item)), "2 Session expired.");
  EXPECT_EQ(failure(decodeJobTypeResponse(response(500, R"({"detail":"boom"})"), item)),
            "3 Velmora API error (HTTP 500). boom");
  // The status decides before the empty-body shortcut, so an empty 422 is still an error.
  EXPECT_EQ(failure(decodeJobTypeResponse(response(422, ""), item)), "3 API error (HTTP 422).");
  EXPECT_EQ(failure(decodeJobTypeResponse(response(200, "{"), item)), "3 Failed to decode Velmora API response.");
  EXPECT_EQ(failure(decodeJobTypeResponse(response(200, R"({"job_type":5})"), item)),
            "3 Failed to decode Velmora API response.");
  // The body also lacks its closing brace. Getting the "read" message and not the "decode" one
  // shows that body_error is tested first.
  auto broken = response(200, R"({"job_type":"x")");
  broken.body_error = errs::Plain("connection reset");
  EXPECT_EQ(failure(decodeJobTypeResponse(broken, item)), "3 Failed to read Velmora API response.");

  // An empty body decodes to an empty record, which names no job type.
  EXPECT_EQ(decodeJobTypeResponse(response(200, ""), item), nullptr);
  EXPECT_EQ(failure(item.model().error()), "3 Model response is missing job_type.");
}

TEST(JobTypeCatalogItem, ModelFromTheRecord) {
  JobTypeCatalogItem item;
  // The empty JOB_TYPE leaves the name to job_set_type, the null json_schema leaves the schema to
  // params, and the unknown key "extra" must not fail the decode.
  ASSERT_EQ(decodeJobTypeResponse(response(200, R"({"JOB_TYPE":"","job_set_type":"legacy","type":"video",
      "display_name":"Old","label":"app","params":{"a":1.0},"json_schema":null,"cost_schema":{"d":1},"extra":true})"),
                                  item),
            nullptr);
  auto m = item.model();
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->JobType, "legacy");
  EXPECT_EQ(m->Type, "video");
  EXPECT_EQ(m->DisplayName, "Old");
  EXPECT_EQ(m->schema(), R"({"a":1.0})") << "the older schema, byte for byte";
  EXPECT_FALSE(m->Rules.has_value());

  JobTypeCatalogItem current;
  // With both names and both schemas present, job_type and json_schema win.
  ASSERT_EQ(decodeJobTypeResponse(response(200, R"({"job_type":"new","job_set_type":"old","params":{},
      "json_schema":{"type":"object"},"rules":[{"cel":"true","message":""}]})"),
                                  current),
            nullptr);
  auto n = current.model();
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->JobType, "new");
  EXPECT_EQ(n->schema(), R"({"type":"object"})");
  ASSERT_TRUE(n->Rules.has_value());
  ASSERT_EQ(n->Rules->size(), 1u);
  EXPECT_EQ((*n->Rules)[0].CEL, "true");
}

TEST(LoadModelWithClient, NotFoundAndUnreachable) {
  CommandFixture f;
  // The slash in "gone/x" has to arrive as %2F, or it would split the job type into two path
  // segments.
  f.transport->on("GET", "/developer/v2alpha/job_types/gone%2Fx", Reply::Json(404, R"({"detail":"no"})"));
  f.transport->fail("GET", "/developer/v2alpha/job_types/down", http::FailureKind::Connect);
  // Declared outside the lambda because its own return value is the command's result, not the
  // errors under test.
  errs::Err gone, down;
  f.withContext([&](Context& ctx) -> errs::Err {
    auto cfg = ctx.services->LoadConfig();
    auto client = ctx.services->SDK(*cfg);
    gone = loadModelWithClient(ctx.http, **client, "gone/x").error();
    down = loadModelWithClient(ctx.http, **client, "down").error();
    return nullptr;
  });
  EXPECT_EQ(failure(gone), "4 No model with job_type \"gone/x\".");
  EXPECT_EQ(failure(down), "3 Velmora API request failed.");
  EXPECT_EQ(f.unmet(), "");
}

}  // namespace
}  // namespace velmora::cmd
