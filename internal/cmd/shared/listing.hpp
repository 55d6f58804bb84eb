#pragma once
// The one routine that prints a list command's output. A command declares
// how an item shows (its table row, its JSON) and how its reply is fetched
// (an SDK call that hands the items to a sink); printListing fetches the
// reply, reading it once, and prints the table or the JSON once the whole
// reply has decoded: a reply that fails prints nothing but the error.
//
// What is shown of each item is made as the item is read, and held until
// then: a table row's cells as they will be shown, or the item's JSON as it
// will be written, in blocks that never move. The items themselves are not
// kept, and the reply's text goes back to the system as it is read. What is
// held is bounded (Context::listingHeld): past it, the reply's text is kept
// instead, and the items after are read again from it as they are printed
// (a reply of many tiny items shows far longer than it is).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/cmd/context.hpp"
#include "internal/errs/errs.hpp"
#include "internal/mem/huge_pages.hpp"
#include "internal/render/output.hpp"
#include "internal/text/terminal.hpp"
#include "sdk/listing.hpp"

namespace velmora::cmd {

// What --json shows for an item list the reply did not hold (null, absent,
// or no reply body at all): an empty array, or null as the service's
// record writes it.
enum class NoItems { Empty, Null };

// Where a row function puts the cells of an item's row; they need to live
// only for the call. A row function that does not call it leaves the item
// out of the table.
using Emit = std::function<void(render::Table::Cells)>;
// Where a keyed row function puts each cell of an item's row with the
// header of its column.
using EmitKeyed = std::function<void(std::string_view header, std::string_view cell)>;

// How a list command shows a reply of Env whose items are T.
template <class T, class Env>
struct ListView {
  // The table: its columns and each item's row; or, for items of no fixed
  // shape, keyedRow gives each item's cells by column (every item has a
  // row) and the columns are the headers given, in byte order (one named
  // keyedHeader when none is).
  std::vector<render::Column> columns;
  std::function<void(const T&, const Emit&)> row;
  std::function<void(const T&, const EmitKeyed&)> keyedRow;
  std::string keyedHeader;
  // How many of the columns are shown, decided once every item is in (a
  // column only some replies need comes last); all when not set.
  std::function<std::size_t()> shownColumns;
  // --json: an item, written by item (writing nothing leaves it out).
  std::function<void(json::Writer&, const T&)> item;
  // --json: the record around the items, written by page(w, reply, items),
  // which calls items() where the item array goes. None: the array alone,
  // or when the reply held no item list, what none says.
  std::function<void(json::Writer&, const sdk::ListReply<Env>&, const std::function<void()>& items)> page;
  NoItems none = NoItems::Empty;
  // After the table: a hint to the next page, say.
  std::function<void(Context&, const sdk::ListReply<Env>&)> after;
};

// For a page record: the item array where the reply held an item list,
// else null.
inline void itemsOrNull(json::Writer& w, bool held, const std::function<void()>& items) {
  if (held) {
    items();
  } else {
    w.null();
  }
}

// How a list command fetches its reply: an SDK call that reads it, handing
// each item to the sink.
template <class T, class Env>
using Fetch = std::function<errs::Result<sdk::ListReply<Env>>(sdk::ItemSink<T>&)>;

namespace detail {

// Bytes held in blocks that are filled in turn and never move: a long
// output is never copied to grow. Blocks are huge pages where the system
// has them, so holding a long output costs a few page faults, not one for
// every few kilobytes.
class HeldBlocks {
 public:
  static constexpr std::size_t kBlock = mem::kHugePage;
  void append(std::string_view s) {
    if (blocks_.empty() || blocks_.back().size + s.size() > blocks_.back().room) add(s.size());
    Block& b = blocks_.back();
    std::memcpy(b.data.get() + b.size, s.data(), s.size());
    b.size += s.size();
    size_ += s.size();
  }
  std::size_t size() const { return size_; }
  // Nothing held; the first block stays for what comes.
  void clear() {
    if (blocks_.size() > 1) blocks_.resize(1);
    if (!blocks_.empty()) blocks_.front().size = 0;
    size_ = 0;
  }
  // Keeps the first n bytes (n at a boundary between appended texts).
  void truncate(std::size_t n) {
    while (size_ > n) {
      Block& last = blocks_.back();
      const std::size_t drop = std::min(last.size, size_ - n);
      last.size -= drop;
      size_ -= drop;
      if (last.size == 0) blocks_.pop_back();
    }
  }
  template <class F>
  void each(F&& f) const {
    for (const auto& b : blocks_) f(std::string_view(b.data.get(), b.size));
  }

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  struct Block {
    std::unique_ptr<char, Free> data;
    std::size_t size = 0, room = 0;
  };
  void add(std::size_t least) {
    // Whole huge pages, aligned to them; an append longer than a block gets
    // a block of its own.
    const std::size_t room = (std::max(kBlock, least) + kBlock - 1) & ~(kBlock - 1);
    char* p = static_cast<char*>(std::aligned_alloc(kBlock, room));
    if (!p) throw std::bad_alloc();
    mem::AdviseHugePages(p, room);
    blocks_.push_back(Block{std::unique_ptr<char, Free>(p), 0, room});
  }
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

// The rows of a table, held as their cells will be shown: per row the
// number of cells, then per cell (for keyed rows its header first) its
// width and length and its text made safe for the terminal. The widths of
// the columns are measured as the rows come; the table is made once every
// row is in.
template <class T, class Env>
class HeldRows final : public sdk::ItemSink<T> {
 public:
  HeldRows(const ListView<T, Env>& view, std::size_t most)
      : view_(view), keyed_(static_cast<bool>(view.keyedRow)), most_(most) {
    emit_ = [this](render::Table::Cells cells) {
      packed_.clear();
      put32(packed_, cells.size());
      std::size_t i = 0;
      for (std::string_view cell : cells) measure(i++, addCell(cell));
      if (!enough_) held_.append(packed_);
    };
    emitKeyed_ = [this](std::string_view header, std::string_view cell) {
      put32(packed_, header.size());
      packed_.append(header);
      addCell(cell);
      ++keyedCells_;
    };
  }

