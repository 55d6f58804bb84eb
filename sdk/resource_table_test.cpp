// Every method of the project, Brandloom, website, realtime, game and
// video-analysis resources: the one request it sends (method, raw target,
// body and the headers it adds), and the identifiers it refuses before
// anything is sent. Over the in-memory transport, so "nothing was sent" is
// exact.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/memory_test_fixture.hpp"

namespace velmora::sdk {
namespace {

using testsupport::Reply;

using testing::kCtx;
// Sent in upper case; the path carries the canonical form.
const std::string kID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
// The canonical spelling of kID. Calls pass kID and expectations use this one, so a method that
// put the caller's text into the path unchanged would fail its row.
const std::string kLow = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
// The braced spelling is accepted as input too. Only the Attach row sends it, and there the body
// must carry kFolderLow, without the braces.
const std::string kFolder = "{0e7c1d3a-5b2f-4c61-9d8e-2f3a4b5c6d7e}";
const std::string kFolderLow = "0e7c1d3a-5b2f-4c61-9d8e-2f3a4b5c6d7e";

// Drops the result type, so that methods returning different records fit the one function type
// used in the tables. Success becomes a null Err.
template <class T>
errs::Err ErrOf(const errs::Result<T>& r) {
  return r ? nullptr : r.error();
}

// The JSON form the bindings give a record.
template <class T>
std::string JSONOf(const T& v) {
  // A row that expects this text shows that the record was sent through the same encoding, but it
  // does not pin down the spelling. Rows with literal JSON do that.
  return json::Marshal(v).value();
}

// Adds nothing to the shared fixture. It only gives the tests below a suite name of their own.
class ResourceTable : public testing::MemoryClientTest {};

// One expected exchange. Rows are filled in by position, so the order of the fields matters, and a
// new field belongs at the end with a default. The last two have defaults, which lets most rows
// stop after the body.
struct Row {
  std::string name;
  // Takes the client as an argument, so the rows can be built without one. It returns only the
  // error; checks on the decoded record happen inside the call.
  std::function<errs::Err(Velmora&)> call;
  std::string method;
  // Includes the query string when one is expected. The test cuts it off to register the reply and
  // compares it in full with what was sent.
  std::string target;               // raw, below the base path "/qel"
  // The text "null" is a body like any other and differs from nullopt: Projects.Update with an
  // empty json::Value is expected to send those four characters.
  std::optional<std::string> body;  // exact bytes, sent as JSON; nullopt: no body
  // The "Idempotency-Key" header; nullopt: not sent.
  std::optional<std::string> idempotencyKey = std::nullopt;
  // The 200 reply; nullopt: {"id": kLow} with a key no record declares.
  std::optional<std::string> reply = std::nullopt;
};

// Builds the rows of the table; each call also checks what it decoded from
// the reply {"id": kLow}, where the record has an id.
std::vector<Row> Rows() {
  // The keys are added as name, then emoji, but the row expects emoji first. That is how it shows
  // that the object is written with sorted keys.
  json::Value update = json::Value::object();
  update.set("name", "N");
  // The expected body contains these same four bytes, so text outside ASCII must go out as it is
  // and not as an escape.
  update.set("emoji", "\xF0\x9F\x99\x82");
  json::Value settings = json::Value::object();
  settings.set("title", "a<b");
  settings.set("cover", json::Value::integer(2));

  // The first value is the publication consent and the second the settings object. Update and
  // Preview both send this record, so they share pubBody.
  PublicationUpdate pubUpdate{true, settings};
  // An empty json::Value as settings must appear in the body as "settings":null and not be left
  // out.
  PublicationPublish publish{true, true, json::Value()};
  const std::string pubBody = R"({"publication_consent":true,"settings":{"cover":2,"title":"a\u003cb"}})";

  api::DeveloperProjectCreate create;
  create.Name = "Film";
  // Used twice, because Projects.Query and ProjectFolders.ProjectsQuery are expected to send the
  // same request to the same path.
  api::ProjectProjectsQuery pq;
  pq.Search = "cats";
  pq.Size = 10;
  api::ProjectFolderQuery fq;
  fq.Search = "x";
  api::ProjectAssetQuery aq;
  aq.Size = 3;
  api::ProjectFolderActions fa;
  // Sets the optional list but leaves it empty, so the expected body is {"actions":[]}. The
  // placement actions below do the same.
  fa.Actions.emplace();
  api::ProjectPlacementActions pa;
  pa.Actions.emplace();
  api::AssetReference source;
  // Attach must wrap this reference in a one-element actions list, next to the folder id and the
  // operation "attach".
  source.Id = api::UUID::Parse(kLow).value();
  source.Type = "image";

  // Three values of different kinds in one query: the whole number 12 must be written without a
  // decimal point, and the space in "a b" becomes "+". In a path segment a space is expected as
  // %20 instead, as the DeleteSecret row shows.
  api::ListMarketingAvatarsParams avatars;
  avatars.Size = 5;
  avatars.Cursor = 12;
  avatars.Search = "a b";
  api::ListMarketingProductsParams products;
  // A fraction in a number cursor must survive: 2.5 is expected as cursor=2.5.
  products.Cursor = 2.5;
  api::ListMarketingSetupItemsParams setting;
  // Given to ListHooks on purpose. The method has to put its own type in place of this one, so the
  // row expects type=hook.
  setting.Type = "setting";
  // Leaves the type unset, so the type=setting expected from ListSettings must come from the
  // method itself.
  api::ListMarketingSetupItemsParams sized;
  sized.Size = 5;
  sized.Search = "hi";
  api::ListMarketingAdReferencesParams adRefs;
  // This cursor is text, unlike the number cursors above, and goes into the query as written.
  adRefs.Cursor = "12.25";
  api::ListMarketingBrandKitsParams kits;
  kits.Size = 1;
  api::MarketingAvatarBatchCreateRequest avatarBatch;
  // Creates the list, appends one avatar and names it. The image references stay unset, and the
  // expected body shows them as null.
  avatarBatch.Avatars.emplace().emplace_back().Name = "Ann";
  api::MarketingProductCreateRequest product;
  // Records left at their defaults, here and below, are compared through JSONOf. Their rows are
  // about method, path and the presence of a body.
  api::MarketingProductUpdateRequest productUpdate;
  api::MarketingAdReferenceCreateRequest adRef;
  api::MarketingAdReferenceUpdateRequest adRefUpdate;
  api::MarketingBrandKitCreateRequest kit;
  api::MarketingBrandKitData kitData;

  api::CreateWebsiteRequest site;
  api::DeployWebsiteRequest deploy;
  deploy.Env = "production";
  api::RenameWebsiteRequest rename;
  rename.NewSlug = "new-slug";
  api::PublishWebsiteRequest publishSite;
  api::WebsiteContestParticipateRequest contest;
  api::WebsiteDbRequest db;
  db.Operation = "query";
  // Two statements in one string, to show that the text is neither split nor altered on its way
  // into the body.
  db.Sql = "select 1; drop table x";
  api::WebsiteSecretSetRequest secret{"API_KEY", "s3cr3t"};
  api::WebsiteVisibilityRequest visibility;
  api::WebsiteSharingRequest sharing;

  api::RealtimeChainEditRequest edit;
  api::RealtimeChainCostRequest cost;
  api::RealtimeChainFinalizeRequest finalize;
  // The chain id travels in the body, so FinalizeChain has no identifier argument to parse. The
  // body must carry the canonical spelling.
  finalize.ChainId = api::UUID::Parse(kLow).value();
  api::ListRealtimeCustomStylesParams styles;
  styles.Cursor = 7;
  api::RealtimeCustomStyleCreateRequest style;
  api::RealtimeCustomStyleUpdateRequest styleUpdate;
  api::GameDeployRequest game;
  game.Title = "T";
  api::GamePublishRequest gamePublish;
  api::ListVideoAnalysesParams analyses;
  analyses.Cursor = "c1";
  analyses.Order = "desc";
  api::CreateVideoAnalysisRequest analysis;

  // P and W already contain the canonical id. The calls that use them pass kID, so these rows
  // check the conversion along with the path.
  const std::string P = "/developer/v1alpha/projects/" + kLow;
  const std::string B = "/developer/v1alpha/brandloom";
  const std::string W = "/developer/v1alpha/websites/" + kLow;
  const std::string R = "/developer/v2alpha/realtime";
  // For records that have an id: checks that it was read from the default reply, then hands on the
  // error, so a failed call is reported by the test and not dereferenced here.
  auto idIs = [](const auto& r) {
    if (r) {
      EXPECT_EQ(r->Id.String(), kLow);
    }
    return ErrOf(r);
  };

  // The lambdas copy what they use, because they run after this function's locals are gone;
  // &avatars in a row is therefore the address of the lambda's own copy. An expected key of ""
  // means that the header is sent with an empty value, which differs from nullopt, where it must
  // be absent. CreateAvatars supplies its own reply because its result is a list and the default
  // object would not decode into one.
  return {
      // Projects.
      {"Projects.Create, empty key", [=](Velmora& v) { return ErrOf(v.Projects.Create(kCtx, create, "")); }, "POST",
       "/developer/v1alpha/projects", R"({"name":"Film"})", ""},
      {"Projects.Create", [=](Velmora& v) { return ErrOf(v.Projects.Create(kCtx, create, "k-1")); }, "POST",
       "/developer/v1alpha/projects", R"({"name":"Film"})", "k-1"},
      {"Projects.Query", [=](Velmora& v) { return ErrOf(v.Projects.Query(kCtx, pq)); }, "POST",
       "/developer/v1alpha/projects/query", JSONOf(pq)},
      {"Projects.Get", [=](Velmora& v) { return idIs(v.Projects.Get(kCtx, kID)); }, "GET", P, std::nullopt},
      {"Projects.Update, keys sorted", [=](Velmora& v) { return ErrOf(v.Projects.Update(kCtx, kID, update)); }, "PATCH",
       P, "{\"emoji\":\"\xF0\x9F\x99\x82\",\"name\":\"N\"}"},
      {"Projects.Update, empty object",
       [=](Velmora& v) { return ErrOf(v.Projects.Update(kCtx, kID, json::Value::object())); }, "PATCH", P, "{}"},
      {"Projects.Update, no object", [=](Velmora& v) { return ErrOf(v.Projects.Update(kCtx, kID, json::Value())); },
       "PATCH", P, "null"},
      {"Projects.Archive", [=](Velmora& v) { return idIs(v.Projects.Archive(kCtx, kID)); }, "POST", P + "/archive",
       std::nullopt},
      {"Projects.Unarchive", [=](Velmora& v) { return ErrOf(v.Projects.Unarchive(kCtx, kID)); }, "POST",
       P + "/unarchive", std::nullopt},
      {"Projects.Delete, not confirmed",
       [=](Velmora& v) { return ErrOf(v.Projects.Delete(kCtx, kID, api::ProjectsDeleteParams{})); }, "DELETE",
       P + "?confirmed=false", std::nullopt},
      {"Projects.Delete, cascade false",
       [=](Velmora& v) {
         // The values are confirmed and cascade, in that order. A cascade set to false is sent as
         // cascade=false, while the row before leaves it unset and expects no such parameter.
         return ErrOf(v.Projects.Delete(kCtx, kID, {true, false}));
       },
       "DELETE", P + "?confirmed=true&cascade=false", std::nullopt},

      // Folders and placements.
      {"ProjectFolders.Query", [=](Velmora& v) { return ErrOf(v.ProjectFolders.Query(kCtx, kID, fq)); }, "POST",
       P + "/folders/query", R"({"search":"x"})"},
      {"ProjectFolders.Actions", [=](Velmora& v) { return ErrOf(v.ProjectFolders.Actions(kCtx, kID, fa)); }, "POST",
       P + "/folders/actions", R"({"actions":[]})"},
      {"ProjectFolders.AssetsQuery", [=](Velmora& v) { return ErrOf(v.ProjectFolders.AssetsQuery(kCtx, kID, aq)); },
       "POST", P + "/assets/query", R"({"size":3})"},
      {"ProjectFolders.AssetsActions", [=](Velmora& v) { return ErrOf(v.ProjectFolders.AssetsActions(kCtx, kID, pa)); },
       "POST", P + "/assets/actions", R"({"actions":[]})"},
      {"ProjectFolders.Attach", [=](Velmora& v) { return ErrOf(v.ProjectFolders.Attach(kCtx, kID, source, kFolder)); },
       "POST", P + "/assets/actions",
       R"({"actions":[{"folder_id":")" + kFolderLow + R"(","operation":"attach","source":{"id":")" + kLow +
           R"(","type":"image"}}]})"},
      {"ProjectFolders.ProjectsQuery", [=](Velmora& v) { return ErrOf(v.ProjectFolders.ProjectsQuery(kCtx, pq)); },
       "POST", "/developer/v1alpha/projects/query", JSONOf(pq)},

      // Publication.
      {"ProjectPublications.Get", [=](Velmora& v) { return ErrOf(v.ProjectPublications.Get(kCtx, kID)); }, "GET",
       P + "/publication", std::nullopt},
      {"ProjectPublications.Update",
       [=](Velmora& v) { return ErrOf(v.ProjectPublications.Update(kCtx, kID, pubUpdate)); }, "PATCH",
       P + "/publication", pubBody},
      {"ProjectPublications.Preview",
       [=](Velmora& v) { return ErrOf(v.ProjectPublications.Preview(kCtx, kID, pubUpdate)); }, "POST",
       P + "/publication/preview", pubBody},
      {"ProjectPublications.Publish, no settings",
       [=](Velmora& v) { return ErrOf(v.ProjectPublications.Publish(kCtx, kID, publish)); }, "POST", P + "/publication",
       R"({"publication_consent":true,"rights_confirmed":true,"settings":null})"},
      {"ProjectPublications.ConfirmReview",
       [=](Velmora& v) {
         // Two different values, so that swapping the two flags would show in the body.
         return ErrOf(v.ProjectPublications.ConfirmReview(kCtx, kID, {true, false}));
       },
       "POST", P + "/publication/reviews/confirm", R"({"flagged_media_confirmed":true,"publication_consent":false})"},
      {"ProjectPublications.CancelReview",
       [=](Velmora& v) { return ErrOf(v.ProjectPublications.CancelReview(kCtx, kID, {true})); }, "POST",
       P + "/publication/reviews/cancel", R"({"publication_consent":true})"},
      {"ProjectPublications.Unpublish, a DELETE with a body",
       [=](Velmora& v) { return ErrOf(v.ProjectPublications.Unpublish(kCtx, kID, {false})); }, "DELETE",
       P + "/publication", R"({"publication_consent":false})"},

      // Brandloom.
      {"Brandloom.ListAvatars, no params", [=](Velmora& v) { return ErrOf(v.Brandloom.ListAvatars(kCtx, nullptr)); },
       "GET", B + "/avatars", std::nullopt},
      {"Brandloom.ListAvatars", [=](Velmora& v) { return ErrOf(v.Brandloom.ListAvatars(kCtx, &avatars)); }, "GET",
       B + "/avatars?size=5&cursor=12&search=a+b", std::nullopt},
      {"Brandloom.CreateAvatars", [=](Velmora& v) { return ErrOf(v.Brandloom.CreateAvatars(kCtx, avatarBatch)); },
       "POST", B + "/avatars", R"({"avatars":[{"image_references":null,"name":"Ann"}]})", std::nullopt, "[{}]"},
      {"Brandloom.ListProducts", [=](Velmora& v) { return ErrOf(v.Brandloom.ListProducts(kCtx, &products)); }, "GET",
       B + "/products?cursor=2.5", std::nullopt},
      {"Brandloom.CreateProduct", [=](Velmora& v) { return ErrOf(v.Brandloom.CreateProduct(kCtx, product)); }, "POST",
       B + "/products", JSONOf(product)},
      {"Brandloom.GetProduct", [=](Velmora& v) { return idIs(v.Brandloom.GetProduct(kCtx, kID)); }, "GET",
       B + "/products/" + kLow, std::nullopt},
      {"Brandloom.UpdateProduct",
       [=](Velmora& v) { return ErrOf(v.Brandloom.UpdateProduct(kCtx, kID, productUpdate)); }, "PATCH",
       B + "/products/" + kLow, JSONOf(productUpdate)},
      {"Brandloom.DeleteProduct", [=](Velmora& v) { return v.Brandloom.DeleteProduct(kCtx, kID); }, "DELETE",
       B + "/products/" + kLow, std::nullopt},
      {"Brandloom.ListHooks, no params", [=](Velmora& v) { return ErrOf(v.Brandloom.ListHooks(kCtx, nullptr)); }, "GET",
       B + "/hooks?type=hook", std::nullopt},
      {"Brandloom.ListHooks, caller asked for settings",
       [=](Velmora& v) { return ErrOf(v.Brandloom.ListHooks(kCtx, &setting)); }, "GET", B + "/hooks?type=hook",
       std::nullopt},
      {"Brandloom.ListSettings", [=](Velmora& v) { return ErrOf(v.Brandloom.ListSettings(kCtx, &sized)); }, "GET",
       B + "/hooks?type=setting&size=5&search=hi", std::nullopt},
      {"Brandloom.ListImageStyles", [=](Velmora& v) { return ErrOf(v.Brandloom.ListImageStyles(kCtx)); }, "GET",
       B + "/image-styles", std::nullopt},
      {"Brandloom.ListAdReferences", [=](Velmora& v) { return ErrOf(v.Brandloom.ListAdReferences(kCtx, &adRefs)); },
       "GET", B + "/ad-references?cursor=12.25", std::nullopt},
      {"Brandloom.CreateAdReference", [=](Velmora& v) { return ErrOf(v.Brandloom.CreateAdReference(kCtx, adRef)); },
       "POST", B + "/ad-references", JSONOf(adRef)},
      {"Brandloom.GetAdReference", [=](Velmora& v) { return idIs(v.Brandloom.GetAdReference(kCtx, kID)); }, "GET",
       B + "/ad-references/" + kLow, std::nullopt},
      {"Brandloom.UpdateAdReference",
       [=](Velmora& v) { return ErrOf(v.Brandloom.UpdateAdReference(kCtx, kID, adRefUpdate)); }, "PATCH",
       B + "/ad-references/" + kLow, JSONOf(adRefUpdate)},
      {"Brandloom.DeleteAdReference", [=](Velmora& v) { return v.Brandloom.DeleteAdReference(kCtx, kID); }, "DELETE",
       B + "/ad-references/" + kLow, std::nullopt},
      {"Brandloom.ListBrandKits", [=](Velmora& v) { return ErrOf(v.Brandloom.ListBrandKits(kCtx, &kits)); }, "GET",
       B + "/brand-kits?size=1", std::nullopt},
      {"Brandloom.CreateBrandKit", [=](Velmora& v) { return ErrOf(v.Brandloom.CreateBrandKit(kCtx, kit)); }, "POST",
       B + "/brand-kits", JSONOf(kit)},
      {"Brandloom.GetBrandKit", [=](Velmora& v) { return idIs(v.Brandloom.GetBrandKit(kCtx, kID)); }, "GET",
       B + "/brand-kits/" + kLow, std::nullopt},
      {"Brandloom.UpdateBrandKit", [=](Velmora& v) { return ErrOf(v.Brandloom.UpdateBrandKit(kCtx, kID, kitData)); },
       "PATCH", B + "/brand-kits/" + kLow, JSONOf(kitData)},
      {"Brandloom.DeleteBrandKit", [=](Velmora& v) { return v.Brandloom.DeleteBrandKit(kCtx, kID); }, "DELETE",
       B + "/brand-kits/" + kLow, std::nullopt},

      // Websites.
      {"Websites.Create", [=](Velmora& v) { return ErrOf(v.Websites.Create(kCtx, site)); }, "POST",
       "/developer/v1alpha/websites", JSONOf(site)},
      {"Websites.List", [=](Velmora& v) { return ErrOf(v.Websites.List(kCtx)); }, "GET", "/developer/v1alpha/websites",
       std::nullopt},
      {"Websites.ListCategories", [=](Velmora& v) { return ErrOf(v.Websites.ListCategories(kCtx)); }, "GET",
       "/developer/v1alpha/website-categories", std::nullopt},
      {"Websites.Status", [=](Velmora& v) { return ErrOf(v.Websites.Status(kCtx, kID)); }, "GET", W, std::nullopt},
      {"Websites.Deploy", [=](Velmora& v) { return ErrOf(v.Websites.Deploy(kCtx, kID, deploy)); }, "POST",
       W + "/deploy", R"({"env":"production"})"},
      {"Websites.Rename", [=](Velmora& v) { return ErrOf(v.Websites.Rename(kCtx, kID, rename)); }, "POST",
       W + "/rename", R"({"new_slug":"new-slug"})"},
      {"Websites.Publish", [=](Velmora& v) { return ErrOf(v.Websites.Publish(kCtx, kID, publishSite)); }, "POST",
       W + "/publish", JSONOf(publishSite)},
      {"Websites.ParticipateInContest",
       [=](Velmora& v) { return ErrOf(v.Websites.ParticipateInContest(kCtx, kID, contest)); }, "POST", W + "/contest",
       JSONOf(contest)},
      {"Websites.RepoAccess, a POST without a body",
       [=](Velmora& v) { return ErrOf(v.Websites.RepoAccess(kCtx, kID)); }, "POST", W + "/repo-access", std::nullopt},
      {"Websites.Db, SQL passed on unchanged", [=](Velmora& v) { return ErrOf(v.Websites.Db(kCtx, kID, db)); }, "POST",
       W + "/db", R"({"operation":"query","sql":"select 1; drop table x"})"},
      {"Websites.ListSecrets", [=](Velmora& v) { return ErrOf(v.Websites.ListSecrets(kCtx, kID)); }, "GET",
       W + "/secrets", std::nullopt},
      {"Websites.SetSecret", [=](Velmora& v) { return ErrOf(v.Websites.SetSecret(kCtx, kID, secret)); }, "POST",
       W + "/secrets", R"({"name":"API_KEY","value":"s3cr3t"})"},
      {"Websites.DeleteSecret, slash and space",
       [=](Velmora& v) { return ErrOf(v.Websites.DeleteSecret(kCtx, kID, "a/b c")); }, "DELETE",
       W + "/secrets/a%2Fb%20c", std::nullopt},
      {"Websites.DeleteSecret, dot", [=](Velmora& v) { return ErrOf(v.Websites.DeleteSecret(kCtx, kID, ".")); },
       "DELETE", W + "/secrets/%2E", std::nullopt},
      {"Websites.DeleteSecret, dot dot", [=](Velmora& v) { return ErrOf(v.Websites.DeleteSecret(kCtx, kID, "..")); },
       "DELETE", W + "/secrets/%2E%2E", std::nullopt},
      {"Websites.Delete", [=](Velmora& v) { return ErrOf(v.Websites.Delete(kCtx, kID)); }, "DELETE", W, std::nullopt},
      {"Websites.SetVisibility", [=](Velmora& v) { return ErrOf(v.Websites.SetVisibility(kCtx, kID, visibility)); },
       "POST", W + "/visibility", JSONOf(visibility)},
      {"Websites.Sharing", [=](Velmora& v) { return ErrOf(v.Websites.Sharing(kCtx, kID, sharing)); }, "POST",
       W + "/sharing", JSONOf(sharing)},

      // Realtime, games, video analysis.
      {"Realtime.EditChain", [=](Velmora& v) { return ErrOf(v.Realtime.EditChain(kCtx, edit)); }, "POST",
       R + "/chain/edit", JSONOf(edit)},
      {"Realtime.EstimateChainCost", [=](Velmora& v) { return ErrOf(v.Realtime.EstimateChainCost(kCtx, cost)); },
       "POST", R + "/chain/cost", JSONOf(cost)},
      {"Realtime.FinalizeChain", [=](Velmora& v) { return ErrOf(v.Realtime.FinalizeChain(kCtx, finalize)); }, "POST",
       R + "/chain/finalize", R"({"chain_id":")" + kLow + R"("})"},
      {"Realtime.ListCustomStyles, no params",
       [=](Velmora& v) { return ErrOf(v.Realtime.ListCustomStyles(kCtx, nullptr)); }, "GET", R + "/custom-styles",
       std::nullopt},
      {"Realtime.ListCustomStyles", [=](Velmora& v) { return ErrOf(v.Realtime.ListCustomStyles(kCtx, &styles)); },
       "GET", R + "/custom-styles?cursor=7", std::nullopt},
      {"Realtime.CreateCustomStyle", [=](Velmora& v) { return ErrOf(v.Realtime.CreateCustomStyle(kCtx, style)); },
       "POST", R + "/custom-styles", JSONOf(style)},
      {"Realtime.UpdateCustomStyle",
       [=](Velmora& v) { return ErrOf(v.Realtime.UpdateCustomStyle(kCtx, kID, styleUpdate)); }, "PATCH",
       R + "/custom-styles/" + kLow, JSONOf(styleUpdate)},
      {"Realtime.DeleteCustomStyle", [=](Velmora& v) { return v.Realtime.DeleteCustomStyle(kCtx, kID); }, "DELETE",
       R + "/custom-styles/" + kLow, std::nullopt},
      {"Games.Deploy", [=](Velmora& v) { return ErrOf(v.Games.Deploy(kCtx, game)); }, "POST",
       "/developer/v1alpha/games/deploy", JSONOf(game)},
      {"Games.Publish", [=](Velmora& v) { return ErrOf(v.Games.Publish(kCtx, gamePublish)); }, "POST",
       "/developer/v1alpha/games/publish", JSONOf(gamePublish)},
      {"VideoAnalysis.List, no params", [=](Velmora& v) { return ErrOf(v.VideoAnalysis.List(kCtx, nullptr)); }, "GET",
       "/developer/v1alpha/video-analysis", std::nullopt},
      {"VideoAnalysis.List", [=](Velmora& v) { return ErrOf(v.VideoAnalysis.List(kCtx, &analyses)); }, "GET",
       "/developer/v1alpha/video-analysis?cursor=c1&order=desc", std::nullopt},
      {"VideoAnalysis.Create", [=](Velmora& v) { return ErrOf(v.VideoAnalysis.Create(kCtx, analysis)); }, "POST",
       "/developer/v1alpha/video-analysis", JSONOf(analysis)},
      {"VideoAnalysis.Get", [=](Velmora& v) { return idIs(v.VideoAnalysis.Get(kCtx, kID)); }, "GET",
       "/developer/v1alpha/video-analysis/" + kLow, std::nullopt},
  };
}

