// Every operation of the REST client, sent once over the real HTTP module to
// the fake service that serves the whole route table: each must reach its
// own route with the target, headers and body it is meant to carry. The
// expected targets are written out here, independently of the description.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/http/http.hpp"
#include "sdk/api/client.hpp"
#include "sdk/api/generated/models.hpp"
#include "sdk/api/operations.hpp"
#include "tests/support/fake_api.hpp"
#include "tests/support/fake_service.hpp"

namespace velmora::testsupport::operations_test {
namespace {

using namespace velmora::sdk::api;

// Builds a table that pairs a client call with the request it should produce, then checks what a
// server received against that table. The helpers none, json and raw wrap a lambda into a Call,
// which performs the request and returns the response together with the body and content type that
// should have arrived. The first test drives every row through one client and a FakeService, and
// at the end compares the row names with Operations(). The other two tests use a RawRecorder
// instead, because they assert on the raw header block or on nothing having been sent. No state
// passes from one row to the next: the journal is cleared before each call.
const http::Context kCtx;
// Lower-case form of the UUID that id() parses from upper case. Targets are built from this text,
// so a row with an id in its path also checks that the client writes UUIDs in lower case.
const std::string kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
// Used in two ways: key() parses it into the UUID put in the parameter records, and the rows give
// it as text for the expected Idempotency-Key header. Both sides therefore change together.
const std::string kKey = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
// The leading /base has to equal the prefix given to ServeOperations and fake.url in the first
// test. The RawRecorder tests use the root URL, so their request lines start at /developer/
// instead.
const std::string P = "/base/developer/";  // the server's path prefix, then the operation's

// Parsed from upper case on purpose of the comparison with kId: 0F8FAD5B in the input has to come
// out as 0f8fad5b in the target. The result is dereferenced unchecked, so the literal must stay a
// valid UUID.
UUID id() { return *UUID::Parse("0F8FAD5B-D9CB-469F-A165-70867728950E"); }
// Dereferenced without a check as well, so kKey must remain parseable.
UUID key() { return *UUID::Parse(kKey); }

// Carries the outcome and the expectations together, since the expected body is worked out inside
// the helper that makes the call. The fields are filled by position, so their order matters to
// none, json and raw.
struct Sent {
  errs::Result<http::Response> res;
  std::string body;                 // what should arrive
  std::string contentType;          // "" when none should
};
using Call = std::function<Sent(const Client&)>;

// An operation without a body.
template <class F>
Call none(F f) {
  // Empty strings stand for "no body" and "no Content-Type header". This also serves POST rows
  // without a body, such as DeveloperFilesConfirm. The lambda is captured by value because the
  // Call runs after AllOperations has returned.
  return [f](const Client& c) { return Sent{f(c), "", ""}; };
}
// The JSON form with this record.
template <class T, class F>
Call json(T body, F f) {
  // The record is copied into the closure and used twice, for the expected text and for the call,
  // so both start from the same values.
  return [body, f](const Client& c) {
    // The expected bytes come from Marshal, not from a literal. A row thus proves that the client
    // sends exactly this encoding of the record, including for values such as "<notes>" or "Film &
    // co", but it does not prove that the JSON field names are the right ones.
    auto text = velmora::json::Marshal(body);
    // If the record can't be encoded there is no text to dereference, so a marker that is not JSON
    // takes its place.
    return Sent{f(c, body), text ? *text : "<unencodable>", "application/json"};
  };
}
// The WithBody form with these bytes.
template <class F>
Call raw(std::string contentType, std::string body, F f) {
  // The content type and bytes are handed over as they are and expected back unchanged. That is
  // why the preview row can send plain text with "text/plain; charset=utf-8": the WithBody form
  // must neither re-encode the body nor replace the type with application/json.
  return [contentType, body, f](const Client& c) { return Sent{f(c, contentType, body), body, contentType}; };
}

// One row of the table, filled by position. The op string has to match both the name in
// Operations() and the value the fake service returns in kOperationHeader, so a misspelt name
// fails the test.
struct Case {
  std::string op;
  std::string method;
  // Path and query exactly as they stand in the request line, percent-encoding included. The
  // comparison is by string, so a different parameter order or an equivalent escape counts as a
  // failure.
  std::string target;
  // Holds its own copies of the body and parameter records, so a Case stays usable after the
  // function that built it has returned.
  Call call;
  // The default lets rows without a key leave the field out. Empty means the header must be
  // absent, so this table can't express a header that is present but empty; HeaderBytesOnTheWire
  // covers that case.
  std::string idempotencyKey = "";  // expected header value; "" for none
};

// The parameter records are locals, but the lambdas that use them capture with [=]. An expression
// such as &adRefs inside a lambda therefore points at the closure's own copy, which lives as long
// as the Case. Capturing by reference would leave dangling pointers once the vector is returned.
// The designated initializers must follow the declaration order of the fields, and the expected
// queries list the parameters in that same order.
std::vector<Case> AllOperations() {
  // A space in a query value becomes a plus, so "c 1" is expected as cursor=c+1. In a path the
  // same character is escaped differently: "kling v2" becomes kling%20v2.
  ListMarketingAdReferencesParams adRefs{.Size = 10, .Cursor = "c 1"};
  // The cursor is a number here, where the ad reference list takes a string. It has to appear as
  // plain 40, without a fraction or exponent.
  ListMarketingAvatarsParams avatars{.Size = 20, .Cursor = 40, .Search = "summer sale"};
  // A slash in a query value is escaped too: "k/1" arrives as cursor=k%2F1. Only the cursor is
  // set, and the target shows that nothing else is added to the query.
  ListMarketingBrandKitsParams kits{.Cursor = "k/1"};
  // The operation is called ListMarketingSetupItems but its route ends in brandloom/hooks. The
  // type is still sent as a query parameter and does not select the path.
  ListMarketingSetupItemsParams hooks{.Type = "hook", .Size = 20, .Search = "summer sale"};
  // A fractional cursor must keep its short decimal form: 0.5 arrives as cursor=0.5, not as 0 or
  // 0.500000.
  ListMarketingProductsParams products{.Size = 5, .Cursor = 0.5};
  // This key is a free-form string, while the other records take a UUID. Its row therefore expects
  // "pc-key-1" in the header and not kKey.
  ProjectsCreateParams projectKey{.IdempotencyKey = "pc-key-1"};
  // An optional that is set to false is still sent: the target ends in
  // confirmed=true&cascade=false. Dropping false as if it were unset would fail this row.
  ProjectsDeleteParams del{.Confirmed = true, .Cascade = false};
  ListVideoAnalysesParams analyses{.Order = "desc"};
  // The key travels only as a header, so the CreateImage target has no query string although a
  // parameter record is passed. The same holds for the other records below that set nothing but a
  // key.
  CreateImageParams imageKey{.IdempotencyKey = key()};
  CreateVideoParams videoKey{.IdempotencyKey = key()};
  CreateAudioParams audioKey{.IdempotencyKey = key()};
  CreateModel3dParams model3dKey{.IdempotencyKey = key()};
  CreateDataParams dataKey{.IdempotencyKey = key()};
  // The CreateText row gives the model as the UTF-8 bytes C3 A9 followed by "crire", expected as
  // %C3%A9crire. The literal there is split in two because a hex escape takes every hex digit that
  // follows, and the c of "crire" would be read as part of it.
  CreateTextParams textKey{.IdempotencyKey = key()};
  // A list is sent as one key per element, in order: label=image&label=video, not a
  // comma-separated value. The limit follows after the last element.
  ListJobSetTypesParams jobTypes{.Label = std::vector<ListJobSetTypesParamsLabel>{"image", "video"}, .Limit = 200};
  ListJobsParams jobs{.Status = std::vector<JobStatus>{"queued", "in_progress"}, .Size = 20};
  ListMediaParams media{.Type = "image", .Size = 50, .Cursor = "m1", .Order = "desc"};
  // One record feeds two places: the first four fields go into the query, while the key goes into
  // the Idempotency-Key header and must not show up in the target. The file name "a b.png" is
  // expected as a+b.png. The request is a POST without a body, so its row uses none.
  CreateMediaUploadParams upload{.Type = "image", .Extension = "png", .ChatId = id(), .Filename = "a b.png",
                                 .IdempotencyKey = key()};
  ImportMediaUrlParams importKey{.IdempotencyKey = key()};
  // Another mix of both kinds: type=video belongs in the query, the key in the header.
  ConfirmMediaUploadParams confirm{.Type = "video", .IdempotencyKey = key()};
  ConfirmBillingPurchaseParams purchaseKey{.IdempotencyKey = key()};
  ListTransactionsParams transactions{.Cursor = "t1", .Size = 25};
  ListPresetsParams presets{.Pinned = true};
  ListAnimationActionsParams actions{.Limit = 7, .Cursor = "a1"};
  ListRealtimeCustomStylesParams styles{.Cursor = 40, .Size = 2};
  // The colon in "auto:prop" is escaped to %3A, while the underscores in created_at stay as they
  // are. The folder id is parsed from upper case and must appear in the query in lower case, just
  // as it does in paths.
  ListReferenceElementsParams refs{.FolderId = id(), .IncludeSubfolders = true, .Category = "auto:prop",
                                   .SortBy = "created_at", .Order = "desc"};
  CreateReferenceElementParams refKey{.IdempotencyKey = key()};
  // The list is set but has no elements, which differs from leaving it unset: the target keeps the
  // parameter with an empty value, as in reference_type=mirra_2&status=&size=3.
  ListMirrasParams mirras{.ReferenceType = "mirra_2", .Status = std::vector<MirraStatus>{}, .Size = 3};
  CreateMirraParams mirraKey{.IdempotencyKey = key()};
  CreateWorkflowGenerationParams workflowKey{.IdempotencyKey = key()};

  // Path values in the rows are escaped so that each stays a single segment: "flux/pro" becomes
  // flux%2Fpro and "a/b" becomes a%2Fb. The names "." and ".." become %2E and %2E%2E, because as
  // bare dot segments they could be resolved away and the request would reach another path. A plus
  // stays literal in "ugc+ads", since it stands for a space only in form-encoded queries.
  const std::string v1 = P + "v1alpha/", v2 = P + "v2alpha/";
  // Each described operation needs exactly one row here. After adding an operation, add its row
  // and raise the count at the end of the first test. A default-constructed record such as
  // GameDeployRequest{} is enough where only the route and the exact transfer of the body are
  // checked. Operations that share a path, such as the get, update and delete of one project,
  // differ only in method, so the method column is what separates them.
  return {
      // Files and games
      {"DeveloperFilesCreate", "POST", v1 + "files",
       json(FileUploadCreateRequest{.Extension = "txt", .Name = "<notes>"},
            [](const Client& c, const auto& b) { return c.DeveloperFilesCreate(kCtx, b); })},
      {"DeveloperFilesConfirm", "POST", v1 + "files/" + kId + "/confirm",
       none([](const Client& c) { return c.DeveloperFilesConfirm(kCtx, id()); })},
      {"DeployGame", "POST", v1 + "games/deploy",
       json(GameDeployRequest{}, [](const Client& c, const auto& b) { return c.DeployGame(kCtx, b); })},
      {"PublishGame", "POST", v1 + "games/publish",
       json(GamePublishRequest{}, [](const Client& c, const auto& b) { return c.PublishGame(kCtx, b); })},
      // Brandloom
      {"ListMarketingAdReferences", "GET", v1 + "brandloom/ad-references?size=10&cursor=c+1",
       none([=](const Client& c) { return c.ListMarketingAdReferences(kCtx, &adRefs); })},
      {"CreateMarketingAdReference", "POST", v1 + "brandloom/ad-references",
       json(MarketingAdReferenceCreateRequest{},
            [](const Client& c, const auto& b) { return c.CreateMarketingAdReference(kCtx, b); })},
      {"DeleteMarketingAdReference", "DELETE", v1 + "brandloom/ad-references/" + kId,
       none([](const Client& c) { return c.DeleteMarketingAdReference(kCtx, id()); })},
      {"GetMarketingAdReference", "GET", v1 + "brandloom/ad-references/" + kId,
       none([](const Client& c) { return c.GetMarketingAdReference(kCtx, id()); })},
      {"UpdateMarketingAdReference", "PATCH", v1 + "brandloom/ad-references/" + kId,
       json(MarketingAdReferenceUpdateRequest{},
            [](const Client& c, const auto& b) { return c.UpdateMarketingAdReference(kCtx, id(), b); })},
      {"ListMarketingAvatars", "GET", v1 + "brandloom/avatars?size=20&cursor=40&search=summer+sale",
       none([=](const Client& c) { return c.ListMarketingAvatars(kCtx, &avatars); })},
      {"CreateMarketingAvatars", "POST", v1 + "brandloom/avatars",
       json(MarketingAvatarBatchCreateRequest{},
            [](const Client& c, const auto& b) { return c.CreateMarketingAvatars(kCtx, b); })},
      {"ListMarketingBrandKits", "GET", v1 + "brandloom/brand-kits?cursor=k%2F1",
       none([=](const Client& c) { return c.ListMarketingBrandKits(kCtx, &kits); })},
      {"CreateMarketingBrandKit", "POST", v1 + "brandloom/brand-kits",
       json(MarketingBrandKitCreateRequest{.Source = "url", .Url = "https://example.test/?a=1&b=2"},
            [](const Client& c, const auto& b) { return c.CreateMarketingBrandKit(kCtx, b); })},
      {"DeleteMarketingBrandKit", "DELETE", v1 + "brandloom/brand-kits/" + kId,
       none([](const Client& c) { return c.DeleteMarketingBrandKit(kCtx, id()); })},
      {"GetMarketingBrandKit", "GET", v1 + "brandloom/brand-kits/" + kId,
       none([](const Client& c) { return c.GetMarketingBrandKit(kCtx, id()); })},
      {"UpdateMarketingBrandKit", "PATCH", v1 + "brandloom/brand-kits/" + kId,
       json(MarketingBrandKitData{}, [](const Client& c, const auto& b) { return c.UpdateMarketingBrandKit(kCtx, id(), b); })},
      {"ListMarketingSetupItems", "GET", v1 + "brandloom/hooks?type=hook&size=20&search=summer+sale",
       none([=](const Client& c) { return c.ListMarketingSetupItems(kCtx, &hooks); })},
      {"ListMarketingImageStyles", "GET", v1 + "brandloom/image-styles",
       none([](const Client& c) { return c.ListMarketingImageStyles(kCtx); })},
      {"ListMarketingProducts", "GET", v1 + "brandloom/products?size=5&cursor=0.5",
       none([=](const Client& c) { return c.ListMarketingProducts(kCtx, &products); })},
      {"CreateMarketingProduct", "POST", v1 + "brandloom/products",
       json(MarketingProductCreateRequest{}, [](const Client& c, const auto& b) { return c.CreateMarketingProduct(kCtx, b); })},
      {"DeleteMarketingProduct", "DELETE", v1 + "brandloom/products/" + kId,
       none([](const Client& c) { return c.DeleteMarketingProduct(kCtx, id()); })},
      {"GetMarketingProduct", "GET", v1 + "brandloom/products/" + kId,
       none([](const Client& c) { return c.GetMarketingProduct(kCtx, id()); })},
      {"UpdateMarketingProduct", "PATCH", v1 + "brandloom/products/" + kId,
       json(MarketingProductUpdateRequest{},
            [](const Client& c, const auto& b) { return c.UpdateMarketingProduct(kCtx, id(), b); })},
      // Projects
      {"ProjectsCreate", "POST", v1 + "projects",
       json(DeveloperProjectCreate{.Name = "Film & co", .Surface = "cli"},
            [=](const Client& c, const auto& b) { return c.ProjectsCreate(kCtx, &projectKey, b); }),
       "pc-key-1"},
      {"ProjectsQuery", "POST", v1 + "projects/query",
       json(ProjectProjectsQuery{.Size = 10}, [](const Client& c, const auto& b) { return c.ProjectsQuery(kCtx, b); })},
      {"ProjectsDelete", "DELETE", v1 + "projects/" + kId + "?confirmed=true&cascade=false",
       none([=](const Client& c) { return c.ProjectsDelete(kCtx, id(), &del); })},
      {"ProjectsGet", "GET", v1 + "projects/" + kId, none([](const Client& c) { return c.ProjectsGet(kCtx, id()); })},
      {"ProjectsUpdate", "PATCH", v1 + "projects/" + kId,
       raw("application/json", R"({"name":"renamed"})",
           [](const Client& c, std::string ct, std::string b) { return c.ProjectsUpdateWithBody(kCtx, id(), ct, b); })},
      {"ProjectsArchive", "POST", v1 + "projects/" + kId + "/archive",
       none([](const Client& c) { return c.ProjectsArchive(kCtx, id()); })},
      {"ProjectsUnarchive", "POST", v1 + "projects/" + kId + "/unarchive",
       none([](const Client& c) { return c.ProjectsUnarchive(kCtx, id()); })},
      // Project publication
      {"UnpublishProjectPublication", "DELETE", v1 + "projects/" + kId + "/publication",
       json(PublicationUnpublish{.PublicationConsent = true},
            [](const Client& c, const auto& b) { return c.UnpublishProjectPublication(kCtx, id(), b); })},
      {"GetProjectPublication", "GET", v1 + "projects/" + kId + "/publication",
       none([](const Client& c) { return c.GetProjectPublication(kCtx, id()); })},
      {"UpdateProjectPublication", "PATCH", v1 + "projects/" + kId + "/publication",
       raw("application/json", R"({"settings":{"name":"x"}})",
           [](const Client& c, std::string ct, std::string b) { return c.UpdateProjectPublicationWithBody(kCtx, id(), ct, b); })},
      {"PublishProjectPublication", "POST", v1 + "projects/" + kId + "/publication",
       raw("application/json", R"({"publication_consent":true})",
           [](const Client& c, std::string ct, std::string b) { return c.PublishProjectPublicationWithBody(kCtx, id(), ct, b); })},
      {"PreviewProjectPublication", "POST", v1 + "projects/" + kId + "/publication/preview",
       raw("text/plain; charset=utf-8", "free text, not JSON",
           [](const Client& c, std::string ct, std::string b) { return c.PreviewProjectPublicationWithBody(kCtx, id(), ct, b); })},
      {"CancelProjectPublicationReview", "POST", v1 + "projects/" + kId + "/publication/reviews/cancel",
       json(PublicationReviewCancel{.PublicationConsent = true},
            [](const Client& c, const auto& b) { return c.CancelProjectPublicationReview(kCtx, id(), b); })},
      {"ConfirmProjectPublicationReview", "POST", v1 + "projects/" + kId + "/publication/reviews/confirm",
       json(PublicationReviewConfirm{.FlaggedMediaConfirmed = true},
            [](const Client& c, const auto& b) { return c.ConfirmProjectPublicationReview(kCtx, id(), b); })},
      // Project folders and assets
      {"ProjectFolderAssetsActions", "POST", v1 + "projects/" + kId + "/assets/actions",
       json(ProjectPlacementActions{}, [](const Client& c, const auto& b) { return c.ProjectFolderAssetsActions(kCtx, id(), b); })},
      {"ProjectAssetsQuery", "POST", v1 + "projects/" + kId + "/assets/query",
       json(ProjectAssetQuery{}, [](const Client& c, const auto& b) { return c.ProjectAssetsQuery(kCtx, id(), b); })},
      {"ProjectFoldersActions", "POST", v1 + "projects/" + kId + "/folders/actions",
       json(ProjectFolderActions{}, [](const Client& c, const auto& b) { return c.ProjectFoldersActions(kCtx, id(), b); })},
      {"ProjectFoldersQuery", "POST", v1 + "projects/" + kId + "/folders/query",
       json(ProjectFolderQuery{}, [](const Client& c, const auto& b) { return c.ProjectFoldersQuery(kCtx, id(), b); })},
      // Video analysis
      {"ListVideoAnalyses", "GET", v1 + "video-analysis?order=desc",
       none([=](const Client& c) { return c.ListVideoAnalyses(kCtx, &analyses); })},
      {"CreateVideoAnalysis", "POST", v1 + "video-analysis",
       json(CreateVideoAnalysisRequest{}, [](const Client& c, const auto& b) { return c.CreateVideoAnalysis(kCtx, b); })},
      {"GetVideoAnalysis", "GET", v1 + "video-analysis/" + kId,
       none([](const Client& c) { return c.GetVideoAnalysis(kCtx, id()); })},
      // Websites
      {"ListWebsiteCategories", "GET", v1 + "website-categories",
       none([](const Client& c) { return c.ListWebsiteCategories(kCtx); })},
      {"ListWebsites", "GET", v1 + "websites", none([](const Client& c) { return c.ListWebsites(kCtx); })},
      {"CreateWebsite", "POST", v1 + "websites",
       json(CreateWebsiteRequest{}, [](const Client& c, const auto& b) { return c.CreateWebsite(kCtx, b); })},
      {"DeleteWebsite", "DELETE", v1 + "websites/" + kId, none([](const Client& c) { return c.DeleteWebsite(kCtx, id()); })},
      {"GetWebsiteStatus", "GET", v1 + "websites/" + kId, none([](const Client& c) { return c.GetWebsiteStatus(kCtx, id()); })},
      {"ParticipateWebsiteContest", "POST", v1 + "websites/" + kId + "/contest",
       json(WebsiteContestParticipateRequest{},
            [](const Client& c, const auto& b) { return c.ParticipateWebsiteContest(kCtx, id(), b); })},
      {"WebsiteDb", "POST", v1 + "websites/" + kId + "/db",
       json(WebsiteDbRequest{.Operation = "query", .Sql = "select 1 where a < b"},
            [](const Client& c, const auto& b) { return c.WebsiteDb(kCtx, id(), b); })},
      {"DeployWebsite", "POST", v1 + "websites/" + kId + "/deploy",
       json(DeployWebsiteRequest{}, [](const Client& c, const auto& b) { return c.DeployWebsite(kCtx, id(), b); })},
      {"PublishWebsite", "POST", v1 + "websites/" + kId + "/publish",
       json(PublishWebsiteRequest{}, [](const Client& c, const auto& b) { return c.PublishWebsite(kCtx, id(), b); })},
      {"RenameWebsite", "POST", v1 + "websites/" + kId + "/rename",
       json(RenameWebsiteRequest{.NewSlug = "new-slug"}, [](const Client& c, const auto& b) { return c.RenameWebsite(kCtx, id(), b); })},
      {"WebsiteRepoAccess", "POST", v1 + "websites/" + kId + "/repo-access",
       none([](const Client& c) { return c.WebsiteRepoAccess(kCtx, id()); })},
      {"ListWebsiteSecrets", "GET", v1 + "websites/" + kId + "/secrets",
       none([](const Client& c) { return c.ListWebsiteSecrets(kCtx, id()); })},
      {"SetWebsiteSecret", "POST", v1 + "websites/" + kId + "/secrets",
       json(WebsiteSecretSetRequest{.Name = "API_KEY", .Value = "s3cr3t"},
            [](const Client& c, const auto& b) { return c.SetWebsiteSecret(kCtx, id(), b); })},
      {"DeleteWebsiteSecret", "DELETE", v1 + "websites/" + kId + "/secrets/%2E%2E",
       none([](const Client& c) { return c.DeleteWebsiteSecret(kCtx, id(), ".."); })},
      {"UpdateWebsiteSharing", "POST", v1 + "websites/" + kId + "/sharing",
       json(WebsiteSharingRequest{}, [](const Client& c, const auto& b) { return c.UpdateWebsiteSharing(kCtx, id(), b); })},
      {"SetWebsiteVisibility", "POST", v1 + "websites/" + kId + "/visibility",
       json(WebsiteVisibilityRequest{}, [](const Client& c, const auto& b) { return c.SetWebsiteVisibility(kCtx, id(), b); })},
      // Generations
      {"CreateImage", "POST", v2 + "images/flux%2Fpro/generations",
       json(ImageModelChoice{}, [=](const Client& c, const auto& b) { return c.CreateImage(kCtx, "flux/pro", &imageKey, b); }),
       kKey},
      {"CreateVideo", "POST", v2 + "videos/kling%20v2/generations",
       raw("application/json", R"({"params":{"prompt":"a cat"}})",
           [=](const Client& c, std::string ct, std::string b) { return c.CreateVideoWithBody(kCtx, "kling v2", &videoKey, ct, b); }),
       kKey},
      {"CreateAudio", "POST", v2 + "audios/%2E/generations",
       json(AudioModelChoice{}, [=](const Client& c, const auto& b) { return c.CreateAudio(kCtx, ".", &audioKey, b); }), kKey},
      {"CreateModel3d", "POST", v2 + "3d/tripo/generations",
       json(Models3dChoice{}, [=](const Client& c, const auto& b) { return c.CreateModel3d(kCtx, "tripo", &model3dKey, b); }),
       kKey},
      {"CreateData", "POST", v2 + "data/caption/generations",
       json(DataModelChoice{}, [=](const Client& c, const auto& b) { return c.CreateData(kCtx, "caption", &dataKey, b); }), kKey},
      {"CreateText", "POST", v2 + "texts/%C3%A9crire/generations",
       json(TextModelChoice{}, [=](const Client& c, const auto& b) { return c.CreateText(kCtx, "\xc3\xa9" "crire", &textKey, b); }),
       kKey},
      // Job types and jobs
      {"ListJobSetTypes", "GET", v2 + "job_types?label=image&label=video&limit=200",
       none([=](const Client& c) { return c.ListJobSetTypes(kCtx, &jobTypes); })},
      {"GetJobSetType", "GET", v2 + "job_types/a%2Fb", none([](const Client& c) { return c.GetJobSetType(kCtx, "a/b"); })},
      {"ListJobs", "GET", v2 + "jobs?status=queued&status=in_progress&size=20",
       none([=](const Client& c) { return c.ListJobs(kCtx, &jobs); })},
      {"GetJob", "GET", v2 + "jobs/" + kId, none([](const Client& c) { return c.GetJob(kCtx, id()); })},
      {"EstimateJobCost", "POST", v2 + "jobs/flux/cost",
       raw("application/json", R"({"params":{}})",
           [](const Client& c, std::string ct, std::string b) { return c.EstimateJobCostWithBody(kCtx, "flux", ct, b); })},
      // Media
      {"ListMedia", "GET", v2 + "media?type=image&size=50&cursor=m1&order=desc",
       none([=](const Client& c) { return c.ListMedia(kCtx, &media); })},
      {"CreateMediaUpload", "POST", v2 + "media?type=image&extension=png&chat_id=" + kId + "&filename=a+b.png",
       none([=](const Client& c) { return c.CreateMediaUpload(kCtx, &upload); }), kKey},
      {"ImportMediaUrl", "POST", v2 + "media/import",
       json(ImportMediaRequest{}, [=](const Client& c, const auto& b) { return c.ImportMediaUrl(kCtx, &importKey, b); }), kKey},
      {"ConfirmMediaUpload", "POST", v2 + "media/" + kId + "/confirm?type=video",
       none([=](const Client& c) { return c.ConfirmMediaUpload(kCtx, id(), &confirm); }), kKey},
      // Account
      {"GetBalance", "GET", v2 + "account/balance", none([](const Client& c) { return c.GetBalance(kCtx); })},
      {"GetPlansAndCredits", "GET", v2 + "account/billing/plans", none([](const Client& c) { return c.GetPlansAndCredits(kCtx); })},
      {"ConfirmBillingPurchase", "POST", v2 + "account/billing/purchase",
       raw("application/json", R"({"kind":"plan"})",
           [=](const Client& c, std::string ct, std::string b) { return c.ConfirmBillingPurchaseWithBody(kCtx, &purchaseKey, ct, b); }),
       kKey},
      {"GetConsents", "GET", v2 + "account/consents", none([](const Client& c) { return c.GetConsents(kCtx); })},
      {"AcceptConsent", "POST", v2 + "account/consents/accept",
       json(AcceptConsentRequest{}, [](const Client& c, const auto& b) { return c.AcceptConsent(kCtx, b); })},
      {"ListTransactions", "GET", v2 + "account/transactions?cursor=t1&size=25",
       none([=](const Client& c) { return c.ListTransactions(kCtx, &transactions); })},
      {"ListWorkspaces", "GET", v2 + "account/workspaces", none([](const Client& c) { return c.ListWorkspaces(kCtx); })},
      // Presets and animation actions
      {"ListPresets", "GET", v2 + "presets?pinned=true", none([=](const Client& c) { return c.ListPresets(kCtx, &presets); })},
      {"ListAnimationActions", "GET", v2 + "animation-actions?limit=7&cursor=a1",
       none([=](const Client& c) { return c.ListAnimationActions(kCtx, &actions); })},
      // Realtime editing
      {"EstimateRealtimeChainCost", "POST", v2 + "realtime/chain/cost",
       json(RealtimeChainCostRequest{}, [](const Client& c, const auto& b) { return c.EstimateRealtimeChainCost(kCtx, b); })},
      {"EditRealtimeChain", "POST", v2 + "realtime/chain/edit",
       json(RealtimeChainEditRequest{}, [](const Client& c, const auto& b) { return c.EditRealtimeChain(kCtx, b); })},
      {"FinalizeRealtimeChain", "POST", v2 + "realtime/chain/finalize",
       json(RealtimeChainFinalizeRequest{}, [](const Client& c, const auto& b) { return c.FinalizeRealtimeChain(kCtx, b); })},
      {"ListRealtimeCustomStyles", "GET", v2 + "realtime/custom-styles?cursor=40&size=2",
       none([=](const Client& c) { return c.ListRealtimeCustomStyles(kCtx, &styles); })},
      {"CreateRealtimeCustomStyle", "POST", v2 + "realtime/custom-styles",
       json(RealtimeCustomStyleCreateRequest{},
            [](const Client& c, const auto& b) { return c.CreateRealtimeCustomStyle(kCtx, b); })},
      {"DeleteRealtimeCustomStyle", "DELETE", v2 + "realtime/custom-styles/" + kId,
       none([](const Client& c) { return c.DeleteRealtimeCustomStyle(kCtx, id()); })},
      {"UpdateRealtimeCustomStyle", "PATCH", v2 + "realtime/custom-styles/" + kId,
       json(RealtimeCustomStyleUpdateRequest{},
            [](const Client& c, const auto& b) { return c.UpdateRealtimeCustomStyle(kCtx, id(), b); })},
      // Reference elements
      {"ListReferenceElements", "GET",
       v2 + "reference-elements?folder_id=" + kId +
           "&include_subfolders=true&category=auto%3Aprop&sort_by=created_at&order=desc",
       none([=](const Client& c) { return c.ListReferenceElements(kCtx, &refs); })},
      {"CreateReferenceElement", "POST", v2 + "reference-elements",
       json(CreateReferenceElementRequest{},
            [=](const Client& c, const auto& b) { return c.CreateReferenceElement(kCtx, &refKey, b); }),
       kKey},
      {"GetReferenceElement", "GET", v2 + "reference-elements/" + kId,
       none([](const Client& c) { return c.GetReferenceElement(kCtx, id()); })},
      {"UpdateReferenceElement", "PUT", v2 + "reference-elements/" + kId,
       json(UpdateReferenceElementRequest{.Name = ""},
            [](const Client& c, const auto& b) { return c.UpdateReferenceElement(kCtx, id(), b); })},
      // Mirra characters
      {"ListMirras", "GET", v2 + "mirras?reference_type=mirra_2&status=&size=3",
       none([=](const Client& c) { return c.ListMirras(kCtx, &mirras); })},
      {"CreateMirra", "POST", v2 + "mirras",
       json(CreateMirraRequest{}, [=](const Client& c, const auto& b) { return c.CreateMirra(kCtx, &mirraKey, b); }), kKey},
      {"DeleteMirra", "DELETE", v2 + "mirras/" + kId, none([](const Client& c) { return c.DeleteMirra(kCtx, id()); })},
      {"GetMirra", "GET", v2 + "mirras/" + kId, none([](const Client& c) { return c.GetMirra(kCtx, id()); })},
      // Workflows
      {"ListWorkflows", "GET", v2 + "workflows", none([](const Client& c) { return c.ListWorkflows(kCtx); })},
      {"CreateWorkflowGeneration", "POST", v2 + "workflows/ugc+ads/generations",
       json(WorkflowGenerationRequest{},
            [=](const Client& c, const auto& b) { return c.CreateWorkflowGeneration(kCtx, "ugc+ads", &workflowKey, b); }),
       kKey},
      {"ListWorkflowPresets", "GET", v2 + "workflows/ugc-ads/presets",
       none([](const Client& c) { return c.ListWorkflowPresets(kCtx, "ugc-ads"); })},
      {"GetWorkflowPresetCost", "POST", v2 + "workflows/ugc-ads/presets/" + kId + "/cost",
       json(WorkflowPresetCostRequest{},
            [](const Client& c, const auto& b) { return c.GetWorkflowPresetCost(kCtx, "ugc-ads", id(), b); })},
  };
}

// Uses the real http::Client as transport, so requests go over an actual connection to the given
// server. The tests share this setup and add any per-call editors themselves.
Client NewTestClient(const std::string& server) {
  auto c = NewClient(server, {WithHTTPClient(std::shared_ptr<http::RoundTripper>(std::make_shared<http::Client>())),
                              WithRequestEditorFn([](const http::Context&, Request& r) -> errs::Err {
                                // Runs for each request the client sends, whatever the operation.
                                // The first test looks for this exact value in every recorded
                                // request, which shows that client-wide editors are applied to all
                                // operations.
                                r.http.headers.Set("Authorization", "Bearer test-token");
                                return nullptr;
                              })});
  // EXPECT is used because the ASSERT macros need a function that returns void. On failure the
  // test is marked as failed and a default Client is returned, so the missing result is not
  // dereferenced.
  EXPECT_TRUE(c.has_value());
  return c ? *c : Client{};
}

TEST(Operations, EveryOperationReachesItsOwnRoute) {
  FakeService fake;
  // The routes must be in place before the first call. The prefix is the same one that fake.url
  // receives and that P begins with.
  ServeOperations(fake, "/base");
  Client client = NewTestClient(fake.url("/base"));
  auto cases = AllOperations();

  std::set<std::string> sent;
  for (const auto& c : cases) {
    // Adds the operation name to any failure inside the loop, as the assertions are the same lines
    // for all rows.
    SCOPED_TRACE(c.op);
    // insert reports false in second when the name is already in the set. Without this check a
    // duplicate row would go unnoticed, since the set comparison at the end can't see it.
    EXPECT_TRUE(sent.insert(c.op).second) << "listed twice";
    // Must come before the call, so that the journal afterwards holds only what this row sent.
    fake.clear_journal();
    Sent s = c.call(client);
    // ASSERT ends the whole test, not just this row, so later rows and the coverage check don't
    // run after a failed call.
    ASSERT_TRUE(s.res.has_value()) << s.res.error()->text();
    EXPECT_EQ(s.res->status, 200);
    // The fake service names the route that answered. A 200 alone would not reveal that two
    // operations with similar paths had been mixed up.
    EXPECT_EQ(s.res->headers.Get(kOperationHeader), c.op) << "answered by another route";
    auto journal = fake.requests();
    // Exactly one request per call: a retry, a redirect that was followed or an extra probe would
    // make the count larger. It also guards the access to the first element below.
    ASSERT_EQ(journal.size(), 1u);
    const auto& rec = journal[0];
    EXPECT_EQ(rec.method, c.method);
    EXPECT_EQ(rec.target, c.target);
    EXPECT_EQ(rec.body, s.body);
    // nullopt means the header must be missing altogether. A body-less request that sent an empty
    // or default Content-Type would fail here.
    EXPECT_EQ(rec.header("Content-Type"), s.contentType.empty() ? std::nullopt : std::optional(s.contentType));
    // The length is compared only when a body is expected. Whether a body-less request sends
    // Content-Length: 0 or leaves the header out is not fixed by this test.
    if (!s.body.empty()) {
      EXPECT_EQ(rec.header("Content-Length"), std::to_string(s.body.size()));
    }
    // Checked on every row, so a key that leaks into an operation without one is caught as well as
    // a key that is lost.
    EXPECT_EQ(rec.header("Idempotency-Key"), c.idempotencyKey.empty() ? std::nullopt : std::optional(c.idempotencyKey));
    EXPECT_EQ(rec.header("Authorization"), "Bearer test-token");
  }

  // The table above covers the whole description, once each.
  std::set<std::string> described;
  // The names are copied into strings so that both sets have the same type and can be compared
  // directly.
  for (const auto& op : Operations()) described.insert(std::string(op.name));
  // Set equality works in both directions: it fails for a described operation without a row and
  // for a row that the description doesn't know.
  EXPECT_EQ(sent, described);
  // A fixed count catches what the equality can't: an operation that vanished from the description
  // and from the table at the same time.
  EXPECT_EQ(described.size(), 103u);
}

// What the server library would hide: the exact header block.
TEST(Operations, HeaderBytesOnTheWire) {
  // Starts a new recorder and client for each call, so the returned text belongs to that one
  // request. The response must also count as a success, otherwise the cause is printed and the
  // head is still returned.
  auto head = [](const std::function<errs::Result<http::Response>(const Client&)>& call) {
    RawRecorder rec;
    Client client = NewTestClient(rec.url("/"));
    auto res = call(client);
    EXPECT_TRUE(res.has_value()) << (res ? "" : res.error()->text());
    return rec.head();
  };

  // A required idempotency key that is empty arrives, empty.
  ProjectsCreateParams empty{};
  // The address of the local record is passed, which is fine because head runs the lambda before
  // it returns. Only the name is set in the body, which keeps its length easy to work out.
  std::string create = head([&](const Client& c) { return c.ProjectsCreate(kCtx, &empty, DeveloperProjectCreate{.Name = "p"}); });
  // With the root URL as server there is no /base, and the path must not begin with a double slash
  // either.
  EXPECT_TRUE(create.starts_with("POST /developer/v1alpha/projects HTTP/1.1\r\n")) << create;
  // (An empty field value may or may not follow the colon with a space.)
  EXPECT_TRUE(create.find("\r\nIdempotency-Key:\r\n") != std::string::npos ||
              create.find("\r\nIdempotency-Key: \r\n") != std::string::npos)
      << create;
  EXPECT_NE(create.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << create;
  // The body is {"name":"p"}, 12 bytes: 2 braces, 6 for the quoted name, 1 colon and 3 for the
  // quoted value. Any unset field that was written out as well would change the number.
  EXPECT_NE(create.find("\r\nContent-Length: 12\r\n"), std::string::npos) << create;

  // Without a record the header is not there at all.
  std::string noKey = head([&](const Client& c) { return c.ProjectsCreate(kCtx, nullptr, DeveloperProjectCreate{}); });
  // A null parameter record and a record with an empty key must stay distinguishable: the first
  // sends no header, the second an empty one.
  EXPECT_EQ(noKey.find("Idempotency-Key"), std::string::npos) << noKey;

  // A body-less POST carries no content type of any kind.
  std::string archive = head([&](const Client& c) { return c.ProjectsArchive(kCtx, id()); });
  EXPECT_TRUE(archive.starts_with("POST /developer/v1alpha/projects/" + kId + "/archive HTTP/1.1\r\n")) << archive;
  // Searches for the bare name rather than a full header line, so a Content-Type with any value
  // fails.
  EXPECT_EQ(archive.find("Content-Type"), std::string::npos) << archive;

  // The DELETE with a body announces it.
  std::string unpublish = head([&](const Client& c) {
    return c.UnpublishProjectPublication(kCtx, id(), PublicationUnpublish{.PublicationConsent = false});
  });
  EXPECT_TRUE(unpublish.starts_with("DELETE /developer/v1alpha/projects/" + kId + "/publication HTTP/1.1\r\n")) << unpublish;
  EXPECT_NE(unpublish.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << unpublish;
  // The body is {"publication_consent":false}, 29 bytes: 2 braces, 21 for the quoted name, 1 colon
  // and 5 for false. The count shows that a false value is written out and not omitted.
  EXPECT_NE(unpublish.find("\r\nContent-Length: 29\r\n"), std::string::npos) << unpublish;
}

// Editors write headers the builder never sees (the SDK's user agent and
// workspace id come from configuration); the HTTP module still refuses any
// that could split the header block, before connecting.
TEST(Operations, UnsafeEditorHeaderNeverLeaves) {
  RawRecorder rec;
  Client client = NewTestClient(rec.url("/"));
  auto res = client.GetBalance(kCtx, {[](const http::Context&, Request& r) -> errs::Err {
    // Written out as it stands, this value would end the header line after w1 and start a second
    // header, X-Injected. The editor itself reports success by returning nullptr, so the refusal
    // has to come from a later step.
    r.http.headers.Set("vl-workspace-id", "w1\r\nX-Injected: 1");
    return nullptr;
  }});
  // The call must give an error instead of sending a shortened or altered value.
  ASSERT_FALSE(res.has_value());
  // An error alone would not prove that nothing was sent, so the recorder is asked too. No bytes
  // are expected, and the 200 ms limit keeps the test from waiting long for a request that should
  // not come.
  EXPECT_EQ(rec.head(std::chrono::milliseconds(200)), "");
}

}  // namespace
}  // namespace velmora::testsupport::operations_test
