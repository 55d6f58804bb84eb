#include "internal/cmd/shared/listing.hpp"

#include <gtest/gtest.h>

#include <string>

#include "internal/cmd/testing/fixture.hpp"
#include "sdk/api/generated/models.hpp"
#include "tests/support/listing_split.hpp"

namespace velmora::cmd {
namespace {

using sdk::api::Transaction;
using sdk::api::TransactionsResponse;
using testing::CommandFixture;

constexpr int kItems = 3000;

std::string reply() {
  std::string body = R"({"cursor":"c","items":[)";
  for (int i = 0; i < kItems; ++i) {
    if (i) body += ',';
    body += R"({"credits":)" + std::to_string(i) + R"(,"display_name":")" + std::string(300, 'x') + R"("})";
  }
  return body + "]}";
}

// The listing of reply(), read while a watch (if any) lives.
sdk::Listing<TransactionsResponse> read() {
  sdk::Listing<TransactionsResponse> listing;
  http::Response resp;
  resp.status = 200;
  resp.body = reply();
  EXPECT_EQ(sdk::ReadListing(std::move(resp), listing), nullptr);
  return listing;
}

// Short output for most items, so there is room over their text; one item
// longer than a piece of output, which still fits; one longer than all the
// room, where the keeping stops.
std::string filler(const Transaction& t) {
  const int i = static_cast<int>(t.Credits);
  return std::string(i == 2000 ? 200000 : i == 2500 ? 3000000 : 1, i == 2000 ? '<' : 'a');
}

// Whether the items are kept whole, kept from pieces or left to a second
// walk, a kept listing writes the bytes of one written item by item.
TEST(ListingOutput, KeptOrNotTheSameBytes) {
  auto encode = [](json::Writer& w, const Transaction& t) {
    w.beginObject();
    w.key("n").float64(t.Credits);
    w.key("s").string(filler(t));
    w.endObject();
  };
  auto row = [](const Transaction& t, auto&& emit) {
    const std::string n = std::to_string(static_cast<int>(t.Credits)), s = filler(t);
    emit({n, s});
  };
  const std::vector<render::Column> cols{{"N"}, {"S"}};
  for (bool asJSON : {true, false}) {
    SCOPED_TRACE(asJSON ? "json" : "table");
    CommandFixture f;
    auto plain = f.withContext([&](Context& ctx) {
      ctx.json = asJSON;
      auto listing = read();
      return asJSON ? printListingJSON<Transaction>(ctx, listing, encode)
                    : printListingTable<Transaction>(ctx, listing, cols, row);
    });
    ASSERT_EQ(plain.code, 0) << plain.err;
    // Read whole, and in three parts: the third starts with the long item,
    // too long for its own room, and keeps nothing.
    for (std::size_t parts : {1, 3}) {
      SCOPED_TRACE(parts);
      testsupport::SplitListings split(parts);
      std::size_t kept = 0;
      auto watched = f.withContext([&](Context& ctx) {
        ctx.json = asJSON;
        auto json = listingJSON<Transaction>(ctx, encode);
        auto table = listingTable<Transaction>(ctx, cols, row);
        auto listing = read();
        kept = listing.kept;
        return asJSON ? json.print(ctx, listing) : table.print(ctx, listing);
      });
      ASSERT_EQ(watched.code, 0) << watched.err;
      EXPECT_EQ(kept, parts == 1 ? 2500u : 2000u);
      EXPECT_EQ(watched.out.size(), plain.out.size());
      EXPECT_TRUE(watched.out == plain.out);
    }
  }
}

}  // namespace
}  // namespace velmora::cmd