// Runs the rows one after another on the same client. The row's name is added to failure messages,
// since the checks themselves are the same for all of them.
TEST_F(ResourceTable, EveryMethodSendsItsOneRequest) {
  for (const auto& row : Rows()) {
    SCOPED_TRACE(row.name);
    // Drops what earlier rows recorded; otherwise the count of exactly one request below would
    // fail from the second row on.
    t->clear_journal();
    // The reply is registered under the path alone, so "/avatars?size=5" is cut before the "?".
    // Without a "?" find returns npos and substr keeps the whole target. The unknown key in the
    // default reply checks that decoding passes over fields it does not know.
    t->on(row.method, "/qel" + row.target.substr(0, row.target.find('?')),
          Reply::Json(200, row.reply.value_or(R"({"id":")" + kLow + R"(","unknown_key":[1,{"x":null}]})")));
    auto err = row.call(*client);
    // The text after << is evaluated only when the check fails, and then err is not null. The same
    // holds for the index into Unmet() at the end of the loop.
    EXPECT_EQ(err, nullptr) << err->text();
    auto reqs = t->requests();
    // Must be an ASSERT because the next line indexes the list. It ends the whole test, so the
    // rows after a failing one are not tried.
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    EXPECT_EQ(r.method, row.method);
    // Compares the raw target, query included, so the order of the parameters and their escaping
    // count as well.
    EXPECT_EQ(r.target, "/qel" + row.target);
    // An absent body and an empty one look the same here. The Content-Type check on the next line
    // tells them apart, as the header may be present only when a body is expected.
    EXPECT_EQ(r.body, row.body.value_or(""));
    EXPECT_EQ(r.header("Content-Type"), row.body ? std::optional<std::string>("application/json") : std::nullopt);
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    // Both sides may be empty: for a row without a key, a header that was sent anyway is a
    // failure.
    EXPECT_EQ(r.header("Idempotency-Key"), row.idempotencyKey);
    EXPECT_TRUE(t->Unmet().empty()) << t->Unmet()[0];
  }
}

