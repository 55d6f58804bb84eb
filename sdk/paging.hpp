#pragma once
// Cursor paging: an iterator over the items of a cursor-paged list that
// fetches the next page whenever the current one is used up. The walk goes on
// only while a reply carries a cursor; "has_more" and totals are not trusted.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/context.hpp"

namespace velmora::sdk {

template <class T>
struct Page {
  std::vector<T> items;
  bool more = false;  // the reply carried a cursor
  // Set: these items are handed out, then the walk ends with this error.
  errs::Err stopAfter;
};

// One consumer; no locks. Requests run inside Next on the caller's thread.
template <class T>
class AutoPager {
 public:
  using Fetch = std::function<errs::Result<Page<T>>(const http::Context&)>;

  AutoPager(http::Context ctx, Fetch fetch) : fetch_(std::move(fetch)), ctx_(std::move(ctx)) {}

  // True when a new current item is ready; false once the walk has ended,
  // normally or with an error, after which nothing more is sent.
  bool Next() {
    if (done_ || err_) return false;
    for (;;) {
      if (idx_ < page_.size()) {
        cur_ = page_[idx_++];
        return true;
      }
      if (started_ && !hasMore_) break;
      started_ = true;
      auto got = fetch_(ctx_);
      if (!got) {
        err_ = got.error();
        return false;
      }
      page_ = std::move(got->items);
      idx_ = 0;
      hasMore_ = got->more;
      stopAfter_ = std::move(got->stopAfter);
      if (page_.empty() && !hasMore_) break;
    }
    if (stopAfter_) {
      err_ = std::move(stopAfter_);
      return false;
    }
    done_ = true;
    return false;
  }

  // The last item handed out; T's empty value before the first.
  T Current() const { return cur_; }
  // What ended the walk; null when it ended normally or has not ended.
  errs::Err Err() const { return err_; }

 private:
  Fetch fetch_;
  http::Context ctx_;
  std::vector<T> page_;
  size_t idx_ = 0;
  T cur_{};
  bool hasMore_ = true;
  bool started_ = false;
  bool done_ = false;
  errs::Err err_;
  errs::Err stopAfter_;
};

// A private copy of the caller's parameters (an empty record for none); the
// pager moves the cursor in the copy, never in the caller's record.
template <class P>
std::shared_ptr<P> CloneQuery(const P* params) {
  return std::make_shared<P>(params ? *params : P{});
}

// The shortest decimal text that reads back as the same number, never with
// an exponent (1e21 -> "1" and 21 zeros); nothing for nothing.
std::optional<std::string> FloatCursorToString(std::optional<double> cursor);

namespace detail {
errs::Err PagingError(std::string message);

// The parameters' cursor as text, whether the query sends it as text or as a number.
template <class P>
std::optional<std::string> CursorText(const P& params) {
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(params.Cursor)>, std::optional<double>>) {
    return FloatCursorToString(params.Cursor);
  } else {
    return params.Cursor;
  }
}
}  // namespace detail

inline constexpr int kMaxPages = 10000;

// The page-fetch function over a list call: items from extract; advance
// stores the reply's cursor in the parameters and tells whether there was one.
// A service that hands back any cursor of the listing a second time, or never
// stops, would keep the walk going for ever: the page that brings a repeated
// cursor is handed out, then the walk ends with a kind-3 error, as it does
// after kMaxPages pages.
template <class T, class P, class R>
typename AutoPager<T>::Fetch CursorPager(std::function<errs::Result<R>(const http::Context&, const P*)> list,
                                         std::shared_ptr<P> params,
                                         std::function<std::vector<T>(const R&)> extract,
                                         std::function<bool(P&, const R&)> advance) {
  std::unordered_set<std::string> seen;
  if (auto first = detail::CursorText(*params)) seen.insert(*first);
  return [list = std::move(list), params = std::move(params), extract = std::move(extract),
          advance = std::move(advance), seen = std::move(seen),
          pages = 0](const http::Context& ctx) mutable -> errs::Result<Page<T>> {
    auto reply = list(ctx, params.get());
    if (!reply) return errs::Fail(reply.error());
    Page<T> page;
    page.items = extract(*reply);
    page.more = advance(*params, *reply);
    if (!page.more) return page;
    if (!seen.insert(detail::CursorText(*params).value_or("")).second) {
      page.more = false;
      page.stopAfter = detail::PagingError("the service repeated a page cursor");
    } else if (++pages >= kMaxPages) {
      page.more = false;
      page.stopAfter = detail::PagingError("the listing did not end after too many pages");
    }
    return page;
  };
}

namespace detail {
// Moves a reply's cursor into the parameters; a number goes on as its text
// where the request takes text. True when the reply carried one.
template <class Q, class C>
bool AdvanceCursor(std::optional<Q>& request, const std::optional<C>& reply) {
  if constexpr (std::is_same_v<Q, std::string> && std::is_same_v<C, double>) {
    request = FloatCursorToString(reply);
  } else {
    request = reply;
  }
  return reply.has_value();
}
}  // namespace detail

// A resource's list method with the call's options bound.
template <class P, class R>
using ListFn = std::function<errs::Result<R>(const http::Context&, const P*)>;

// The automatic-paging twin of a list method: a private copy of the caller's
// parameters and the page-fetch function over the list. Nothing is sent
// until Next.
template <class T, class P, class R>
AutoPager<T> ListPager(const http::Context& ctx, const P* params, ListFn<P, R> list,
                       std::function<std::vector<T>(const R&)> extract, std::function<bool(P&, const R&)> advance) {
  return AutoPager<T>(ctx, CursorPager<T, P, R>(std::move(list), CloneQuery(params), std::move(extract),
                                                std::move(advance)));
}

// The common shape: the reply's "items" are the page and its "cursor" is the
// next request's cursor (a number cursor sent on as its text where the
// request takes text).
template <class P, class R, class T = typename decltype(R::Items)::value_type::value_type>
AutoPager<T> ItemsCursorPager(const http::Context& ctx, const P* params, ListFn<P, R> list) {
  return ListPager<T, P, R>(
      ctx, params, std::move(list), [](const R& r) { return r.Items.value_or(std::vector<T>{}); },
      [](P& p, const R& r) { return detail::AdvanceCursor(p.Cursor, r.Cursor); });
}

}  // namespace velmora::sdk