  void start(bool again) override {
    if (!again) {
      mark_ = held_.size();
      return;
    }
    // Only the last item list of a reply counts: the rows of the earlier
    // one go, and the columns are measured again without them.
    held_.truncate(mark_);
    enough_ = false;
    widths_.clear();
    rows([this](const Cell* cells, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) measure(i, cells[i].width);
    });
  }
  void item(const T& item) override {
    if (!keyed_) {
      view_.row(item, emit_);
      return;
    }
    packed_.clear();
    put32(packed_, 0);
    keyedCells_ = 0;
    view_.keyedRow(item, emitKeyed_);
    const auto n = static_cast<std::uint32_t>(keyedCells_);
    std::memcpy(packed_.data(), &n, sizeof n);
    held_.append(packed_);
  }
  // Rows of no fixed shape are all held: their columns come from them.
  bool enough() override { return enough_ = !keyed_ && held_.size() >= most_; }
  bool heldAll() const { return !enough_; }

  // later(f): f(item) for each item that came after the sink had enough.
  template <class Later>
  errs::Err print(Context& ctx, Later&& later) {
    if (keyed_) return printKeyed(ctx);
    errs::Err err;
    auto shown = printTable(ctx, view_.columns,
                            [](const Cell* cells, std::size_t n, auto&& use) { use(cells, n); },
                            [&](const auto& printHeld) {
                              if (!enough_) return;
                              // Their columns were measured as they were read.
                              held_.clear();
                              enough_ = false;
                              err = later([&](const T& item) {
                                view_.row(item, emit_);
                                if (held_.size() < most_) return;
                                printHeld();
                                held_.clear();
                              });
                              printHeld();
                            });
    return err ? err : shown;
  }

 private:
  struct Cell {
    std::string_view header;  // keyed rows only
    std::string_view shown;
    std::size_t width;
  };