// Per-call headers reach the request of a resource method, over the
// client's own.
TEST_F(ResourceTable, PerCallHeadersApply) {
  // An empty object is enough of a reply, as only the request's headers matter here.
  t->on("GET", "/qel/developer/v1alpha/websites", Reply::Json(200, "{}"));
  ASSERT_TRUE(client->Websites.List(kCtx, {WithHeader("X-Trace", "t-1"), WithUserAgent("probe/1")}));
  // Takes a copy of the request, so it does not depend on the list that requests() returned. With
  // nothing recorded, at() throws instead of reading past the end.
  auto r = t->requests().at(0);
  EXPECT_EQ(r.header("X-Trace"), "t-1");
  EXPECT_EQ(r.header("User-Agent"), "probe/1");
}

// Tries several malformed ids on the methods that take one. The calls expect no reply, so none is
// registered.
TEST_F(ResourceTable, IdentifiersThatAreNotUUIDsAreRefusedBeforeSending) {
  using Call = std::function<errs::Err(Velmora&, const std::string&)>;
  // An empty reference is enough for the Attach entries, as the ids are refused before it would be
  // sent.
  const api::AssetReference src;
  // The other arguments are mostly empty records, since the id has to be rejected first. Two
  // entries fix an order of checks. "Bad folder first" also passes the invalid project id "proj",
  // yet the message must name the folder id. "Empty name" gives DeleteSecret an empty secret name,
  // yet the complaint must be about the website id. A new method that takes an id needs an entry
  // here as well as a row in the table.
  const std::vector<std::pair<std::string, Call>> calls = {
      {"Projects.Get", [](Velmora& v, const std::string& id) { return ErrOf(v.Projects.Get(kCtx, id)); }},
      {"Projects.Update",
       [](Velmora& v, const std::string& id) { return ErrOf(v.Projects.Update(kCtx, id, json::Value::object())); }},
      {"Projects.Archive", [](Velmora& v, const std::string& id) { return ErrOf(v.Projects.Archive(kCtx, id)); }},
      {"Projects.Unarchive", [](Velmora& v, const std::string& id) { return ErrOf(v.Projects.Unarchive(kCtx, id)); }},
      {"Projects.Delete", [](Velmora& v, const std::string& id) { return ErrOf(v.Projects.Delete(kCtx, id, {})); }},
      {"ProjectFolders.Query",
       [](Velmora& v, const std::string& id) { return ErrOf(v.ProjectFolders.Query(kCtx, id, {})); }},
      {"ProjectFolders.Actions",
       [](Velmora& v, const std::string& id) { return ErrOf(v.ProjectFolders.Actions(kCtx, id, {})); }},
      {"ProjectFolders.AssetsQuery",
       [](Velmora& v, const std::string& id) { return ErrOf(v.ProjectFolders.AssetsQuery(kCtx, id, {})); }},
      {"ProjectFolders.AssetsActions",
       [](Velmora& v, const std::string& id) { return ErrOf(v.ProjectFolders.AssetsActions(kCtx, id, {})); }},
      {"ProjectFolders.Attach, bad project",
       [&](Velmora& v, const std::string& id) { return ErrOf(v.ProjectFolders.Attach(kCtx, id, src, kFolder)); }},
      {"ProjectFolders.Attach, bad folder first",
       [&](Velmora& v, const std::string& id) { return ErrOf(v.ProjectFolders.Attach(kCtx, "proj", src, id)); }},
      {"ProjectPublications.Get",
       [](Velmora& v, const std::string& id) { return ErrOf(v.ProjectPublications.Get(kCtx, id)); }},
      {"ProjectPublications.Update",
       [](Velmora& v, const std::string& id) { return ErrOf(v.ProjectPublications.Update(kCtx, id, {})); }},
      {"ProjectPublications.Preview",
       [](Velmora& v, const std::string& id) { return ErrOf(v.ProjectPublications.Preview(kCtx, id, {})); }},
      {"ProjectPublications.Publish",
       [](Velmora& v, const std::string& id) { return ErrOf(v.ProjectPublications.Publish(kCtx, id, {})); }},
      {"ProjectPublications.ConfirmReview",
       [](Velmora& v, const std::string& id) { return ErrOf(v.ProjectPublications.ConfirmReview(kCtx, id, {})); }},
      {"ProjectPublications.CancelReview",
       [](Velmora& v, const std::string& id) { return ErrOf(v.ProjectPublications.CancelReview(kCtx, id, {})); }},
      {"ProjectPublications.Unpublish",
       [](Velmora& v, const std::string& id) { return ErrOf(v.ProjectPublications.Unpublish(kCtx, id, {})); }},
      {"Brandloom.GetProduct",
       [](Velmora& v, const std::string& id) { return ErrOf(v.Brandloom.GetProduct(kCtx, id)); }},
      {"Brandloom.UpdateProduct",
       [](Velmora& v, const std::string& id) { return ErrOf(v.Brandloom.UpdateProduct(kCtx, id, {})); }},
      {"Brandloom.DeleteProduct",
       [](Velmora& v, const std::string& id) { return v.Brandloom.DeleteProduct(kCtx, id); }},
      {"Brandloom.GetAdReference",
       [](Velmora& v, const std::string& id) { return ErrOf(v.Brandloom.GetAdReference(kCtx, id)); }},
      {"Brandloom.UpdateAdReference",
       [](Velmora& v, const std::string& id) { return ErrOf(v.Brandloom.UpdateAdReference(kCtx, id, {})); }},
      {"Brandloom.DeleteAdReference",
       [](Velmora& v, const std::string& id) { return v.Brandloom.DeleteAdReference(kCtx, id); }},
      {"Brandloom.GetBrandKit",
       [](Velmora& v, const std::string& id) { return ErrOf(v.Brandloom.GetBrandKit(kCtx, id)); }},
      {"Brandloom.UpdateBrandKit",
       [](Velmora& v, const std::string& id) { return ErrOf(v.Brandloom.UpdateBrandKit(kCtx, id, {})); }},
      {"Brandloom.DeleteBrandKit",
       [](Velmora& v, const std::string& id) { return v.Brandloom.DeleteBrandKit(kCtx, id); }},
      {"Websites.Status", [](Velmora& v, const std::string& id) { return ErrOf(v.Websites.Status(kCtx, id)); }},
      {"Websites.Deploy", [](Velmora& v, const std::string& id) { return ErrOf(v.Websites.Deploy(kCtx, id, {})); }},
      {"Websites.Rename", [](Velmora& v, const std::string& id) { return ErrOf(v.Websites.Rename(kCtx, id, {})); }},
      {"Websites.Publish", [](Velmora& v, const std::string& id) { return ErrOf(v.Websites.Publish(kCtx, id, {})); }},
      {"Websites.ParticipateInContest",
       [](Velmora& v, const std::string& id) { return ErrOf(v.Websites.ParticipateInContest(kCtx, id, {})); }},
      {"Websites.RepoAccess", [](Velmora& v, const std::string& id) { return ErrOf(v.Websites.RepoAccess(kCtx, id)); }},
      {"Websites.Db", [](Velmora& v, const std::string& id) { return ErrOf(v.Websites.Db(kCtx, id, {})); }},
      {"Websites.ListSecrets",
       [](Velmora& v, const std::string& id) { return ErrOf(v.Websites.ListSecrets(kCtx, id)); }},
      {"Websites.SetSecret",
       [](Velmora& v, const std::string& id) { return ErrOf(v.Websites.SetSecret(kCtx, id, {})); }},
      {"Websites.DeleteSecret, empty name",
       [](Velmora& v, const std::string& id) { return ErrOf(v.Websites.DeleteSecret(kCtx, id, "")); }},
      {"Websites.Delete", [](Velmora& v, const std::string& id) { return ErrOf(v.Websites.Delete(kCtx, id)); }},
      {"Websites.SetVisibility",
       [](Velmora& v, const std::string& id) { return ErrOf(v.Websites.SetVisibility(kCtx, id, {})); }},
      {"Websites.Sharing", [](Velmora& v, const std::string& id) { return ErrOf(v.Websites.Sharing(kCtx, id, {})); }},
      {"Realtime.UpdateCustomStyle",
       [](Velmora& v, const std::string& id) { return ErrOf(v.Realtime.UpdateCustomStyle(kCtx, id, {})); }},
      {"Realtime.DeleteCustomStyle",
       [](Velmora& v, const std::string& id) { return v.Realtime.DeleteCustomStyle(kCtx, id); }},
      {"VideoAnalysis.Get", [](Velmora& v, const std::string& id) { return ErrOf(v.VideoAnalysis.Get(kCtx, id)); }},
  };
  // Plain text, an empty string, a UUID with one digit too many, and a valid UUID behind "../".
  // The last two contain a complete UUID, so a parser that merely searched for one would wrongly
  // accept them.
  for (const std::string& bad : std::vector<std::string>{"abc", "", kLow + "0", "../" + kLow}) {
    for (const auto& [name, call] : calls) {
      SCOPED_TRACE(name + " with \"" + bad + "\"");
      // The same id goes to the method and into the expected message, so the error must quote the
      // caller's text unchanged. For the empty string the message ends after "invalid id: ", with
      // its trailing space.
      auto err = call(*client, bad);
      auto ve = errs::As<VelmoraError>(err);
      // Also catches a call that wrongly succeeds: its null error holds no VelmoraError, and the
      // lines below would dereference a null pointer.
      ASSERT_NE(ve, nullptr);
      EXPECT_EQ(ve->Message, "invalid id: " + bad);
      EXPECT_EQ(ve->ErrorType, "invalid_request");
      // No reply was received, so there is no HTTP status to report and the field stays 0.
      EXPECT_EQ(ve->Status, 0);
    }
  }
  // Checked once after both loops, so a single request from any combination of method and id is
  // enough to fail it.
  EXPECT_EQ(t->request_count(), 0u);
}

