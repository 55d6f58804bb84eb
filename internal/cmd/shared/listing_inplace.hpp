#pragma once
// Lists written from a reply read in place (sdk::Listing): each item is
// decoded in turn and written at once, as a JSON element or as a table row,
// so a listing of any length holds one item at a time. Tables take two
// walks over the items: the first measures the columns, the second writes;
// a ListingTable measures while the reply is checked, and it and a
// ListingJSON keep what they will write for the items then.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/cmd/context.hpp"
#include "internal/errs/errs.hpp"
#include "internal/render/output.hpp"
#include "internal/text/terminal.hpp"
#include "sdk/listing_inplace.hpp"

namespace velmora::cmd {

// The items as one JSON array into the writer of js, each item through
// encode(json::Writer&, const T&), which may also write nothing for it. A
// write error ends the walk and is returned. kept: the watch that read the
// listing and kept the text of its first items (sdk::ListingWatchBase),
// written as it is before the items it left.
template <class T, class Env, class Encode>
errs::Err writeListingItems(render::JSONStream& js, const sdk::Listing<Env>& listing, Encode&& encode,
                            NoItems none = NoItems::Empty, const sdk::ListingWatchBase* kept = nullptr) {
  json::Writer& w = js.writer();
  if (!listing.items && none == NoItems::Null) {
    w.null();
    return nullptr;
  }
  w.beginArray();
  auto each = [&](const T& item) {
    encode(w, item);
    return js.error();
  };
  auto err = kept ? kept->template eachPart<T>([&w](std::string_view text) { w.elements(text); }, each)
                  : listing.template each<T>(each);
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

namespace detail {

// Writes an item by its own record's encode.
template <class T>
struct EncodeItem {
  void operator()(json::Writer& out, const T& item) const { item.encode(out); }
};

// A cursor page's record, its items written by items(render::JSONStream&).
template <class Env, class Items, class More>
errs::Err writeCursorPage(Context& ctx, const sdk::Listing<Env>& page, Items&& items, More&& more) {
  render::JSONStream js(ctx.out);
  auto& w = js.writer();
  w.beginObject();
  json::Encode(w.key("cursor"), page.head.Cursor);
  w.key("items");
  if (auto err = items(js)) return err;
  more(w);
  w.endObject();
  return js.finish();
}

}  // namespace detail

// --json of a page that the service's record writes as {"cursor": ...,
// "items": [...]} (the items null when the reply had none), as that record
// writes it with its items streamed; more(json::Writer&) may add members.
template <class T, class Env, class More>
errs::Err printCursorPageJSON(Context& ctx, const sdk::Listing<Env>& page, More&& more) {
  return detail::writeCursorPage(
      ctx, page,
      [&](render::JSONStream& js) { return writeListingItems<T>(js, page, detail::EncodeItem<T>{}, NoItems::Null); },
      std::forward<More>(more));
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

// The rows row(item, write) gives for the items walk(each) hands to each
// (Listing::each, or a watch's eachPart), then the end of the table; the
// first write error ends the rows.
template <class T, class Row, class Walk>
errs::Err writeTableRows(Context& ctx, render::Table& table, Row& row, Walk&& walk) {
  auto write = [&](render::Table::Cells cells) { table.write(ctx.out, cells); };
  if (auto err = walk([&](const T& item) {
        if (!table.error()) row(item, write);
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
  auto measure = [&](render::Table::Cells cells) { table.measure(cells); };
  if (auto err = listing.template each<T>([&](const T& item) {
        row(item, measure);
        return errs::Err();
      })) {
    return err;
  }
  return detail::writeTableRows<T>(ctx, table, row, [&](auto&& each) { return listing.template each<T>(each); });
}

namespace detail {

// A row's cells as a ListingTable keeps them: the count, then for each
// cell its width and length as shown (text::AppendTerminalText) and the
// text shown. The widths go to measure (they are what it would find).
inline constexpr std::size_t kPackedCells = 16;  // at most, per row
inline void packCells(std::string& out, render::Table& table, const std::string_view* cells, std::size_t n) {
  auto put = [&out](std::size_t at, std::size_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    std::memcpy(out.data() + at, &u, sizeof u);
  };
  std::size_t widths[kPackedCells];
  const std::size_t head = out.size();
  out.resize(head + sizeof(std::uint32_t));
  put(head, n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = out.size();
    out.resize(at + 2 * sizeof(std::uint32_t));
    widths[i] = text::AppendTerminalText(out, cells[i]);
    put(at, widths[i]);
    put(at + sizeof(std::uint32_t), out.size() - at - 2 * sizeof(std::uint32_t));
  }
  table.measureShown(widths, n);
}

// Table::writeShown for each row packCells packed into rows; stops at a
// write error.
inline void writePackedRows(Context& ctx, render::Table& table, std::string_view rows,
                            std::vector<std::string_view>& shown, std::vector<std::size_t>& widths) {
  auto take = [&rows] {
    std::uint32_t v;
    std::memcpy(&v, rows.data(), sizeof v);
    rows.remove_prefix(sizeof v);
    return v;
  };
  while (!rows.empty() && !table.error()) {
    const std::uint32_t n = take();
    shown.resize(n);
    widths.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      widths[i] = take();
      const std::uint32_t len = take();
      shown[i] = rows.substr(0, len);
      rows.remove_prefix(len);
    }
    table.writeShown(ctx.out, shown.data(), widths.data(), n);
  }
}

}  // namespace detail

// printListingTable for a listing not read yet. Made before the listing is
// read (on the same thread), it measures the columns as the reply is
// checked and keeps the rows' cells (see sdk::ListingWatchBase), so that
// only the items whose cells it could not keep are decoded once more, to be
// written. row as for printListingTable. Made inactive (for output that is
// not a table), it costs the read nothing.
template <class T, class Row>
class ListingTable : sdk::ListingWatch<T> {
 public:
  ListingTable(bool active, std::vector<render::Column> cols, Row row)
      : sdk::ListingWatch<T>(active), cols_(std::move(cols)), row_(std::move(row)), table_(cols_) {}

  template <class Env>
  errs::Err print(Context& ctx, const sdk::Listing<Env>& listing) {
    if (!this->saw(listing)) return printListingTable<T>(ctx, listing, cols_, row_);
    std::vector<std::string_view> shown;
    std::vector<std::size_t> widths;
    return detail::writeTableRows<T>(ctx, table_, row_, [&](auto&& each) {
      return this->template eachPart<T>(
          [&](std::string_view rows) { detail::writePackedRows(ctx, table_, rows, shown, widths); }, each);
    });
  }

 private:
  void onStart() override { table_ = render::Table(cols_); }
  std::unique_ptr<sdk::ListingWatchBase> makePart() const override {
    return std::unique_ptr<sdk::ListingWatchBase>(new ListingTable(false, cols_, row_));
  }
  void onMerge() override {
    for (const auto& p : this->partWatches()) table_.measureFrom(static_cast<const ListingTable&>(*p).table_);
  }
  void onItem(const T& item) override {
    packed_.clear();
    bool fits = this->keeping();
    row_(item, [&](render::Table::Cells cells) {
      // Cells that cannot be kept are only measured, not copied.
      std::size_t size = sizeof(std::uint32_t);
      for (auto cell : cells) size += 2 * sizeof(std::uint32_t) + cell.size();
      fits = fits && cells.size() <= detail::kPackedCells && size <= this->room();
      if (fits) {
        detail::packCells(packed_, table_, cells.begin(), cells.size());
      } else {
        table_.measure(cells);
      }
    });
    if (fits) this->keep(packed_);
  }

  std::vector<render::Column> cols_;
  Row row_;
  render::Table table_;
  std::string packed_;
};

// The ListingTable of T items for ctx's output: active unless it is JSON.
template <class T, class Row>
ListingTable<T, std::decay_t<Row>> listingTable(const Context& ctx, std::vector<render::Column> cols, Row&& row) {
  return ListingTable<T, std::decay_t<Row>>(!ctx.json, std::move(cols), std::forward<Row>(row));
}

// printListingJSON (or printCursorPageJSON) for a listing not read yet:
// made before the listing is read (on the same thread), it writes each item
// as the reply is checked and keeps that text (see sdk::ListingWatchBase),
// so that only the items it could not keep are decoded once more. encode
// as for printListingJSON. Made inactive (for a table), it costs the read
// nothing.
template <class T, class Encode>
class ListingJSON : sdk::ListingWatch<T> {
 public:
  // page: the items are written inside a record (a cursor page).
  ListingJSON(bool active, Encode encode, bool page = false)
      : sdk::ListingWatch<T>(active), encode_(std::move(encode)), page_(page) {}

  // As printListingJSON.
  template <class Env>
  errs::Err print(Context& ctx, const sdk::Listing<Env>& listing, NoItems none = NoItems::Empty) {
    render::JSONStream js(ctx.out);
    if (auto err = writeItems(js, listing, none)) return err;
    return js.finish();
  }

  // As printCursorPageJSON, for a watch made for a page.
  template <class Env, class More>
  errs::Err printPage(Context& ctx, const sdk::Listing<Env>& page, More&& more) {
    return detail::writeCursorPage(
        ctx, page, [&](render::JSONStream& js) { return writeItems(js, page, NoItems::Null); },
        std::forward<More>(more));
  }
  template <class Env>
  errs::Err printPage(Context& ctx, const sdk::Listing<Env>& page) {
    return printPage(ctx, page, [](json::Writer&) {});
  }

  // As writeListingItems, at the depth the watch was made for.
  template <class Env>
  errs::Err writeItems(render::JSONStream& js, const sdk::Listing<Env>& listing, NoItems none = NoItems::Empty) {
    return writeListingItems<T>(js, listing, encode_, none, this->saw(listing) ? this : nullptr);
  }

 private:
  std::unique_ptr<sdk::ListingWatchBase> makePart() const override {
    auto* part = new ListingJSON(false, encode_, page_);
    part->part_ = true;
    return std::unique_ptr<sdk::ListingWatchBase>(part);
  }
  void onStart() override {
    // As deep as the items will be written: each item's text then comes
    // with its separator and indentation.
    scratch_ = json::Writer(json::Terminal());
    if (page_) scratch_.beginObject().key("items");
    scratch_.beginArray();
    // A part's items may follow others: each gets its separator, and the
    // writing leaves it out where nothing came before (Writer::elements).
    if (part_) scratch_.null();
    scratch_.dropText();
    // A long item's text goes out in pieces, gathered only while it can
    // still be kept: an item that cannot be is never held whole.
    scratch_.passPiecesTo([this](std::string_view piece) {
      if (!tooLong_ && long_.size() + piece.size() <= this->room()) {
        long_.append(piece);
      } else {
        tooLong_ = true;
      }
    });
  }
  // An item's text is about as long as what is written for it: one longer
  // than the room left is only checked, not written twice to find out; and
  // once the keeping ends, so is every item after it.
  bool wantsItem() override { return this->keeping() && this->itemSize() <= this->room(); }
  void onItem(const T& item) override {
    long_.clear();
    tooLong_ = false;
    encode_(scratch_, item);
    // An item that does not encode is left to the second walk, which
    // meets the same error where the writing would.
    if (scratch_.ok() && !tooLong_) {
      if (long_.empty()) {
        this->keep(scratch_.str());
      } else {
        long_ += scratch_.str();
        this->keep(long_);
      }
    }
    scratch_.dropText();
  }

  Encode encode_;
  bool page_;
  bool part_ = false;  // sees a part of a split listing
  json::Writer scratch_;
  std::string long_;  // pieces of the current item's text
  bool tooLong_ = false;
};

// The ListingJSON of T items for ctx's output: active when it is JSON.
template <class T, class Encode>
ListingJSON<T, std::decay_t<Encode>> listingJSON(const Context& ctx, Encode&& encode) {
  return ListingJSON<T, std::decay_t<Encode>>(ctx.json, std::forward<Encode>(encode));
}

// The ListingJSON of T items written inside a record (printPage,
// writeItems).
template <class T, class Encode>
ListingJSON<T, std::decay_t<Encode>> pageJSON(const Context& ctx, Encode&& encode) {
  return ListingJSON<T, std::decay_t<Encode>>(ctx.json, std::forward<Encode>(encode), true);
}

// pageJSON of a cursor page, each item written by its own record.
template <class T>
ListingJSON<T, detail::EncodeItem<T>> cursorPageJSON(const Context& ctx) {
  return pageJSON<T>(ctx, detail::EncodeItem<T>{});
}

}  // namespace velmora::cmd