  static void put32(std::string& out, std::size_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    out.append(reinterpret_cast<const char*>(&u), sizeof u);
  }
  // Packs a cell as shown; its width.
  std::size_t addCell(std::string_view cell) {
    const std::size_t at = packed_.size();
    packed_.append(2 * sizeof(std::uint32_t), '\0');
    const std::size_t width = text::AppendTerminalText(packed_, cell);
    const auto w = static_cast<std::uint32_t>(width);
    const auto len = static_cast<std::uint32_t>(packed_.size() - at - 2 * sizeof(std::uint32_t));
    std::memcpy(packed_.data() + at, &w, sizeof w);
    std::memcpy(packed_.data() + at + sizeof w, &len, sizeof len);
    return width;
  }
  void measure(std::size_t i, std::size_t width) {
    if (widths_.size() <= i) widths_.resize(i + 1);
    widths_[i] = std::max(widths_[i], width);
  }

  // f(cells, n) for each held row, in order.
  template <class F>
  void rows(F&& f) const {
    std::vector<Cell> cells;
    held_.each([&](std::string_view block) {
      const auto take = [&block] {
        std::uint32_t v;
        std::memcpy(&v, block.data(), sizeof v);
        block.remove_prefix(sizeof v);
        return v;
      };
      const auto text = [&block](std::size_t len) {
        const std::string_view t = block.substr(0, len);
        block.remove_prefix(len);
        return t;
      };
      while (!block.empty()) {
        cells.resize(take());
        for (Cell& c : cells) {
          c.header = keyed_ ? text(take()) : std::string_view();
          c.width = take();
          c.shown = text(take());
        }
        f(cells.data(), cells.size());
      }
    });
  }

  // The table of columns, each held row's cells placed by place(cells, n,
  // use) as use(placed, count); then more(printHeld) may hold more rows and
  // print them with printHeld().
  template <class Place, class More>
  errs::Err printTable(Context& ctx, const std::vector<render::Column>& columns, Place&& place, More&& more) {
    std::vector<render::Column> shown = columns;
    if (view_.shownColumns) shown.resize(std::min(shown.size(), view_.shownColumns()));
    render::Table table(shown);
    table.measureShown(widths_.data(), widths_.size());
    std::vector<std::string_view> texts;
    std::vector<std::size_t> widths;
    const std::function<void()> printHeld = [&] {
      rows([&](const Cell* cells, std::size_t n) {
        place(cells, n, [&](const Cell* placed, std::size_t count) {
          if (table.error()) return;
          texts.resize(count);
          widths.resize(count);
          for (std::size_t i = 0; i < count; ++i) {
            texts[i] = placed[i].shown;
            widths[i] = placed[i].width;
          }
          table.writeShown(ctx.out, texts.data(), widths.data(), count);
        });
      });
    };
    printHeld();
    more(printHeld);
    return table.finish(ctx.out);
  }

  errs::Err printKeyed(Context& ctx) {
    std::vector<std::string> headers;
    rows([&](const Cell* cells, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) headers.emplace_back(cells[i].header);
    });
    std::sort(headers.begin(), headers.end());
    headers.erase(std::unique(headers.begin(), headers.end()), headers.end());
    std::vector<render::Column> columns;
    for (const auto& h : headers) columns.push_back({h});
    if (columns.empty()) columns.push_back({view_.keyedHeader});
    const auto column = [&](std::string_view h) {
      return static_cast<std::size_t>(std::lower_bound(headers.begin(), headers.end(), h) - headers.begin());
    };
    widths_.assign(columns.size(), 0);
    rows([&](const Cell* cells, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) measure(column(cells[i].header), cells[i].width);
    });
    std::vector<Cell> placed;
    return printTable(
        ctx, columns,
        [&](const Cell* cells, std::size_t n, auto&& use) {
          placed.assign(columns.size(), Cell{});
          for (std::size_t i = 0; i < n; ++i) placed[column(cells[i].header)] = cells[i];
          use(placed.data(), placed.size());
        },
        [](const auto&) {});
  }

  const ListView<T, Env>& view_;
  const bool keyed_;
  const std::size_t most_;  // bytes held at most
  bool enough_ = false;     // rows are measured, not held
  Emit emit_;
  EmitKeyed emitKeyed_;
  HeldBlocks held_;
  std::size_t mark_ = 0;  // where this reply's rows start
  std::string packed_;
  std::size_t keyedCells_ = 0;
  std::vector<std::size_t> widths_;  // of the positional columns, as measured
};

