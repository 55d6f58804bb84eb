// Every list command, which reads its reply once item by item, prints
// the same bytes and fails the same way as its plain form in
// lists_reference.cpp, which decodes the whole reply into records first: the
// two run over the same replies, built by changing one member of an ordinary
// reply at a time.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "internal/cmd/lists_reference.hpp"
#include "internal/cmd/testing/command_test.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;
using testing::Reply;

// A JSON object as its members' raw texts, in order.
using Fields = std::vector<std::pair<std::string, std::string>>;

// Joins the members in the order given and copies keys and values as they stand: {{"id", "1"},
// {"n", "null"}} gives {"id":1,"n":null}. Nothing is escaped or checked, so a value has to be JSON
// text already, quotes included. A key listed twice comes out twice, which replies() relies on for
// its repeated members.
std::string objectText(const Fields& fields) {
  std::string out = "{";
  for (const auto& [k, v] : fields) {
    if (out.size() > 1) out += ',';
    out += '"' + k + "\":" + v;
  }
  return out + "}";
}

// One invocation with the reply it gets. The name does two jobs: commands() looks up the plain
// form by it, and the tests take it as their parameter and find the entry by it again, so two
// entries must not share one.
struct ListCommand {
  std::string name;
  std::vector<std::string> args;
  std::string method, path;
  Fields item;      // an ordinary item
  Fields envelope;  // the reply, its "items" member's text "%"
  // Workspaces selected in turn ("" for none).
  std::vector<std::string> selections{testing::kWorkspace};
  // The plain form of the same invocation.
  std::function<errs::Err(Context&)> reference;
};

constexpr const char* kID = "6b1c0e0a-1111-4222-8333-944445555666";
constexpr const char* kID2 = "00000000-0000-4000-8000-0000000000a2";
// The quotes belong to the constant, since it stands as a member's raw text. With the half second
// and the two-hour offset it is 11:07:00.5 in UTC, so a form that drops either differs from one
// that keeps it.
constexpr const char* kTime = "\"2024-05-01T13:07:00.5+02:00\"";

std::string quoted(std::string s) { return '"' + s + '"'; }

// A text with escapes, terminal controls, a lone surrogate, characters HTML
// escapes and one beyond the first plane.
const std::string kOddText = R"("\u00e9t\u00e9\u001b[31m\u202e\ud800 \"q\" \/ <&> \u2028 )" "\xf0\x9f\x98\x80\"";

// What one member at a time is replaced with: every kind of JSON value,
// numbers at the edges of the integer and float ranges, texts with escapes,
// terminal controls, invalid UTF-8, times and identifiers in odd forms.
const std::vector<std::string>& memberValues() {
  // Built on the first call and handed out by reference, as replies() walks the list again for
  // each member it varies. It has 33 values, and one more adds a reply for each member varied.
  static const std::vector<std::string> values = {
      "null", "true", "false", "0", "-0", "1.50", "1e2", "-7", "0.1", "12345678901234567890",
      "9223372036854775807", "9223372036854775808", "-9223372036854775809", "1e39", "3.4028235e38", "1e-400",
      "1e400", R"("")", R"("plain")", R"("2024-02-29T23:59:59.999999999+14:00")", R"("0001-01-01T00:00:00Z")",
      R"("2024-05-01T13:07:00Z")", R"("2024-05-01 13:07")", R"("6B1C0E0A-1111-4222-8333-944445555666")",
      R"("{6b1c0e0a-1111-4222-8333-944445555666}")", kOddText,
      "\"\xff\xfe raw \xc3\"", R"("  many   spaces\tand\nlines and more words than ninety code points can hold, )"
                               R"(so that a preview has to be cut short somewhere")",
      "{}", "[]", R"([1,{"a":null}])", R"({"k":[1,2],"a":"b","A":1.50})", R"([{}])",
  };
  return values;
}

