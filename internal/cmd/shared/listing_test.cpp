/*
 * Drives printListing with made-up fetches and compares exit code, output and error text for
 * tables and JSON. handing stands in for the fetch: it pushes pets into the sink and then returns
 * a reply or an error, while petView says how a pet becomes a row or a JSON object. Each run goes
 * through withContext of a CommandFixture, and ctx.json has to be set before printListing is
 * called. The last test brings its own views, whose columns depend on the rows that came in.
 */
#include "internal/cmd/shared/listing.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/cmd/testing/fixture.hpp"

namespace velmora::cmd {
namespace {

using testing::CommandFixture;

struct Pet {
  std::string name;
  std::string kind;
};

struct Page {
  std::string cursor;
};

// A fetch that hands the given item lists to the sink, as one reply that
// holds its item list that many times (the last counts), or fails.
auto handing(std::vector<std::vector<Pet>> lists, errs::Err fail = nullptr) {
  // Captured by value, since the returned fetch runs after handing and its parameters are gone.
  return [lists, fail](sdk::ItemSink<Pet>& items) -> errs::Result<sdk::ListReply<Page>> {
    for (std::size_t i = 0; i < lists.size(); ++i) {
      // False for the first list and true for each later one: two lists give start(false), items,
      // start(true), items.
      items.start(i > 0);
      for (const auto& p : lists[i]) items.item(p);
    }
    // Fails only after the items went to the sink, so there is already something that must not be
    // printed.
    if (fail) return errs::Fail(fail);
    // No lists at all means no start call and a false flag; one empty list means a start call and
    // a true flag.
    return sdk::ListReply<Page>{Page{"c1"}, !lists.empty()};
  };
}

ListView<Pet, Page> petView() {
  return {
      .columns = {{"Name"}, {"Kind"}},
      .row =
          [](const Pet& p, const Emit& row) {
            // Both callbacks leave out the same pets, so the table and the JSON array list the
            // same ones.
            if (p.kind != "ghost") row({p.name, p.kind});
          },
      .item =
          [](json::Writer& w, const Pet& p) {
            if (p.kind != "ghost") w.beginObject().key("name").string(p.name).endObject();
          },
  };
}

TEST(PrintListing, TablesAndJSONOfTheLastItemListOnly) {
  const Pet rex{"Rex", "dog"}, tom{"Tom", "cat"}, boo{"Boo", "ghost"};
  // Thirty characters against the four of "Name": a width kept from the dropped list would show as
  // extra padding.
  const Pet longName{std::string(30, 'x'), "dog"};
  struct Case {
    std::string name;
    std::vector<std::vector<Pet>> lists;
    std::string table, json;
  };
  const std::vector<Case> cases = {
      {"rows, one left out", {{rex, boo, tom}}, "NAME  KIND\nRex   dog\nTom   cat\n",
       "[\n  {\n    \"name\": \"Rex\"\n  },\n  {\n    \"name\": \"Tom\"\n  }\n]\n"},
      {"no items", {{}}, "NAME  KIND\n", "[]\n"},
      {"only left-out items", {{boo}}, "NAME  KIND\n", "[]\n"},
      // A dropped list leaves nothing behind, not even its widths; the one
      // after it starts the array afresh.
      {"a second list", {{longName, rex}, {tom}}, "NAME  KIND\nTom   cat\n",
       "[\n  {\n    \"name\": \"Tom\"\n  }\n]\n"},
      {"a second, empty list", {{rex}, {}}, "NAME  KIND\n", "[]\n"},
      {"a left-out item first", {{boo, rex}}, "NAME  KIND\nRex   dog\n", "[\n  {\n    \"name\": \"Rex\"\n  }\n]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommandFixture f;
    const auto view = petView();
    // Both forms share one fixture, and the exact comparison would catch text left over from the
    // run before.
    for (bool json : {false, true}) {
      auto r = f.withContext([&](Context& ctx) {
        ctx.json = json;
        return printListing(ctx, view, handing(c.lists));
      });
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.out, json ? c.json : c.table);
    }
  }
}

TEST(PrintListing, WhatStandsForNoItemListAndTheRecordAroundIt) {
  CommandFixture f;
  auto view = petView();
  const auto run = [&](const ListView<Pet, Page>& v, std::vector<std::vector<Pet>> lists) {
    return f.withContext([&](Context& ctx) {
      ctx.json = true;
      return printListing(ctx, v, handing(lists));
    });
  };
  // With no list handed over, the view's default stands for it as an empty array.
  EXPECT_EQ(run(view, {}).out, "[]\n");
  view.none = NoItems::Null;
  EXPECT_EQ(run(view, {}).out, "null\n");
  // Still "[]" with NoItems::Null set, because an empty list did arrive.
  EXPECT_EQ(run(view, {{}}).out, "[]\n");
  // The cursor comes from the finished reply yet is printed ahead of the items, so this can run
  // only after the fetch. Calling items() writes the array as the value of the key just written.
  view.page = [](json::Writer& w, const sdk::ListReply<Page>& reply, const std::function<void()>& items) {
    w.beginObject().key("cursor").string(reply.rest.cursor).key("items");
    if (reply.items) {
      items();
    } else {
      w.null();
    }
    w.endObject();
  };
  EXPECT_EQ(run(view, {{{"Rex", "dog"}}}).out,
            "{\n  \"cursor\": \"c1\",\n  \"items\": [\n    {\n      \"name\": \"Rex\"\n    }\n  ]\n}\n");
  EXPECT_EQ(run(view, {}).out, "{\n  \"cursor\": \"c1\",\n  \"items\": null\n}\n");
}

TEST(PrintListing, NothingIsPrintedUnlessEverythingWorked) {
  CommandFixture f;
  auto view = petView();
  for (bool json : {false, true}) {
    auto r = f.withContext([&](Context& ctx) {
      ctx.json = json;
      // Rex reaches the sink before the error, so empty output shows that rows are held back until
      // the fetch has succeeded.
      return printListing(ctx, view, handing({{{"Rex", "dog"}}}, errs::New(errs::KindAPI, "broken reply")));
    });
    EXPECT_NE(r.code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("broken reply"), std::string::npos) << r.err;
  }
  // An item that does not encode: nothing, and its error.
  view.item = [](json::Writer& w, const Pet&) { w.float64(std::numeric_limits<double>::quiet_NaN()); };
  // The fetch succeeds this time; the failure comes from the writer, as JSON has no number for
  // NaN.
  auto r = f.withContext([&](Context& ctx) {
    ctx.json = true;
    return printListing(ctx, view, handing({{{"Rex", "dog"}}}));
  });
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(r.out, "");
  // A sink that had enough, and a reply that kept no text for the items
  // after: an error, not a listing short of them.
  view = petView();
  // Set on the fixture's context, so it applies to both runs below; at 1, two short pets are
  // enough to reach the case.
  f.ctx.listingHeld = 1;
  for (bool json : {false, true}) {
    auto lost = f.withContext([&](Context& ctx) {
      ctx.json = json;
      return printListing(ctx, view, [](sdk::ItemSink<Pet>& items) -> errs::Result<sdk::ListReply<Page>> {
        items.start(false);
        for (const Pet& p : {Pet{"Rex", "dog"}, Pet{"Tom", "cat"}}) {
          // Tom is handed over although enough() was already asked after Rex, like a fetch that
          // reads on regardless.
          items.item(p);
          (void)items.enough();
        }
        // The reply itself reports success, so the error expected below comes from printListing.
        return sdk::ListReply<Page>{Page{}, true};
      });
    });
    EXPECT_NE(lost.code, 0);
    EXPECT_EQ(lost.out, "");
    EXPECT_NE(lost.err.find("later items were not kept"), std::string::npos) << lost.err;
  }
}

TEST(PrintListing, ColumnsDecidedOnceEveryRowIsIn) {
  CommandFixture f;
  // A column only some replies need comes last and shows when one did.
  bool needed = false;
  ListView<Pet, Page> view{
      .columns = {{"Name"}, {"Ghostly"}},
      .row =
          [&](const Pet& p, const Emit& row) {
            // Stays true once a ghost was seen, whatever rows follow.
            needed = needed || p.kind == "ghost";
            // Both cells are given each time, since a later row may still call for the second
            // column. Rex comes before Boo and so needs his dash ready.
            row({p.name, p.kind == "ghost" ? "yes" : render::kDash});
          },
      .shownColumns = [&] { return needed ? std::size_t{2} : std::size_t{1}; },
  };
  const auto table = [&](std::vector<Pet> pets) {
    // The view refers to this one flag across calls; without the reset, a ghost in one table would
    // show the column in the next.
    needed = false;
    return f.withContext([&](Context& ctx) { return printListing(ctx, view, handing({pets})); }).out;
  };
  EXPECT_EQ(table({{"Rex", "dog"}}), "NAME\nRex\n");
  EXPECT_EQ(table({{"Rex", "dog"}, {"Boo", "ghost"}}), "NAME  GHOSTLY\nRex   \xe2\x80\x94\nBoo   yes\n");

  // Rows of no fixed shape: the columns are the headers their cells name,
  // in byte order; cells made safe for the terminal.
  ListView<json::Value, Page> keyed{
      .keyedRow =
          [](const json::Value& v, const EmitKeyed& cell) {
            for (const auto& m : v.members()) cell(m.key, m.value.str());
          },
      .keyedHeader = "Items",
  };
  const auto keyedTable = [&](std::vector<json::Value> items) {
    return f
        .withContext([&](Context& ctx) {
          return printListing(ctx, keyed, [&](sdk::ItemSink<json::Value>& sink) -> errs::Result<sdk::ListReply<Page>> {
            sink.start(false);
            for (const auto& v : items) sink.item(v);
            return sdk::ListReply<Page>{};
          });
        })
        .out;
  };
  // Columns A and B take one character and two spaces each, so a row without them starts with six
  // spaces before C. The escape character comes out as the four visible characters \x1b, and the
  // empty array still gets its blank row.
  EXPECT_EQ(keyedTable({testing::JSONOf(R"({"b":"2","a":"1"})"), testing::JSONOf(R"({"c":"3\u001b"})"),
                        testing::JSONOf("[]")}),
            "A  B  C\n1  2  \n      3\\x1b\n      \n");
  // No cell names a header here, so keyedHeader is the only one, and both items keep an empty
  // line.
  EXPECT_EQ(keyedTable({testing::JSONOf("[]"), testing::JSONOf("1")}), "ITEMS\n\n\n");
}

}  // namespace
}  // namespace velmora::cmd
