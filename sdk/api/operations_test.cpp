// What individual operations put on the wire where the builder decides it:
// method, target, the two headers the builder may write and the body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/api/client.hpp"
#include "sdk/api/generated/models.hpp"
#include "sdk/api/test_support.hpp"

namespace velmora::sdk::api {
namespace {

// Ends in a slash on purpose of wire(), which cuts one character less than this length: 14
// characters here, so the cut is at 13 and the target keeps its leading slash.
const char* kServer = "http://h.test/";
using testing::kId;

// The id is given in upper case, while the expected targets and headers spell it with kId, so the
// cases also cover how an id is written out.
UUID id() { return *UUID::Parse("0F8FAD5B-D9CB-469F-A165-70867728950E"); }

// "METHOD path?query [Header: value]... body"; absent headers are left out.
std::string wire(const errs::Result<Request>& r) {
  // A builder that fails gives a text no case expects, so the test reports the builder's own
  // message instead of reading an absent request.
  if (!r) return "error: " + r.error()->text();
  std::string s = r->http.method + " " + r->http.url.substr(std::string(kServer).size() - 1);
  // The fixed order of these two names, not the order in the request, decides how they appear, so
  // the expected texts always have Content-Type first.
  for (const char* h : {"Content-Type", "Idempotency-Key"}) {
    // A header that is present but empty still shows, as "[Idempotency-Key: ]", which keeps it
    // distinct from one that was not written.
    if (auto v = r->http.headers.Find(h)) s += std::string(" [") + h + ": " + *v + "]";
  }
  // An empty body adds nothing, not even a space, so the audio case with "" as its body ends right
  // after the content type.
  if (!r->http.body.empty()) s += " " + r->http.body;
  return s;
}

// Builds requests without sending them and compares each one as a single text. That fixes the
// order of the query parameters and the absence of headers as well as the values, so reordering
// parameters in a builder fails here even where a server would not care.
TEST(Operations, EdgeCases) {
  const std::string id36 = kId;
  // Type is left unset and is still expected as "type=" in front of the others, since it is
  // required. The space in "x y" becomes '+', as query text is form-encoded.
  ListMarketingSetupItemsParams hooksEmptyType{.Size = 5, .Cursor = 40, .Search = "x y"};
  // The cursor is a number: 40.5 keeps its fraction, while the 40 above is written without one.
  // The '&' in the search must become %26, or it would start another parameter.
  ListMarketingSetupItemsParams hooksAll{.Type = "setting", .Size = 5, .Cursor = 40.5, .Search = "a&b"};
  ListMarketingAvatarsParams avatars{.Cursor = 40};
  ListMarketingProductsParams products{.Cursor = 40};
  // This cursor is text and may hold anything, so it is escaped: "40 b/c" becomes 40+b%2Fc.
  ListMarketingAdReferencesParams adRefs{.Cursor = "40 b/c"};
  ListMarketingBrandKitsParams brandKits{.Cursor = "40"};
  ListVideoAnalysesParams analyses{.Size = 3, .Cursor = "40", .Order = "desc"};
  // The key is empty but the record is there, so the header is sent with an empty value. Passing
  // nullptr for the record leaves the header out.
  ProjectsCreateParams emptyKey{};
  // Both fields go into the query, so the POST has no body and hence no content type.
  CreateMediaUploadParams upload{.Type = "image", .Filename = "a.png"};
  // Gives "?type=" only: the required type is sent empty and the unset file name is dropped. With
  // nullptr instead of a record there is no query at all.
  CreateMediaUploadParams uploadEmpty{};
  // One record feeds two places: Type goes to the query and IdempotencyKey to a header, while the
  // id in the path is a separate argument.
  ConfirmMediaUploadParams confirm{.Type = "video", .IdempotencyKey = id()};
  ListMediaParams mediaEmpty{.Order = "asc"};
  // A list repeats its key once per element, in list order: status=queued&status=in_progress, not
  // one joined value.
  ListJobsParams jobs{.Status = std::vector<JobStatus>{"queued", "in_progress"}, .Size = 20};
  // Here the cursor comes before the size, the reverse of the setup items above, so the order
  // belongs to each operation.
  ListRealtimeCustomStylesParams styles{.Cursor = 40, .Size = 2};
  ListTransactionsParams transactions{.Cursor = "40"};
  // The colon in the value is expected as %3A.
  ListReferenceElementsParams refs{.Category = "auto:prop"};
  // Combines a repeated key with single ones; the slash in the cursor "n/1" becomes %2F.
  ListJobSetTypesParams jobTypes{.Label = std::vector<ListJobSetTypesParamsLabel>{"image", "video"}, .Limit = 200,
                                 .Cursor = "n/1"};
  // This key is optional, so leaving it unset writes no header, unlike the required one in
  // emptyKey.
  CreateImageParams noKey{};
  CreateVideoParams key{.IdempotencyKey = id()};
  // Starts with a space and has the brackets of wire(), so it can be appended directly to an
  // expected target.
  std::string ct = " [Content-Type: application/json]";

  // Text in a path must stay one segment: "a/b" becomes a%2Fb, and a space becomes %20 rather than
  // the '+' used in queries. The names "." and ".." become %2E and %2E%2E, because written plainly
  // they would mean the current and the parent segment.
  struct Case {
    const char* name;
    // Both texts are computed while the table is initialised, so all requests are built before the
    // first comparison. Several operations share a path and differ only in the method, which is
    // why the method is part of the text.
    std::string got, want;
  } cases[] = {
      // Bodies: a DELETE with one; POSTs without any, and so without a type.
      {"unpublish: DELETE with a JSON body",
       wire(NewUnpublishProjectPublicationRequest(kServer, id(), PublicationUnpublish{.PublicationConsent = true})),
       "DELETE /developer/v1alpha/projects/" + id36 + "/publication" + ct + R"( {"publication_consent":true})"},
      {"files confirm: POST without body", wire(NewDeveloperFilesConfirmRequest(kServer, id())),
       "POST /developer/v1alpha/files/" + id36 + "/confirm"},
      {"archive: POST without body", wire(NewProjectsArchiveRequest(kServer, id())),
       "POST /developer/v1alpha/projects/" + id36 + "/archive"},
      {"unarchive: POST without body", wire(NewProjectsUnarchiveRequest(kServer, id())),
       "POST /developer/v1alpha/projects/" + id36 + "/unarchive"},
      {"repo access: POST without body", wire(NewWebsiteRepoAccessRequest(kServer, id())),
       "POST /developer/v1alpha/websites/" + id36 + "/repo-access"},
      {"media upload: POST with query only", wire(NewCreateMediaUploadRequest(kServer, &upload)),
       "POST /developer/v2alpha/media?type=image&filename=a.png"},
      {"media confirm: id in path, type in query, key in header", wire(NewConfirmMediaUploadRequest(kServer, id(), &confirm)),
       "POST /developer/v2alpha/media/" + id36 + "/confirm?type=video [Idempotency-Key: " + id36 + "]"},

      // A required "type" comes first, also when empty; no record, no query.
      {"setup items: empty type first", wire(NewListMarketingSetupItemsRequest(kServer, &hooksEmptyType)),
       "GET /developer/v1alpha/brandloom/hooks?type=&size=5&cursor=40&search=x+y"},
      {"setup items: every parameter", wire(NewListMarketingSetupItemsRequest(kServer, &hooksAll)),
       "GET /developer/v1alpha/brandloom/hooks?type=setting&size=5&cursor=40.5&search=a%26b"},
      {"setup items: no record", wire(NewListMarketingSetupItemsRequest(kServer, nullptr)),
       "GET /developer/v1alpha/brandloom/hooks"},
      {"media list: empty type first", wire(NewListMediaRequest(kServer, &mediaEmpty)),
       "GET /developer/v2alpha/media?type=&order=asc"},
      {"media list: no record", wire(NewListMediaRequest(kServer, nullptr)), "GET /developer/v2alpha/media"},
      {"media upload: empty type", wire(NewCreateMediaUploadRequest(kServer, &uploadEmpty)),
       "POST /developer/v2alpha/media?type="},
      {"media upload: no record", wire(NewCreateMediaUploadRequest(kServer, nullptr)), "POST /developer/v2alpha/media"},
      {"media confirm: no record", wire(NewConfirmMediaUploadRequest(kServer, id(), nullptr)),
       "POST /developer/v2alpha/media/" + id36 + "/confirm"},

      // Number cursors and text cursors.
      {"avatars: number cursor", wire(NewListMarketingAvatarsRequest(kServer, &avatars)),
       "GET /developer/v1alpha/brandloom/avatars?cursor=40"},
      {"products: number cursor", wire(NewListMarketingProductsRequest(kServer, &products)),
       "GET /developer/v1alpha/brandloom/products?cursor=40"},
      {"custom styles: number cursor", wire(NewListRealtimeCustomStylesRequest(kServer, &styles)),
       "GET /developer/v2alpha/realtime/custom-styles?cursor=40&size=2"},
      {"ad references: text cursor, escaped", wire(NewListMarketingAdReferencesRequest(kServer, &adRefs)),
       "GET /developer/v1alpha/brandloom/ad-references?cursor=40+b%2Fc"},
      {"brand kits: text cursor", wire(NewListMarketingBrandKitsRequest(kServer, &brandKits)),
       "GET /developer/v1alpha/brandloom/brand-kits?cursor=40"},
      {"video analyses: size, text cursor, order", wire(NewListVideoAnalysesRequest(kServer, &analyses)),
       "GET /developer/v1alpha/video-analysis?size=3&cursor=40&order=desc"},
      {"transactions: text cursor", wire(NewListTransactionsRequest(kServer, &transactions)),
       "GET /developer/v2alpha/account/transactions?cursor=40"},

      // Lists and enumerations.
      {"jobs: statuses then size", wire(NewListJobsRequest(kServer, &jobs)),
       "GET /developer/v2alpha/jobs?status=queued&status=in_progress&size=20"},
      {"job types: labels, limit, cursor", wire(NewListJobSetTypesRequest(kServer, &jobTypes)),
       "GET /developer/v2alpha/job_types?label=image&label=video&limit=200&cursor=n%2F1"},
      {"reference elements: colon escaped", wire(NewListReferenceElementsRequest(kServer, &refs)),
       "GET /developer/v2alpha/reference-elements?category=auto%3Aprop"},

      // Idempotency keys.
      {"projects create: required empty key sent empty",
       wire(NewProjectsCreateRequest(kServer, &emptyKey, DeveloperProjectCreate{.Name = "p"})),
       "POST /developer/v1alpha/projects" + ct + R"( [Idempotency-Key: ] {"name":"p"})"},
      {"projects create: no record, no key", wire(NewProjectsCreateRequest(kServer, nullptr, DeveloperProjectCreate{.Name = "p"})),
       "POST /developer/v1alpha/projects" + ct + R"( {"name":"p"})"},
      {"generation: absent key", wire(NewCreateImageRequest(kServer, "flux", &noKey, ImageModelChoice{})),
       "POST /developer/v2alpha/images/flux/generations" + ct + R"( {"params":null})"},
      {"generation: key in lower case", wire(NewCreateVideoRequestWithBody(kServer, "kling", &key, "application/json", "{}")),
       "POST /developer/v2alpha/videos/kling/generations" + ct + " [Idempotency-Key: " + id36 + "] {}"},

      // Text path parameters stay one segment.
      {"secret name with slash", wire(NewDeleteWebsiteSecretRequest(kServer, id(), "a/b")),
       "DELETE /developer/v1alpha/websites/" + id36 + "/secrets/a%2Fb"},
      {"secret name with space", wire(NewDeleteWebsiteSecretRequest(kServer, id(), "a b")),
       "DELETE /developer/v1alpha/websites/" + id36 + "/secrets/a%20b"},
      {"secret name '.'", wire(NewDeleteWebsiteSecretRequest(kServer, id(), ".")),
       "DELETE /developer/v1alpha/websites/" + id36 + "/secrets/%2E"},
      {"secret name '..'", wire(NewDeleteWebsiteSecretRequest(kServer, id(), "..")),
       "DELETE /developer/v1alpha/websites/" + id36 + "/secrets/%2E%2E"},
      {"job type with slash", wire(NewGetJobSetTypeRequest(kServer, "a/b")), "GET /developer/v2alpha/job_types/a%2Fb"},
      {"generation job type with slash", wire(NewCreateAudioRequestWithBody(kServer, "a/b", nullptr, "application/json", "")),
       "POST /developer/v2alpha/audios/a%2Fb/generations" + ct},
      {"3d generation job type '..'", wire(NewCreateModel3dRequestWithBody(kServer, "..", nullptr, "application/json", "")),
       "POST /developer/v2alpha/3d/%2E%2E/generations" + ct},
      {"workflow preset cost: product key, then preset id",
       wire(NewGetWorkflowPresetCostRequestWithBody(kServer, "p k", id(), "application/json", "{}")),
       "POST /developer/v2alpha/workflows/p%20k/presets/" + id36 + "/cost" + ct + " {}"},

      // Shared paths told apart by the method.
      {"website status", wire(NewGetWebsiteStatusRequest(kServer, id())), "GET /developer/v1alpha/websites/" + id36},
      {"website delete", wire(NewDeleteWebsiteRequest(kServer, id())), "DELETE /developer/v1alpha/websites/" + id36},
      {"project get", wire(NewProjectsGetRequest(kServer, id())), "GET /developer/v1alpha/projects/" + id36},
      {"project update", wire(NewProjectsUpdateRequestWithBody(kServer, id(), "application/json", "{}")),
       "PATCH /developer/v1alpha/projects/" + id36 + ct + " {}"},
      {"publication get", wire(NewGetProjectPublicationRequest(kServer, id())),
       "GET /developer/v1alpha/projects/" + id36 + "/publication"},
      {"publication update", wire(NewUpdateProjectPublicationRequestWithBody(kServer, id(), "application/json", "{}")),
       "PATCH /developer/v1alpha/projects/" + id36 + "/publication" + ct + " {}"},
      {"publication publish", wire(NewPublishProjectPublicationRequestWithBody(kServer, id(), "application/json", "{}")),
       "POST /developer/v1alpha/projects/" + id36 + "/publication" + ct + " {}"},
      {"mirra get", wire(NewGetMirraRequest(kServer, id())), "GET /developer/v2alpha/mirras/" + id36},
      {"mirra delete", wire(NewDeleteMirraRequest(kServer, id())), "DELETE /developer/v2alpha/mirras/" + id36},
      {"custom style update", wire(NewUpdateRealtimeCustomStyleRequestWithBody(kServer, id(), "application/json", "{}")),
       "PATCH /developer/v2alpha/realtime/custom-styles/" + id36 + ct + " {}"},
      {"custom style delete", wire(NewDeleteRealtimeCustomStyleRequest(kServer, id())),
       "DELETE /developer/v2alpha/realtime/custom-styles/" + id36},
      {"reference element get", wire(NewGetReferenceElementRequest(kServer, id())),
       "GET /developer/v2alpha/reference-elements/" + id36},
      {"reference element update is the one PUT",
       wire(NewUpdateReferenceElementRequest(kServer, id(), UpdateReferenceElementRequest{})),
       "PUT /developer/v2alpha/reference-elements/" + id36 + ct + " {}"},
  };
  // EXPECT_EQ carries on after a mismatch, so one run lists all failing cases by name.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
}

// The job-type commands' use on the raw client: a page of 200 with the
// labels asked for, then the same with the page's cursor.
TEST(Operations, JobTypeCatalogueCalls) {
  // Stands in for the network: it notes each URL and answers at once, so the test sees exactly
  // what the client would have sent.
  struct Doer : HttpRequestDoer {
    std::vector<std::string> targets;
    errs::Result<http::Response> Do(const Request& req) override {
      targets.push_back(req.http.url);
      // The same 404 goes to the list calls too, and they must still return a value: a status code
      // alone is not an error at this level.
      return http::Response{.status = 404, .status_text = "404 Not Found"};
    }
  };
  // The test keeps its own shared pointer, so the recorded targets can still be read after the
  // client has been given the doer.
  auto doer = std::make_shared<Doer>();
  // This server address has no trailing slash, unlike kServer; the expected targets still have
  // exactly one slash between host and path.
  auto client = NewClient("http://h.test", {WithHTTPClient(std::shared_ptr<HttpRequestDoer>(doer))});
  ASSERT_TRUE(client.has_value());
  ListJobSetTypesParams p{.Label = std::vector<ListJobSetTypesParamsLabel>{"image"}, .Limit = 200};
  http::Context ctx;
  ASSERT_TRUE(client->ListJobSetTypes(ctx, &p).has_value());
  // The same record is used again, so the label and limit carry over to the second call and only
  // the additions below differ.
  p.Cursor = "next page";
  // Set last but expected first in the query: the order comes from the builder, not from the order
  // of assignment.
  p.Type = "image";
  ASSERT_TRUE(client->ListJobSetTypes(ctx, &p).has_value());
  // The name goes into the path, so its space becomes %20, while the space in the cursor above
  // becomes '+'.
  auto missing = client->GetJobSetType(ctx, "no such/type");
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(missing->status, 404);  // a response, not an error
  // Comparing the whole list also fixes the number of calls: three calls give three targets, so a
  // 404 is not tried again.
  EXPECT_EQ(doer->targets, (std::vector<std::string>{
                               "http://h.test/developer/v2alpha/job_types?label=image&limit=200",
                               "http://h.test/developer/v2alpha/job_types?type=image&label=image&limit=200&cursor=next+page",
                               "http://h.test/developer/v2alpha/job_types/no%20such%2Ftype",
                           }));
}

}  // namespace
}  // namespace velmora::sdk::api
