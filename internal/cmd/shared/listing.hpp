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
// kept, and the reply's text goes back to the system as it is read.
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/cmd/context.hpp"
#include "internal/errs/errs.hpp"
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

// How a list command shows a reply of Env whose items are T.
template <class T, class Env>
struct ListView {
  // The table.
  std::vector<render::Column> columns;
  std::function<void(const T&, const Emit&)> row;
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

// How a list command fetches its reply: an SDK call that reads it, handing
// each item to the sink.
template <class T, class Env>
using Fetch = std::function<errs::Result<sdk::ListReply<Env>>(sdk::ItemSink<T>&)>;

namespace detail {

// Bytes held in blocks that are filled in turn and never move: a long
// output is never copied to grow.
class HeldBlocks {
 public:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  void append(std::string_view s) {
    if (blocks_.empty() || blocks_.back().size() + s.size() > blocks_.back().capacity()) {
      blocks_.emplace_back();
      blocks_.back().reserve(std::max(kBlock, s.size()));
    }
    blocks_.back().append(s);
    size_ += s.size();
  }
  std::size_t size() const { return size_; }
  // Keeps the first n bytes (n at a boundary between appended texts).
  void truncate(std::size_t n) {
    while (size_ > n) {
      std::string& last = blocks_.back();
      const std::size_t drop = std::min(last.size(), size_ - n);
      last.resize(last.size() - drop);
      size_ -= drop;
      if (last.empty()) blocks_.pop_back();
    }
  }
  template <class F>
  void each(F&& f) const {
    for (const auto& b : blocks_) f(std::string_view(b));
  }

 private:
  std::vector<std::string> blocks_;
  std::size_t size_ = 0;
};

// The rows of a table, held as their cells will be shown: per row the
// number of cells, then per cell its width and length and its text made
// safe for the terminal.
template <class T>
class HeldRows final : public sdk::ItemSink<T> {
 public:
  explicit HeldRows(const std::vector<render::Column>& columns,
                    const std::function<void(const T&, const Emit&)>& row)
      : columns_(columns), row_(row), table_(columns) {
    emit_ = [this](render::Table::Cells cells) { add(cells.begin(), cells.size()); };
  }

  void start(bool again) override {
    if (!again) {
      mark_ = held_.size();
      return;
    }
    // Only the last item list of a reply counts: the rows of the earlier
    // one go, and the columns are measured again without them.
    held_.truncate(mark_);
    table_ = render::Table(columns_);
    rows([this](const std::string_view*, const std::size_t* widths, std::size_t n) { table_.measureShown(widths, n); });
  }
  void item(const T& item) override { row_(item, emit_); }

  errs::Err print(Context& ctx) {
    rows([&](const std::string_view* shown, const std::size_t* widths, std::size_t n) {
      if (!table_.error()) table_.writeShown(ctx.out, shown, widths, n);
    });
    return table_.finish(ctx.out);
  }

 private:
  static void put32(std::string& out, std::size_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    out.append(reinterpret_cast<const char*>(&u), sizeof u);
  }
  void add(const std::string_view* cells, std::size_t n) {
    packed_.clear();
    put32(packed_, n);
    widths_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t at = packed_.size();
      packed_.append(2 * sizeof(std::uint32_t), '\0');
      widths_[i] = text::AppendTerminalText(packed_, cells[i]);
      const auto w = static_cast<std::uint32_t>(widths_[i]);
      const auto len = static_cast<std::uint32_t>(packed_.size() - at - 2 * sizeof(std::uint32_t));
      std::memcpy(packed_.data() + at, &w, sizeof w);
      std::memcpy(packed_.data() + at + sizeof w, &len, sizeof len);
    }
    table_.measureShown(widths_.data(), n);
    held_.append(packed_);
  }
  // f(shown, widths, n) for each held row, in order.
  template <class F>
  void rows(F&& f) {
    std::vector<std::string_view> shown;
    std::vector<std::size_t> widths;
    held_.each([&](std::string_view block) {
      const auto take = [&block] {
        std::uint32_t v;
        std::memcpy(&v, block.data(), sizeof v);
        block.remove_prefix(sizeof v);
        return v;
      };
      while (!block.empty()) {
        const std::uint32_t n = take();
        shown.resize(n);
        widths.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
          widths[i] = take();
          const std::uint32_t len = take();
          shown[i] = block.substr(0, len);
          block.remove_prefix(len);
        }
        f(shown.data(), widths.data(), n);
      }
    });
  }

  const std::vector<render::Column>& columns_;
  const std::function<void(const T&, const Emit&)>& row_;
  render::Table table_;
  Emit emit_;
  HeldBlocks held_;
  std::size_t mark_ = 0;  // where this reply's rows start
  std::string packed_;
  std::vector<std::size_t> widths_;
};

// The items' JSON, each written as it will stand in the output (its
// separator and indentation included) by a writer as deep as the items go.
template <class T>
class HeldJSON final : public sdk::ItemSink<T> {
 public:
  HeldJSON(const std::function<void(json::Writer&, const T&)>& encode, bool inPage)
      : encode_(encode), w_(json::Terminal()) {
    if (inPage) w_.beginObject().key("items");
    w_.beginArray();
    w_.dropText();
  }

  void start(bool again) override {
    if (again) {
      held_.truncate(mark_);
    } else {
      mark_ = held_.size();
    }
  }
  void item(const T& item) override {
    if (!w_.ok()) return;
    encode_(w_, item);
    held_.append(w_.str());
    w_.dropText();
  }

  // An item that did not encode: nothing is printed.
  const errs::Err& error() const { return w_.error(); }
  // The items into the array open in out.
  void writeTo(json::Writer& out) const {
    held_.each([&out](std::string_view text) { out.elements(text); });
  }

 private:
  const std::function<void(json::Writer&, const T&)>& encode_;
  json::Writer w_;
  HeldBlocks held_;
  std::size_t mark_ = 0;
};

}  // namespace detail

// Fetches the reply with fetch and prints its items as view shows them: a
// table, or with --json the item array (in the record view.page writes).
// Nothing is printed unless the whole reply decoded.
template <class T, class Env>
errs::Err printListing(Context& ctx, const ListView<T, Env>& view, const std::type_identity_t<Fetch<T, Env>>& fetch) {
  if (!ctx.json) {
    detail::HeldRows<T> rows(view.columns, view.row);
    auto reply = fetch(rows);
    if (!reply) return reply.error();
    if (auto err = rows.print(ctx)) return err;
    if (view.after) view.after(ctx, *reply);
    return nullptr;
  }
  detail::HeldJSON<T> items(view.item, static_cast<bool>(view.page));
  auto reply = fetch(items);
  if (!reply) return reply.error();
  if (items.error()) return items.error();
  render::JSONStream js(ctx.out);
  json::Writer& w = js.writer();
  const auto array = [&] {
    w.beginArray();
    items.writeTo(w);
    w.endArray();
  };
  if (view.page) {
    view.page(w, *reply, array);
  } else if (!reply->items && view.none == NoItems::Null) {
    w.null();
  } else {
    array();
  }
  return js.finish();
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

#include "internal/cmd/shared/listing_inplace.hpp"
