/*
 * Runs generation, cost estimate and lookup calls against an in-memory transport and inspects the
 * requests it recorded. Each test registers replies by method and path, calls the client, then
 * compares targets, bodies and headers with exact strings. The failing inputs are checked as well,
 * by showing that they leave no request behind.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sdk/memory_test_fixture.hpp"

namespace velmora::sdk::testing {
namespace {

using testsupport::Reply;

using testing::kCtx;
constexpr const char* kJob = "00000000-0000-4000-8000-0000000000a1";

// The prompt comes before n and holds <, > and &, so the encoded body reveals both its key order
// and its escaping. The folder id is set so that tests can see who sends it and who drops it.
GenerationInput Input() {
  GenerationInput in;
  in.JobType = "flux-pro";
  auto params = json::Parse(R"({"prompt":"a <cat> & dog","n":2})");
  in.Params = ParamMap{};
  for (const auto& m : params->members()) (*in.Params)[m.key] = m.value;
  in.FolderID = "00000000-0000-4000-8000-0000000000f0";
  return in;
}

using GenerationTest = MemoryClientTest;

TEST_F(GenerationTest, EachKindPostsTheGenerationBodyToItsPath) {
  const std::string withFolder =
      R"({"params":{"n":2,"prompt":"a \u003ccat\u003e \u0026 dog"},"folder_id":"00000000-0000-4000-8000-0000000000f0"})";
  struct Case {
    // The path segment, which is not always the enumerator's name: Audio posts to "audios" and
    // Models3d to "3d".
    const char* kind;
    std::function<errs::Result<GenerationJob>(Velmora&, const GenerationInput&)> create;
  };
  const Case cases[] = {
      {"images", [](Velmora& v, const GenerationInput& in) { return v.Images.Create(kCtx, in); }},
      {"videos", [](Velmora& v, const GenerationInput& in) { return v.Videos.Create(kCtx, in); }},
      {"audios", [](Velmora& v, const GenerationInput& in) { return v.Audio.Create(kCtx, in); }},
      {"texts", [](Velmora& v, const GenerationInput& in) { return v.Texts.Create(kCtx, in); }},
      {"3d", [](Velmora& v, const GenerationInput& in) { return v.Models3d.Create(kCtx, in); }},
      {"data", [](Velmora& v, const GenerationInput& in) { return v.Data.Create(kCtx, in); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    // Forgets the requests of the previous kind; without it the count of one below would fail from
    // the second case on.
    t->clear_journal();
    const std::string path = std::string("/qel/developer/v2alpha/") + c.kind + "/flux-pro/generations";
    t->on("POST", path, Reply::Json(200, std::string(R"({"credits":1.5,"id":")") + kJob + R"(","job_type":"flux-pro"})"));
    auto job = c.create(*client, Input());
    ASSERT_TRUE(job) << job.error()->text();
    EXPECT_EQ(job->Id.String(), kJob);
    // 1.5 has an exact binary form, so comparing floats for equality is sound here.
    EXPECT_EQ(job->Credits, 1.5f);
    EXPECT_EQ(job->JobRef("image"), (std::map<std::string, std::string>{{"id", kJob}, {"type", "image"}}));
    auto reqs = t->requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, path);
    EXPECT_EQ(reqs[0].body, withFolder);
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok");
    // The call passes no options, and the client must not add a key on its own.
    EXPECT_FALSE(reqs[0].has_header("Idempotency-Key"));
  }
  EXPECT_TRUE(t->Unmet().empty());
}

TEST_F(GenerationTest, CostEstimateDropsTheFolderAndAbsentParamsAreNull) {
  t->on("POST", "/qel/developer/v2alpha/jobs/{type}/cost", Reply::Json(200, R"({"credits":4})"));
  t->on("POST", "/qel/developer/v2alpha/images/{type}/generations",
        Reply::Json(200, std::string(R"({"id":")") + kJob + R"("})"));

  // Input() carries a folder id, yet the body expected below has only params.
  auto cost = client->Jobs.EstimateCost(kCtx, Input());
  ASSERT_TRUE(cost) << cost.error()->text();
  EXPECT_EQ(cost->Credits, 4);

  // Only the job type is set. Absent params must still appear as JSON null, while pricing, meta
  // and folder vanish from the body.
  GenerationInput bare;
  // The space and the slash must be escaped, giving a%20b%2Fc; a bare slash would split the job
  // type into two path segments.
  bare.JobType = "a b/c";
  ASSERT_TRUE(client->Jobs.EstimateCost(kCtx, bare));
  ASSERT_TRUE(client->Images.Create(kCtx, bare));

  auto reqs = t->requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].target, "/qel/developer/v2alpha/jobs/flux-pro/cost");
  EXPECT_EQ(reqs[0].body, R"({"params":{"n":2,"prompt":"a \u003ccat\u003e \u0026 dog"}})");
  EXPECT_EQ(reqs[1].target, "/qel/developer/v2alpha/jobs/a%20b%2Fc/cost");
  EXPECT_EQ(reqs[1].body, R"({"params":null})");
  EXPECT_EQ(reqs[2].body, R"({"params":null})");
}

TEST_F(GenerationTest, AParameterJSONCannotCarrySendsNothing) {
  auto in = Input();
  (*in.Params)["strength"] = json::Value(std::numeric_limits<double>::quiet_NaN());
  // NaN has no JSON form, so encoding fails before the transport is reached.
  auto e = VErr(client->Images.Create(kCtx, in));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, "request failed (no response received)");
  EXPECT_EQ(e->Status, 0);
  // The message is the generic one, so the cause is the only place that tells what went wrong.
  EXPECT_TRUE(e->cause);
  auto cost = client->Jobs.EstimateCost(kCtx, in);
  ASSERT_TRUE(VErr(cost));
  // Covers both calls above: neither the generation nor the estimate may send anything.
  EXPECT_EQ(t->request_count(), 0u);
}

TEST_F(GenerationTest, JobAndJobTypeLookups) {
  t->on("GET", "/qel/developer/v2alpha/jobs/{id}",
        Reply::Json(200, std::string(R"({"id":")") + kJob +
                             R"(","status":"rendering","job_type":"flux-pro","result_json":{"k":1},"result_url":null})"));
  t->on("GET", "/qel/developer/v2alpha/job_types/{type}", Reply::Json(200, R"({"job_type":"x/y","display_name":"X"})"));

  // Braces and upper case are accepted on input; the recorded target must hold the plain
  // lower-case form, equal to kJob.
  auto job = client->Jobs.Get(kCtx, "{00000000-0000-4000-8000-0000000000A1}");
  ASSERT_TRUE(job) << job.error()->text();
  EXPECT_EQ(job->Status, "rendering");  // kept although the enumeration does not know it
  EXPECT_EQ(job->JobRef("video").at("id"), kJob);
  // Unlike a job id, a job type is not parsed: the slash is allowed and travels as %2F.
  auto model = client->JobTypes.Get(kCtx, "x/y");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->DisplayName, "X");

  auto bad = VErr(client->Jobs.Get(kCtx, "nope"));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->Message, "invalid id: nope");
  EXPECT_EQ(bad->ErrorType, "invalid_request");

  auto reqs = t->requests();
  // Two requests for three lookups, since the malformed id was refused before sending.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, std::string("/qel/developer/v2alpha/jobs/") + kJob);
  EXPECT_EQ(reqs[1].target, "/qel/developer/v2alpha/job_types/x%2Fy");
}

}  // namespace
}  // namespace velmora::sdk::testing