// The replies a command is compared over.
std::vector<std::string> replies(const ListCommand& c) {
  // Puts the items where the envelope has the text "%". The place is found by that text and not by
  // its key, so "websites" serves as well as "items", and no other member may have exactly this
  // text. The members come back unjoined and in their places, because the last loop below varies
  // them by index.
  auto around = [&](const std::string& items) {
    Fields env = c.envelope;
    for (auto& [k, v] : env) {
      if (v == "%") v = items;
    }
    return env;
  };
  auto wrap = [&](const std::string& items) { return objectText(around(items)); };
  auto list = [](const std::vector<Fields>& items) {
    std::string out = "[";
    for (const auto& f : items) out += (out.size() > 1 ? "," : "") + objectText(f);
    return out + "]";
  };
  // Two further versions of the item: one keeps its keys with null for each value, the other has
  // odd text for each string. Identifiers and times are strings, so they become kOddText too,
  // while numbers, booleans, objects and nulls stay.
  Fields nulls = c.item;
  for (auto& [k, v] : nulls) v = "null";
  Fields other = c.item;
  for (auto& [k, v] : other) {
    if (v.starts_with('"')) v = kOddText;
  }

  // The shapes that need no member varied: lists of good, odd, null and empty items, an items
  // member that is no list or holds something other than objects, and bodies that are empty, lack
  // the items or are no object. Where [] follows a good item, the two forms must also agree on
  // what is printed of the first.
  std::vector<std::string> out = {
      wrap(list({c.item})),
      wrap(list({c.item, other, nulls, {}})),
      wrap(list({c.item, c.item, c.item})),
      wrap("[]"),
      wrap("null"),
      wrap("{}"),
      wrap("[1]"),
      wrap("[null]"),
      wrap("[" + objectText(c.item) + ",[]]"),
      "",
      "null",
      "{}",
      "[]",
      "\"text\"",
  };
  // Member i of base given each value in turn.
  auto eachValue = [](const Fields& base, std::size_t i, auto&& use) {
    for (const auto& v : memberValues()) {
      Fields f = base;
      f[i].second = v;
      use(f);
    }
  };
  // One member of the item at a time: each value, left out, or repeated in
  // upper case with another value after it.
  for (std::size_t i = 0; i < c.item.size(); ++i) {
    // With 33 values, one reply without the member and one with it repeated, a member accounts for
    // 35 replies: the four members of the upload list item give 140.
    eachValue(c.item, i, [&](const Fields& f) { out.push_back(wrap(list({f}))); });
    Fields without = c.item;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
    out.push_back(wrap(list({without})));
    // For "type" in the upload list item this gives "type", then "TYPE" with null right behind it,
    // the other members, and last "type" again with odd text. The reply asks both how keys in
    // another case are matched and which of two equal keys counts, and the two forms must answer
    // alike.
    Fields twice = c.item;
    std::string upper = twice[i].first;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    twice.insert(twice.begin() + static_cast<std::ptrdiff_t>(i) + 1, {upper, nulls[i].second});
    twice.push_back({c.item[i].first, other[i].second});
    out.push_back(wrap(list({twice})));
  }
  // Long lists, whose output a command holds as it reads them: ordinary
  // items; records of nothing, whose output is longer than their text; and
  // a failing item after many that went well.
  std::vector<Fields> many;
  for (int i = 0; i < 1500; ++i) many.push_back(i % 3 == 2 ? other : c.item);
  out.push_back(wrap(list(many)));
  const std::string manyText = list(many);
  std::string empties;
  for (int i = 0; i < 20000; ++i) empties += ",{}";
  // Dropping the last character takes off the closing bracket, so more items can be joined on as
  // text: 1500, then 20000 empty ones, then an ordinary one, 21501 in all.
  out.push_back(wrap(manyText.substr(0, manyText.size() - 1) + empties + "," + objectText(c.item) + "]"));
  Fields failing = c.item;
  // The comparison asks for equal results and not for a failure, so it holds whatever the last
  // member's type makes of a nested list. The item must have at least one member for back() to be
  // defined.
  failing.back().second = "[[7]]";
  out.push_back(wrap(manyText.substr(0, manyText.size() - 1) + "," + objectText(failing) + "]"));
  // The item member twice, of which the later counts: an ordinary item
  // and one of nulls in either order, and an item list then null.
  const std::pair<std::string, std::string> repeated[] = {
      {list({c.item}), list({nulls})}, {list({nulls}), list({c.item})}, {list({c.item}), "null"}};
  for (const auto& [first, second] : repeated) {
    // The envelope is rebuilt member by member, because objectText() writes a key as often as it
    // is listed: both copies stand side by side where "%" was, and the other members keep their
    // order.
    Fields env;
    for (const auto& [k, v] : c.envelope) {
      if (v == "%") {
        env.push_back({k, first});
        env.push_back({k, second});
      } else {
        env.push_back({k, v});
      }
    }
    out.push_back(objectText(env));
  }
  // One member of the reply around the items at a time.
  const Fields reply = around(list({c.item}));
  // The member with the items is passed over, having been varied above. around() keeps the places,
  // so i means the same member in reply as in c.envelope. An envelope with nothing but its items
  // adds no replies here.
  for (std::size_t i = 0; i < c.envelope.size(); ++i) {
    if (c.envelope[i].second != "%") eachValue(reply, i, [&](const Fields& f) { out.push_back(objectText(f)); });
  }
  return out;
}