// What a method makes of a reply: empty 2xx bodies give empty values, the
// deletes without a result never decode, and a failure is the reply's error.
TEST_F(ResourceTable, RepliesAsTheMethodsReadThem) {
  // The paths use the canonical id while the calls below pass kID.
  const std::string products = "/qel/developer/v1alpha/brandloom/products/" + kLow;
  const std::string styles = "/qel/developer/v2alpha/realtime/custom-styles/" + kLow;
  const std::string kits = "/qel/developer/v1alpha/brandloom/brand-kits/" + kLow;
  const std::string adRefs = "/qel/developer/v1alpha/brandloom/ad-references/" + kLow;
  using Delete = std::function<errs::Err()>;
  // The four deletes that return a bare Err. Websites.Delete is left out because it decodes a
  // result, and it is tested separately below.
  const std::vector<std::pair<std::string, Delete>> deletes = {
      {products, [&] { return client->Brandloom.DeleteProduct(kCtx, kID); }},
      {adRefs, [&] { return client->Brandloom.DeleteAdReference(kCtx, kID); }},
      {kits, [&] { return client->Brandloom.DeleteBrandKit(kCtx, kID); }},
      {styles, [&] { return client->Realtime.DeleteCustomStyle(kCtx, kID); }},
  };
  for (const auto& [path, del] : deletes) {
    SCOPED_TRACE(path);
    // Three replies for three calls, used in order. The second is a 200 whose body is not JSON: it
    // passes only because DoVoid ignores the body, where Do would report a decoding error.
    t->on("DELETE", path,
          std::vector<Reply>{Reply::Text(204, ""), Reply::Text(200, "<html>not json"),
                             Reply::Json(404, R"({"message":"gone","request_id":"r-1"})")});
    EXPECT_EQ(del(), nullptr);
    EXPECT_EQ(del(), nullptr);
    // The third call gets the 404. Its message and request id come from the JSON body, and the
    // reply has no "error_type".
    auto err = del();
    auto ve = errs::As<VelmoraError>(err);
    ASSERT_NE(ve, nullptr);
    EXPECT_EQ(ve->Status, 404);
    EXPECT_EQ(ve->Message, "gone");
    EXPECT_EQ(ve->RequestId, "r-1");
    // The status also makes the error match the general not-found error, so callers can test for
    // that without comparing numbers.
    EXPECT_TRUE(errs::Is(err, ErrNotFound()));
  }

  t->on("POST", "/qel/developer/v1alpha/projects/" + kLow + "/archive", Reply::Text(204, ""));
  auto archived = client->Projects.Archive(kCtx, kID);
  ASSERT_TRUE(archived);
  // Do returns a value-initialised record when the body is empty, so the outcome is a success that
  // equals a default record, not an error.
  EXPECT_EQ(*archived, api::DeveloperProjectDetail{});

  t->on("DELETE", "/qel/developer/v1alpha/websites/" + kLow, Reply::Json(200, ""));
  auto deleted = client->Websites.Delete(kCtx, kID);
  ASSERT_TRUE(deleted);
  // An empty 200 decodes to the default, where Deleted is false. The call succeeded all the same,
  // so the flag and the success of the call are separate things.
  EXPECT_FALSE(deleted->Deleted);

  t->on("POST", "/qel/developer/v1alpha/brandloom/avatars",
        std::vector<Reply>{Reply::Json(201, ""),
                           Reply::Json(201, R"([{"name":"a"},{"name":"b","extra":1},{"name":"c"}])")});
  // The first reply is a 201 with no body. It counts as success like any other 2xx status, and the
  // list comes back empty.
  auto none = client->Brandloom.CreateAvatars(kCtx, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto three = client->Brandloom.CreateAvatars(kCtx, {});
  ASSERT_TRUE(three);
  // The size has to be right before the elements are indexed. The unknown "extra" key in the
  // second element must not upset the one after it, which is why the last name is checked.
  ASSERT_EQ(three->size(), 3u);
  EXPECT_EQ((*three)[0].Name, "a");
  EXPECT_EQ((*three)[2].Name, "c");

  // A number cursor comes back as the number it was.
  t->on("GET", "/qel/developer/v1alpha/brandloom/avatars",
        Reply::Json(200, R"({"items":[],"cursor":12,"has_more":true})"));
  auto list = client->Brandloom.ListAvatars(kCtx, nullptr);
  ASSERT_TRUE(list);
  // The cursor is compared as a number, so a caller can put it into the next request's parameters
  // without converting it from text.
  EXPECT_EQ(list->Cursor, 12.0);

  // A reply that is not the record's JSON.
  t->on("GET", "/qel/developer/v1alpha/websites", Reply::Json(200, R"({"websites":"nope"})"));
  // The body is valid JSON, but "websites" holds a string where the record expects something else.
  // The failure therefore comes from decoding into the record, not from parsing.
  auto bad = client->Websites.List(kCtx);
  ASSERT_FALSE(bad);
  auto ve = errs::As<VelmoraError>(bad.error());
  ASSERT_NE(ve, nullptr);
  EXPECT_EQ(ve->Message, "failed to decode response body");
  // The error keeps the status of the reply, so a 200 here does not mean that the call succeeded.
  EXPECT_EQ(ve->Status, 200);
}

// ListHooks and ListSettings share one path and differ only in the type they send. Both are given
// the opposite type, to check that they override it in the request but not in the caller's record.
TEST_F(ResourceTable, HooksAndSettingsLeaveTheCallersRecordAlone) {
  t->on("GET", "/qel/developer/v1alpha/brandloom/hooks", Reply::Json(200, "{}"));
  api::ListMarketingSetupItemsParams params;
  params.Type = "setting";
  params.Size = 5;
  // Taken before the calls, so the size can be compared with its original value afterwards.
  const auto before = params;
  ASSERT_TRUE(client->Brandloom.ListHooks(kCtx, &params));
  // Changed by the test itself, so that ListSettings also starts from the wrong type. The later
  // check for "hook" refers to this value.
  params.Type = "hook";
  ASSERT_TRUE(client->Brandloom.ListSettings(kCtx, &params));
  EXPECT_EQ(params.Size, before.Size);
  EXPECT_EQ(params.Type, "hook");
  auto reqs = t->requests();
  ASSERT_EQ(reqs.size(), 2u);
  // The size of 5 goes along with the replaced type, so the method must keep the caller's other
  // parameters.
  EXPECT_EQ(reqs[0].query, "type=hook&size=5");
  EXPECT_EQ(reqs[1].query, "type=setting&size=5");
}

// A body the method encodes itself that JSON cannot carry fails as a
// transport failure, and nothing is sent.
TEST_F(ResourceTable, AnUnencodableBodyIsNotSent) {
  json::Value update = json::Value::object();
  // JSON has no way to write NaN, so encoding this object must fail.
  update.set("ratio", json::Value::float64(std::numeric_limits<double>::quiet_NaN()));
  auto r = client->Projects.Update(kCtx, kID, update);
  ASSERT_FALSE(r);
  auto ve = errs::As<VelmoraError>(r.error());
  ASSERT_NE(ve, nullptr);
  // The encoding error reaches Send as a failed call, which is why it carries the message used
  // when no response arrived. The actual reason is kept in the cause.
  EXPECT_EQ(ve->Message, "request failed (no response received)");
  EXPECT_NE(ve->cause, nullptr);
  // The same object, now nested as the settings of a publication, so a value that cannot be
  // encoded deeper in the body is covered too.
  auto p = client->ProjectPublications.Publish(kCtx, kID, {true, true, update});
  ASSERT_FALSE(p);
  // Covers both calls: encoding has to finish before a request is handed over, so not even a
  // partial one may be recorded.
  EXPECT_EQ(t->request_count(), 0u);
}

}  // namespace
}  // namespace velmora::sdk
