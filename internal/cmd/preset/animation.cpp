// Animation actions: the service pages through its whole catalogue; the
// filters, the search and the paging of the listing are done here.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <ostream>
#include <set>

#include "internal/cmd/preset/preset.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/cmd/shared/decode.hpp"
#include "internal/cmd/shared/listing.hpp"
#include "internal/cmd/shared/paging.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

namespace {

// One page of the catalogue. Cursor stays optional because followCursors takes it as it is to
// decide whether to go on.
struct AnimationActionAPIPage {
  std::vector<AnimationAction> Items;
  std::optional<std::string> Cursor;

  errs::Err decode(json::DecodeContext& c, const json::Value& v) {
    if (auto e = checkRecord(c, v)) return e;
    if (auto e = decodeKey(c, v, "items", Items)) return e;
    return decodeKey(c, v, "cursor", Cursor);
  }
};

// Collects the pages into one vector. An error on a later page drops the actions gathered so far,
// so callers never see part of a catalogue.
errs::Result<std::vector<AnimationAction>> fetchAllAnimationActions(Context& ctx, const service::Client& gw) {
  std::vector<AnimationAction> all;
  all.reserve(700);
  auto err = followCursors("Animation actions API",
                           [&](const std::optional<std::string>& cursor) -> errs::Result<std::optional<std::string>> {
                             // Made anew for each request, so that neither items nor cursor of the
                             // previous page can linger.
                             AnimationActionAPIPage page;
                             service::Call call{.Path = "/developer/v2alpha/animation-actions",
                                                .Out = service::Into(page)};
                             call.Query.Set("limit", "200");
                             // The first call has no cursor and sends none; later calls send back
                             // the one the previous page returned.
                             if (cursor) call.Query.Set("cursor", *cursor);
                             if (auto e = gw.Do(ctx.http, call)) return errs::Fail(e);
                             for (auto& a : page.Items) all.push_back(std::move(a));
                             return page.Cursor;
                           });
  if (err) return errs::Fail(err);
  return all;
}

// Takes the field as a member pointer, so groups and categories share this code. Values are
// trimmed, blanks dropped, and the set sorts and removes duplicates: " Dance" and "Dance" become
// one entry, "dance" stays another.
std::vector<std::string> uniqueAnimationActionValues(const std::vector<AnimationAction>& all,
                                                     std::string AnimationAction::*member) {
  std::set<std::string> values;
  for (const auto& a : all) {
    std::string v = text::TrimSpace(a.*member);
    if (!v.empty()) values.insert(std::move(v));
  }
  return {values.begin(), values.end()};
}

}  // namespace

errs::Err AnimationAction::decode(json::DecodeContext& c, const json::Value& v) {
  if (auto e = checkRecord(c, v)) return e;
  // The braced list is built before the loop starts, so all five fields are decoded even if an
  // early one fails. The first error in the order written is the one returned.
  for (auto e : {decodeKey(c, v, "id", ID), decodeKey(c, v, "name", Name), decodeKey(c, v, "group", Group),
                 decodeKey(c, v, "category", Category), decodeKey(c, v, "preview_url", PreviewURL)}) {
    if (e) return e;
  }
  return nullptr;
}

void AnimationAction::encode(json::Writer& w) const {
  w.beginObject();
  w.key("id").int64(ID);
  w.key("name").string(Name);
  w.key("group").string(Group);
  w.key("category").string(Category);
  w.key("preview_url").string(PreviewURL);
  w.endObject();
}

// Turns the --after text into an offset into the filtered matches. Blank text means the start. A
// padded number such as " 5" is refused, because the digits are read from the untrimmed text.
errs::Result<std::int64_t> parseAnimationActionsOffset(std::string_view after) {
  auto bad = [] {
    return errs::Fail(errs::New(errs::KindUserInput, "--after must be a non-negative pagination token"));
  };
  if (text::TrimSpaceView(after).empty()) return 0;
  std::string_view digits = after;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // A sign with nothing behind it is no number.
  if (digits.empty()) return bad();
  std::int64_t n = 0;
  for (char ch : digits) {
    // The cast is needed because isdigit is undefined for negative char values, which bytes of
    // non-ASCII text can be.
    if (!std::isdigit(static_cast<unsigned char>(ch))) return bad();
    const int d = ch - '0';
    // Beyond the 64-bit range the token is no number at all.
    if (n > (INT64_MAX - d) / 10) return bad();
    n = n * 10 + d;
  }
  // "-0" is accepted as 0, while "-5" fails.
  if (negative && n != 0) return bad();
  return n;
}