// Builds the whole table anew on each call. The entries are filled in the order of ListCommand's
// members, and reference stays empty until the last loop sets it. Member texts are raw JSON, which
// is why strings have quotes inside the raw literals.
std::vector<ListCommand> commands() {
  const std::string id = quoted(kID), id2 = quoted(kID2);
  // The params have numbers that do not come back the same from a double: 1.50 would lose its
  // zero, and 12345678901234567890 has more digits than a double keeps and is above the signed
  // 64-bit limit of 9223372036854775807. If just one form rewrites them, the comparison shows it.
  const Fields job = {{"id", id},
                      {"status", R"("completed")"},
                      {"display_name", R"("Model One")"},
                      {"job_type", R"("flux_pro")"},
                      {"created_at", kTime},
                      {"params", R"({"prompt":"a cat","n":1.50,"seed":12345678901234567890})"},
                      {"result_url", R"("https://cdn.test/r.png")"},
                      {"min_result_url", "null"},
                      {"thumbnail_url", R"("https://cdn.test/t.png")"},
                      {"result_json", R"({"b":1})"},
                      {"debug", "{}"}};
  const Fields product = {{"id", id},
                          {"type", R"("physical")"},
                          {"title", R"("Sneaker")"},
                          {"status", R"("completed")"},
                          {"source_url", R"("https://shop.test/x")"},
                          {"source_url_domain", R"("shop.test")"},
                          {"fail_reason", "null"},
                          {"favicon_url", R"("https://shop.test/f.ico")"},
                          {"medias", R"([{"url":"https://m/1","is_primary":true,"viewport":"desktop","sort_order":1},)"
                                     R"({"url":"https://m/2"}])"},
                          {"created_at", kTime},
                          {"updated_at", kTime},
                          {"is_pinned", "false"}};
  // The prompt has blanks at both ends, a tab written as a JSON escape and a run of three spaces,
  // so the two forms must treat white space alike. Hooks list and settings list share this item,
  // its type included, and the path.
  const Fields setup = {{"id", R"("h1")"},
                        {"type", R"("hook")"},
                        {"name", R"("Sale")"},
                        {"prompt", R"("  a\tshort   prompt ")"},
                        {"job_id", "null"},
                        {"job_status", R"("done")"},
                        {"is_pinned", "true"},
                        {"thumbnail_url", "null"},
                        {"video_url", R"("https://v/1")"},
                        {"source", R"("custom")"},
                        {"tag", R"("t")"}};
  // In capabilities "z" comes before "edit", and n is 1.50, so a form that sorts keys or rewrites
  // numbers is told from one that prints the members as they came.
  const Fields project = {{"id", id},
                          {"name", R"("Project <One>")"},
                          {"capabilities", R"({"z":false,"edit":true})"},
                          {"workspace_id", id2},
                          {"n", "1.50"},
                          {"tags", R"(["a",{"b":null}])"}};
  const Fields folder = {{"id", id},
                         {"name", R"("Folder")"},
                         {"type", R"("folder")"},
                         {"parent_id", "null"},
                         {"prompt", R"("a prompt")"},
                         {"prompt_truncated", "false"},
                         {"status", R"("ready")"},
                         {"extra", "[1,2]"}};
  const Fields asset = {{"id", id},
                        {"folder_id", id2},
                        {"item_id", id2},
                        {"added_at", kTime},
                        {"created_at", kTime},
                        {"is_favourite", "true"},
                        {"status", R"("ready")"},
                        {"type", R"("image")"},
                        {"output_kind", R"("image")"},
                        {"model_id", R"("m1")"}};
  // Entries that name no selections run with testing::kWorkspace. Workspace list has three: none,
  // the item's own identifier, and that identifier in upper case, so the comparison covers no
  // selection, a matching one and another spelling of it.
  std::vector<ListCommand> list = {
      {"workspace list",
       {"workspace", "list"},
       "GET",
       "/developer/v2alpha/account/workspaces",
       {{"id", id},
        {"name", R"("Team Red")"},
        {"plan_type", R"("alpha")"},
        {"credits", "12.3"},
        {"is_selected", "true"},
        {"type", R"("team")"},
        {"user_role", R"("owner")"},
        {"description", R"("not shown")"}},
       {{"items", "%"}},
       {"", kID, "6B1C0E0A-1111-4222-8333-944445555666"}},
      {"generate list", {"generate", "list", "--video"}, "GET", "/developer/v2alpha/jobs", job,
       {{"cursor", R"("c2")"}, {"items", "%"}}},
      {"upload list",
       {"upload", "list", "--audio"},
       "GET",
       "/developer/v2alpha/media",
       {{"id", id}, {"type", R"("audio")"}, {"created_at", kTime}, {"url", R"("https://cdn.test/a.mp3")"}},
       {{"cursor", R"("c2")"}, {"items", "%"}}},
      {"mirra-id list",
       {"mirra-id", "list"},
       "GET",
       "/developer/v2alpha/mirras",
       {{"id", id},
        {"name", R"("Me")"},
        {"type", R"("mirra_2")"},
        {"status", R"("failed")"},
        {"fail_reason", R"("blurry")"},
        {"created_at", kTime},
        {"images", R"([{"id":")" + std::string(kID2) + R"(","type":"media_input"}])"},
        {"in_progress_at", "1.5"},
        {"is_shared", "false"},
        {"thumbnail_url", R"("https://t")"}},
       {{"cursor", R"("c2")"}, {"items", "%"}}},
      {"voices list",
       {"voices", "list"},
       "GET",
       "/developer/v2alpha/reference-elements",
       {{"id", id},
        {"name", R"("Voice")"},
        {"category", R"("voice")"},
        {"status", R"("ready")"},
        {"voice_type", R"("preset")"},
        {"created_at", kTime},
        {"description", R"("d")"},
        {"ip_detected", "false"}},
       {{"cursor", R"("c2")"}, {"items", "%"}, {"total", "7"}}},
      {"account transactions",
       {"account", "transactions"},
       "GET",
       "/developer/v2alpha/account/transactions",
       {{"action", R"("spend")"}, {"created_at", kTime}, {"credits", "-1.5"}, {"display_name", R"("Model")"}},
       {{"cursor", R"("c2")"}, {"items", "%"}}},
      {"ad-formats list",
       {"brandloom", "ad-formats", "list"},
       "GET",
       "/developer/v1alpha/brandloom/image-styles",
       {{"id", R"("s1")"}, {"name", R"("Headline")"}, {"type", R"("headline")"}, {"priority", "3"},
        {"media", R"({"url":"u"})"}},
       {{"items", "%"}}},
      {"ad-formats list --type",
       {"brandloom", "ad-formats", "list", "--type", "plain"},
       "GET",
       "/developer/v1alpha/brandloom/image-styles",
       {{"id", R"("s1")"}, {"name", R"("Headline")"}, {"type", R"("headline")"}, {"priority", "3"}},
       {{"items", "%"}}},
      {"ad-references list",
       {"brandloom", "ad-references", "list"},
       "GET",
       "/developer/v1alpha/brandloom/ad-references",
       {{"id", id},
        {"status", R"("completed")"},
        {"source_platform", R"("tiktok")"},
        {"video_s3_url", R"("https://v/1.mp4")"},
        {"video_thumbnail_url", R"("https://v/1.jpg")"},
        {"video_duration_seconds", "12.5"},
        {"fail_reason", "null"},
        {"job_id", id2},
        {"video_input_id", id2},
        {"avatar_id", "null"},
        {"product_id", id2},
        {"created_at", kTime},
        {"updated_at", kTime},
        {"adapted_concept", R"([{"a":1}])"}},
       {{"items", "%"}, {"cursor", "1714568820.5"}}},
      {"brand-kits list",
       {"brandloom", "brand-kits", "list"},
       "GET",
       "/developer/v1alpha/brandloom/brand-kits",
       {{"id", id},
        {"status", R"("completed")"},
        {"scrap_url", R"("https://brand.test")"},
        {"screenshot_url", R"("https://brand.test/s.png")"},
        {"data", R"({"brand_name":"B","website_url":"w","logo":"l","business_overview":"o","tagline":"t",)"
                 R"("industry":"i"})"},
        {"error", "null"},
        {"latest_progress", R"({"step":"s","step_label":"S","step_index":1,"total_steps":3,"progress":0.5,)"
                            R"("status":"running","error":null,"at":"2024-05-01T13:07:00Z"})"},
        {"created_at", kTime},
        {"updated_at", kTime}},
       {{"items", "%"}, {"cursor", "1714568820"}}},
      {"avatars list",
       {"brandloom", "avatars", "list"},
       "GET",
       "/developer/v1alpha/brandloom/avatars",
       {{"id", id},
        {"name", R"("Ava")"},
        {"type", R"("custom")"},
        {"gender", R"("female")"},
        {"preview_url", R"("https://p")"},
        {"is_pinned", "true"}},
       {{"items", "%"}, {"cursor", "1714568820.5"}, {"has_more", "true"}}},
      {"hooks list", {"brandloom", "hooks", "list"}, "GET", "/developer/v1alpha/brandloom/hooks", setup,
       {{"items", "%"}, {"cursor", "1714568820.25"}, {"has_more", "true"}}},
      {"settings list", {"brandloom", "settings", "list"}, "GET", "/developer/v1alpha/brandloom/hooks", setup,
       {{"items", "%"}, {"cursor", "1714568820.25"}, {"has_more", "true"}}},
      {"products list", {"brandloom", "products", "list"}, "GET", "/developer/v1alpha/brandloom/products", product,
       {{"items", "%"}, {"cursor", "1714568820.5"}, {"has_more", "true"}}},
      {"webproducts list", {"brandloom", "webproducts", "list"}, "GET", "/developer/v1alpha/brandloom/products",
       [&] {
         // Webproducts list gets the same product with another type, from the same path. The
         // member is reached by index, so type must stay second in product.
         Fields web = product;
         web[1].second = R"("web")";
         return web;
       }(),
       {{"items", "%"}, {"cursor", "1714568820.5"}, {"has_more", "true"}}},
      {"project list", {"project", "list"}, "POST", "/developer/v1alpha/projects/query", project,
       {{"items", "%"}, {"cursor", R"("abc")"}, {"has_more", "true"}, {"workspace_id", id2}}},
      {"project folders list", {"project", "folders", "list", kID}, "POST",
       std::string("/developer/v1alpha/projects/") + kID + "/folders/query", folder,
       {{"items", "%"}, {"cursor", R"("abc")"}, {"project_root_id", id2}}},
      {"project assets list", {"project", "assets", "list", kID}, "POST",
       std::string("/developer/v1alpha/projects/") + kID + "/assets/query", asset,
       {{"items", "%"}, {"cursor", R"("abc")"}, {"project_root_id", id2}}},
  };
  // One item for both model list and workflow list, which ask the same path and here get items
  // that differ in type alone. The copy below changes type by its index, 3, so a member added
  // before it would move it.
  const Fields model = {{"job_type", R"("flux_pro")"},
                        {"job_set_type", R"("flux_old")"},
                        {"display_name", R"("Flux Pro")"},
                        {"type", R"("image")"},
                        {"label", R"("model")"},
                        {"params", R"({"type":"object"})"},
                        {"json_schema", R"({"type":"object","properties":{"prompt":{"type":"string"}}})"},
                        {"cost_schema", "null"},
                        {"rules", R"([{"cel":"size(params.prompt) > 0","message":"needs a prompt"}])"}};
  list.push_back({"model list", {"model", "list"}, "GET", "/developer/v2alpha/job_types", model,
                  {{"items", "%"}, {"cursor", "null"}}});
  Fields workflow = model;
  workflow[3].second = R"("video")";
  list.push_back({"workflow list", {"workflow", "list"}, "GET", "/developer/v2alpha/job_types", workflow,
                  {{"items", "%"}, {"cursor", "null"}}});
  list.push_back({"website list",
                  {"website", "list"},
                  "GET",
                  "/developer/v1alpha/websites",
                  {{"website_id", id},
                   {"name", R"("Shop")"},
                   {"slug", R"("shop")"},
                   {"url", R"("https://shop.test")"},
                   {"production_deployed", "true"},
                   {"type", R"("app")"},
                   {"created_at", kTime}},
                  {{"websites", "%"}}});
  // Workspace status runs on the request, items and selections of workspace list, so that entry
  // has to stay first. push_back copes with an element of its own vector even when it has to grow.
  list.push_back(list[0]);
  list.back().name = "workspace status";
  list.back().args = {"workspace", "status"};

  // A plain form takes the options of the invocation as arguments, so those given here must match
  // args in the table: "plain" for --type, "" where --type is not passed, and kID for the project,
  // whose identifier is also in the path.
  const std::map<std::string, std::function<errs::Err(Context&)>> references = {
      {"workspace list", reference::workspaceList},
      {"workspace status", reference::workspaceStatus},
      {"generate list", reference::generateListVideo},
      {"upload list", reference::uploadListAudio},
      {"mirra-id list", reference::mirraList},
      {"voices list", reference::voicesList},
      {"account transactions", reference::accountTransactions},
      {"ad-formats list", [](Context& c) { return reference::adFormatsList(c, ""); }},
      {"ad-formats list --type", [](Context& c) { return reference::adFormatsList(c, "plain"); }},
      {"ad-references list", reference::adReferencesList},
      {"brand-kits list", reference::brandKitsList},
      {"avatars list", reference::avatarsList},
      {"hooks list", [](Context& c) { return reference::setupList(c, "hooks"); }},
      {"settings list", [](Context& c) { return reference::setupList(c, "settings"); }},
      {"products list", reference::productsList},
      {"webproducts list", reference::webproductsList},
      {"project list", reference::projectList},
      {"project folders list", [](Context& c) { return reference::projectFoldersList(c, kID); }},
      {"project assets list", [](Context& c) { return reference::projectAssetsList(c, kID); }},
      {"model list", reference::modelList},
      {"workflow list", reference::workflowList},
      {"website list", reference::websiteList},
  };
  // at() throws for a name without a plain form, so an entry that lacks one is stopped here and
  // not at a call of an empty std::function.
  for (auto& c : list) c.reference = references.at(c.name);
  return list;
}

// One test for each command, so that the commands are compared in parallel.
class Lists : public ::testing::TestWithParam<std::string> {};

std::vector<std::string> commandNames() {
  std::vector<std::string> names;
  for (const auto& c : commands()) names.push_back(c.name);
  return names;
}

// GoogleTest takes letters, digits and underscores in the names of parameterised tests and needs
// them to be distinct. "ad-formats list --type" becomes ad_formats_list___type, which stays apart
// from ad_formats_list; a new name must stay distinct after this change too.
INSTANTIATE_TEST_SUITE_P(EachCommand, Lists, ::testing::ValuesIn(commandNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// For each selection one fixture serves the replies in turn. Per reply and setting the plain form
// runs first, then the command, and exit code, output and error text are compared. The plain form
// is the measure, so a reply that both refuse in the same words passes.
TEST_P(Lists, ReadOnceAsDecodedWhole) {
  for (const auto& c : commands()) {
    if (c.name != GetParam()) continue;
    const auto bodies = replies(c);
    for (const auto& selected : c.selections) {
      CommandFixture f;
      f.selectWorkspace(selected);
      // The handler is set once and captures body by reference, so assigning body before a run
      // changes the reply that both forms get.
      std::string body;
      f.transport->on(c.method, c.path, [&](const testsupport::RecordedRequest&) { return Reply::Json(200, body); });
      // Kept before the loop overwrites it, so that the next replies run with the context's own
      // limit again.
      const std::size_t usual = f.ctx.listingHeld;
      for (const auto& b : bodies) {
        body = b;
        const std::string shown = body.size() < 100000 ? body : body.substr(0, 200) + "... (long)";
        // Holding one byte of output, every item after the first is read
        // again from the reply's text as it is printed (long replies do so
        // in the SDK's network listing test).
        std::vector<std::pair<bool, std::size_t>> runs = {{false, usual}, {true, usual}};
        if (body.size() < 100000) runs.insert(runs.end(), {{false, 1}, {true, 1}});
        for (auto [json, held] : runs) {
          f.ctx.listingHeld = held;
          SCOPED_TRACE(held);
          auto args = c.args;
          if (json) args.push_back("--json");
          auto old = f.withContext([&](Context& ctx) {
            // The plain form has no command line to read --json from, so the flag is set on the
            // context; the command gets it as an argument.
            ctx.json = json;
            return c.reference(ctx);
          });
          auto now = f.execute(args);
          EXPECT_EQ(now.code, old.code) << shown << (json ? " --json" : "") << "\n" << old.err << now.err;
          if (body.size() < 100000) {
            EXPECT_EQ(now.out, old.out) << shown << (json ? " --json" : "");
          } else {
            // A difference in long output is shown by its sizes, not whole.
            EXPECT_EQ(now.out.size(), old.out.size()) << shown << (json ? " --json" : "");
            EXPECT_TRUE(now.out == old.out) << shown << (json ? " --json" : "");
          }
          EXPECT_EQ(now.err, old.err) << shown << (json ? " --json" : "");
        }
      }
    }
  }
}

// A long listing is read once, front to back, by the one-pass reader: as
// many bytes as the reply holds, and nothing of it parsed as a Document
// beside (but the small values a record keeps free, read through one). A
// command that decoded its reply whole first, or read its items twice,
// shows here. The project lists read their replies whole on purpose: they
// print them whole.
TEST_P(Lists, LongRepliesAreReadOnce) {
  for (const auto& c : commands()) {
    // Names are matched by how they begin: "products list" starts with "prod" but not with
    // "project", so it is measured. For the three project lists the loop does nothing and the test
    // passes.
    if (c.name != GetParam() || c.name.starts_with("project")) continue;
    std::string items = "[";
    for (int i = 0; i < 3000; ++i) items += (i ? "," : "") + objectText(c.item);
    Fields env = c.envelope;
    for (auto& [k, v] : env) {
      if (v == "%") v = items + "]";
    }
    const std::string body = objectText(env);
    CommandFixture f;
    f.selectWorkspace(c.selections.back());
    f.transport->on(c.method, c.path, [&](const testsupport::RecordedRequest&) { return Reply::Json(200, body); });
    for (bool json : {false, true}) {
      auto args = c.args;
      if (json) args.push_back("--json");
      // The counts run on from one call to the next, so the work of one execution is the
      // difference between a reading just before it and one just after. Nothing else that reads
      // JSON may come between.
      const json::ReadCounts before = json::ReadSoFar();
      auto r = f.execute(args);
      const json::ReadCounts after = json::ReadSoFar();
      // A command that failed may have stopped part way, and its counts would say nothing, so the
      // test ends here.
      ASSERT_EQ(r.code, 0) << r.err;
      // The match is exact: a second pass over the items reads more than the body, and an early
      // stop reads less. For a body of 600000 bytes, read must grow by 600000 and parsed by fewer
      // than 300000.
      EXPECT_EQ(after.read - before.read, body.size()) << (json ? "--json" : "table");
      EXPECT_LT(after.parsed - before.parsed, body.size() / 2) << (json ? "--json" : "table");
    }
  }
}

}  // namespace
}  // namespace velmora::cmd