// The items' JSON, each written as it will stand in the output (its
// separator and indentation included) by a writer as deep as the items go.
template <class T>
class HeldJSON final : public sdk::ItemSink<T> {
 public:
  HeldJSON(const std::function<void(json::Writer&, const T&)>& encode, bool inPage, std::size_t most)
      : encode_(encode), w_(json::Terminal()), most_(most) {
    if (inPage) w_.beginObject().key("items");
    w_.beginArray();
    w_.dropText();
  }

  void start(bool again) override {
    if (again) {
      held_.truncate(mark_);
      enough_ = false;
    } else {
      mark_ = held_.size();
    }
  }
  // Past enough, an item is only checked to encode.
  void item(const T& item) override {
    if (!w_.ok()) return;
    encode_(w_, item);
    if (!enough_) held_.append(w_.str());
    w_.dropText();
  }
  bool enough() override { return enough_ = held_.size() >= most_; }
  bool heldAll() const { return !enough_; }

  // An item that did not encode: nothing is printed.
  const errs::Err& error() const { return w_.error(); }
  // The items into the array open in out; later(f): f(item) for each item
  // that came after the sink had enough.
  template <class Later>
  errs::Err writeTo(json::Writer& out, Later&& later) {
    held_.each([&out](std::string_view text) { out.elements(text); });
    if (!enough_) return nullptr;
    auto err = later([&](const T& item) {
      if (!w_.ok()) return;
      encode_(w_, item);
      out.elements(w_.str());
      w_.dropText();
    });
    return err ? err : w_.error();
  }

 private:
  const std::function<void(json::Writer&, const T&)>& encode_;
  json::Writer w_;
  const std::size_t most_;  // bytes held at most
  bool enough_ = false;     // items are checked, not held
  HeldBlocks held_;
  std::size_t mark_ = 0;
};

// Items that came after a sink had enough when the reply kept no text for
// them: a fetch that read more than one reply into the sink.
inline errs::Err LaterItemsLost() {
  return errs::Plain("listing: the reply's later items were not kept to be printed");
}

}  // namespace detail

// Fetches the reply with fetch and prints its items as view shows them: a
// table, or with --json the item array (in the record view.page writes).
// Nothing is printed unless the whole reply decoded.
template <class T, class Env>
errs::Err printListing(Context& ctx, const ListView<T, Env>& view, const std::type_identity_t<Fetch<T, Env>>& fetch) {
  if (!ctx.json) {
    detail::HeldRows<T, Env> rows(view, ctx.listingHeld);
    auto reply = fetch(rows);
    if (!reply) return reply.error();
    if (!rows.heldAll() && reply->later == std::string::npos) return detail::LaterItemsLost();
    if (auto err = rows.print(ctx, [&](auto&& f) { return sdk::EachLaterItem<T>(*reply, f); })) return err;
    if (view.after) view.after(ctx, *reply);
    return nullptr;
  }
  detail::HeldJSON<T> items(view.item, static_cast<bool>(view.page), ctx.listingHeld);
  auto reply = fetch(items);
  if (!reply) return reply.error();
  if (items.error()) return items.error();
  if (!items.heldAll() && reply->later == std::string::npos) return detail::LaterItemsLost();
  render::JSONStream js(ctx.out);
  json::Writer& w = js.writer();
  errs::Err later;
  const auto array = [&] {
    w.beginArray();
    later = items.writeTo(w, [&](auto&& f) { return sdk::EachLaterItem<T>(*reply, f); });
    w.endArray();
  };
  if (view.page) {
    view.page(w, *reply, array);
  } else if (!reply->items && view.none == NoItems::Null) {
    w.null();
  } else {
    array();
  }
  auto err = js.finish();
  return later ? later : err;
}

// A sink that keeps the first item pred(const T&) holds for, for a command
// that looks for one item of a listing.
template <class T>
class FirstItem final : public sdk::ItemSink<T> {
 public:
  explicit FirstItem(std::function<bool(const T&)> pred) : pred_(std::move(pred)) {}
  void start(bool again) override {
    if (again) found_.reset();
  }
  void item(const T& item) override {
    if (!found_ && pred_(item)) found_ = item;
  }
  const std::optional<T>& found() const { return found_; }

 private:
  std::function<bool(const T&)> pred_;
  std::optional<T> found_;
};

}  // namespace velmora::cmd
