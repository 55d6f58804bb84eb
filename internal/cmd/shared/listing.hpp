#pragma once
// Lists written from a reply read in place (sdk::Listing): each item is
// decoded in turn and written at once, as a JSON element or as a table row,
// so a listing of any length holds one item at a time. Tables take two
// walks over the items: the first measures the columns, the second writes;
// a ListingTable measures while the reply is checked.
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/cmd/context.hpp"
#include "internal/errs/errs.hpp"
#include "internal/render/output.hpp"
#include "sdk/listing.hpp"

namespace velmora::cmd {

// What a listing without an item array (null, absent, or no reply body at
// all) shows: an empty array, or null as the service's record writes it.
enum class NoItems { Empty, Null };

// The items as one JSON array into the writer of js, each item through
// encode(json::Writer&, const T&), which may also write nothing for it. A
// write error ends the walk and is returned.
template <class T, class Env, class Encode>
errs::Err writeListingItems(render::JSONStream& js, const sdk::Listing<Env>& listing, Encode&& encode,
                            NoItems none = NoItems::Empty) {
  json::Writer& w = js.writer();
  if (!listing.items && none == NoItems::Null) {
    w.null();
    return nullptr;
  }
  w.beginArray();
  auto err = listing.template each<T>([&](const T& item) {
    encode(w, item);
    return js.error();
  });
  w.endArray();
  return err;
}

// --json of a listing that is printed as one array.
template <class T, class Env, class Encode>
errs::Err printListingJSON(Context& ctx, const sdk::Listing<Env>& listing, Encode&& encode,
                           NoItems none = NoItems::Empty) {
  render::JSONStream js(ctx.out);
  if (auto err = writeListingItems<T>(js, listing, std::forward<Encode>(encode), none)) return err;
  return js.finish();
}

// --json of a page that the service's record writes as {"cursor": ...,
// "items": [...]} (the items null when the reply had none), as that record
// writes it with its items streamed; more(json::Writer&) may add members.
template <class T, class Env, class More>
errs::Err printCursorPageJSON(Context& ctx, const sdk::Listing<Env>& page, More&& more) {
  render::JSONStream js(ctx.out);
  auto& w = js.writer();
  w.beginObject();
  json::Encode(w.key("cursor"), page.head.Cursor);
  w.key("items");
  auto each = [](json::Writer& out, const T& item) { item.encode(out); };
  if (auto err = writeListingItems<T>(js, page, each, NoItems::Null)) return err;
  more(w);
  w.endObject();
  return js.finish();
}
template <class T, class Env>
errs::Err printCursorPageJSON(Context& ctx, const sdk::Listing<Env>& page) {
  return printCursorPageJSON<T>(ctx, page, [](json::Writer&) {});
}

// Whether pred(const T&) holds for some item; the walk ends at the first.
template <class T, class Env, class Pred>
errs::Result<bool> anyListingItem(const sdk::Listing<Env>& listing, Pred&& pred) {
  bool found = false;
  static const errs::Err stop = errs::Plain("found");
  auto err = listing.template each<T>([&](const T& item) {
    found = pred(item);
    return found ? stop : nullptr;
  });
  if (err && err != stop) return errs::Fail(err);
  return found;
}

namespace detail {

template <class T, class Env, class Row>
errs::Err measureListingTable(render::Table& table, const sdk::Listing<Env>& listing, Row& row) {
  auto measure = [&](render::Table::Cells cells) { table.measure(cells); };
  return listing.template each<T>([&](const T& item) {
    row(item, measure);
    return errs::Err();
  });
}

template <class T, class Env, class Row>
errs::Err writeListingTable(Context& ctx, render::Table& table, const sdk::Listing<Env>& listing, Row& row) {
  auto write = [&](render::Table::Cells cells) { table.write(ctx.out, cells); };
  if (auto err = listing.template each<T>([&](const T& item) {
        row(item, write);
        return table.error();
      })) {
    return err;
  }
  return table.finish(ctx.out);
}

}  // namespace detail

// The table of a listing. row(const T&, emit) calls emit(cells) for an item
// that has a row (not at all to leave it out), with cells that need to live
// only for that call; it is called twice for every item, the same way.
template <class T, class Env, class Row>
errs::Err printListingTable(Context& ctx, const sdk::Listing<Env>& listing, const std::vector<render::Column>& cols,
                            Row&& row) {
  render::Table table(cols);
  if (auto err = detail::measureListingTable<T>(table, listing, row)) return err;
  return detail::writeListingTable<T>(ctx, table, listing, row);
}

// printListingTable for a listing not read yet. Made before the listing is
// read (on the same thread), it measures the columns as the reply is
// checked, so that the items are walked only once more, to be written.
// row as for printListingTable. Made inactive (for output that is not a
// table), it costs the read nothing.
template <class T, class Row>
class ListingTable : sdk::ListingWatch<T> {
 public:
  ListingTable(bool active, std::vector<render::Column> cols, Row row)
      : sdk::ListingWatch<T>(active), cols_(std::move(cols)), row_(std::move(row)), table_(cols_) {}

  template <class Env>
  errs::Err print(Context& ctx, const sdk::Listing<Env>& listing) {
    if (!this->saw(listing)) {
      table_ = render::Table(cols_);
      if (auto err = detail::measureListingTable<T>(table_, listing, row_)) return err;
    }
    return detail::writeListingTable<T>(ctx, table_, listing, row_);
  }

 private:
  void onStart() override { table_ = render::Table(cols_); }
  void onItem(const T& item) override {
    row_(item, [&](render::Table::Cells cells) { table_.measure(cells); });
  }

  std::vector<render::Column> cols_;
  Row row_;
  render::Table table_;
};

// The ListingTable of T items for ctx's output: active unless it is JSON.
template <class T, class Row>
ListingTable<T, std::decay_t<Row>> listingTable(const Context& ctx, std::vector<render::Column> cols, Row&& row) {
  return ListingTable<T, std::decay_t<Row>>(!ctx.json, std::move(cols), std::forward<Row>(row));
}

}  // namespace velmora::cmd