AnimationActionList buildAnimationActionList(const std::vector<AnimationAction>& all, const AnimationActionQuery& q) {
  AnimationActionList out;
  // Taken from the whole catalogue before filtering, so the choices stay complete even when
  // nothing matches.
  out.Groups = uniqueAnimationActionValues(all, &AnimationAction::Group);
  out.Categories = uniqueAnimationActionValues(all, &AnimationAction::Category);

  const std::string group = normalizeAnimationActionText(q.Group);
  const std::string category = normalizeAnimationActionText(q.Category);
  const std::string query = normalizeAnimationActionText(q.Query);
  // Ids are compared with the query as typed, only trimmed, not with its normalized form.
  const std::string queryID = text::TrimSpace(q.Query);
  // The pointers refer into all, which must stay unchanged until the page has been copied out.
  std::vector<const AnimationAction*> matches;
  for (const auto& a : all) {
    if (!group.empty() && normalizeAnimationActionText(a.Group) != group) continue;
    const std::string cat = normalizeAnimationActionText(a.Category);
    if (!category.empty() && cat != category) continue;
    // Name and category match on a part, the id only as a whole: the query 12 finds id 12 but not
    // id 123, unless the name or category contains it.
    if (!query.empty() && normalizeAnimationActionText(a.Name).find(query) == std::string::npos &&
        cat.find(query) == std::string::npos && std::to_string(a.ID) != queryID) {
      continue;
    }
    matches.push_back(&a);
  }
  out.TotalMatched = static_cast<std::int64_t>(matches.size());
  // An offset past the end is cut to the total and gives an empty page, not an error. With 100
  // matches, offset 40 and limit 20 give positions 40 to 59 and the token "60"; offset 95 gives
  // five items and no token.
  const std::int64_t start = std::min(q.Offset, out.TotalMatched);
  const std::int64_t end = std::min(start + q.Limit, out.TotalMatched);
  for (std::int64_t i = start; i < end; ++i) out.Items.push_back(*matches[static_cast<std::size_t>(i)]);
  out.HasMore = end < out.TotalMatched;
  if (out.HasMore) out.NextPageToken = std::to_string(end);
  return out;
}

errs::Err runAnimationActionPresetList(Context& ctx, const PresetListOptions& opts) {
  auto gw = loadWorkspaceGateway(ctx);
  if (!gw) return gw.error();
  // Limit and token are checked before the listing starts, so bad values cost no catalogue fetch.
  // The upper bound also keeps the sum of start and limit small.
  if (opts.Limit < 1 || opts.Limit > 100) {
    return errs::New(errs::KindUserInput, "--limit must be between 1 and 100");
  }
  auto offset = parseAnimationActionsOffset(opts.After);
  if (!offset) return offset.error();
  using Reply = sdk::ListReply<AnimationActionList>;
  const ListView<AnimationAction, AnimationActionList> view{
      .columns = {{"ID"}, {"Name"}, {"Group"}, {"Category"}, {"Preview"}},
      .row =
          [](const AnimationAction& a, const Emit& row) {
            row({std::to_string(a.ID), a.Name, a.Group, a.Category, a.PreviewURL});
          },
      .item = [](json::Writer& w, const AnimationAction& a) { a.encode(w); },
      // An empty page shows its items as null.
      .page =
          [](json::Writer& w, const Reply& reply, const std::function<void()>& items) {
            const AnimationActionList& list = reply.rest;
            w.beginObject();
            w.key("items");
            itemsOrNull(w, reply.items, items);
            w.key("total_matched").int64(list.TotalMatched);
            w.key("has_more").boolean(list.HasMore);
            // The key is left out on the last page, so readers should go by has_more.
            if (!list.NextPageToken.empty()) w.key("next_page_token").string(list.NextPageToken);
            w.key("groups");
            json::Encode(w, list.Groups);
            w.key("categories");
            json::Encode(w, list.Categories);
            w.endObject();
          },
      .after =
          [](Context& c, const Reply& reply) {
            // The hint repeats only the token; filters given on the first call have to be given
            // again, since the offset counts filtered matches.
            if (!reply.rest.HasMore) return;
            c.out << "\nMore actions available. Next page: velmora preset list animation-action --after "
                  << reply.rest.NextPageToken << "\n";
          },
  };
  return printListing(ctx, view, [&](auto& items) -> errs::Result<Reply> {
    auto all = fetchAllAnimationActions(ctx, gw->client);
    if (!all) return errs::Fail(all.error());
    auto list = buildAnimationActionList(*all, {.Query = opts.Query,
                                                .Group = opts.Group,
                                                .Category = opts.Category,
                                                .Limit = opts.Limit,
                                                .Offset = *offset});
    items.start(false);
    for (const auto& a : list.Items) items.item(a);
    // False for an empty page, which makes the page writer show null. It has to be read before the
    // items are cleared.
    Reply out{.items = !list.Items.empty()};
    // The rows have already been handed on; the reply needs only the totals, the token and the
    // value lists.
    list.Items.clear();
    out.rest = std::move(list);
    return out;
  });
}

}  // namespace velmora::cmd
