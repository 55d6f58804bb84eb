#pragma once
// A list reply read in place: checked whole, its items decoded one at a
// time from the reply's text.
#include <memory>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "sdk/request.hpp"

namespace velmora::sdk {

// A reply and the Document that reads its body, kept together where the
// Views into them stay valid.
struct ReplyText {
  http::Response resp;
  std::optional<json::Document> doc;
};

// A list reply read in place. The reply is checked whole as Do<Env> decodes
// it (the same errors for the same body), but its item array is only
// checked: the items stay in the reply's text, to be decoded one at a time,
// so no list of records is ever built.
template <class Env>
struct Listing {
  // The reply's record without its items: the item list is empty when the
  // reply had an array, unset when it had null or nothing.
  Env head;
  // The reply's item array; a View of nothing when it had none.
  json::View items;
  std::shared_ptr<const ReplyText> text;  // what items looks at

  // Each item decoded into a fresh T in turn, handed to f (const T&) ->
  // errs::Err, which stops the walk with an error.
  template <class T, class F>
  errs::Err each(F&& f) const {
    return json::DecodeEach<T>(items, std::forward<F>(f));
  }
  std::size_t size() const { return items.size(); }
  // The whole reply; a View of nothing when it had no body.
  json::View root() const { return text && text->doc ? text->doc->root() : json::View(); }
};

class ListingWatchBase;
namespace detail {
// The innermost ListingWatch alive on this thread.
inline thread_local ListingWatchBase* tListingWatch = nullptr;
}  // namespace detail

// Sees the items of each listing read on this thread while it lives, as
// the check of its reply decodes them: a first walk over the items (a
// table measuring its columns) then goes with the check instead of being a
// walk of its own. What it saw counts only for the listing saw() names.
class ListingWatchBase : public json::CheckedItems {
 public:
  // An inactive watch sees nothing (saw() is false for every listing).
  explicit ListingWatchBase(bool active = true)
      : outer_(active ? std::exchange(detail::tListingWatch, this) : nullptr), active_(active) {}
  ListingWatchBase(const ListingWatchBase&) = delete;
  ListingWatchBase& operator=(const ListingWatchBase&) = delete;
  ~ListingWatchBase() override {
    if (active_) detail::tListingWatch = outer_;
  }

  // Whether every item of listing went by, in order, and nothing after.
  template <class Env>
  bool saw(const Listing<Env>& listing) const {
    return seen_ && listing.text && seen_ == listing.text.get();
  }

 private:
  template <class Env>
  friend errs::Err ReadListing(http::Response resp, Listing<Env>& out, std::string_view itemsKey);
  void end() final { ended_ = true; }

  ListingWatchBase* outer_;
  bool active_;
  const ReplyText* seen_ = nullptr;  // the reply whose items all went by
  bool ended_ = false;               // during a read: whether they all did
};

// A ListingWatch of items of type T, each handed to onItem.
template <class T>
class ListingWatch : public ListingWatchBase {
 public:
  explicit ListingWatch(bool active = true) : ListingWatchBase(active) {}

 protected:
  // A new check starts: what was seen before does not count.
  virtual void onStart() = 0;
  virtual void onItem(const T& element) = 0;

 private:
  const std::type_info& type() const final { return typeid(T); }
  void begin() final { onStart(); }
  void item(const void* element) final { onItem(*static_cast<const T*>(element)); }
};

// The body of resp read in place as a listing of Env whose list is under
// itemsKey, as Do<Env> decodes it: an empty body or "null" is an empty
// listing. A body that does not parse or decode gives that error; out.text
// holds resp in any case.
template <class Env>
errs::Err ReadListing(http::Response resp, Listing<Env>& out, std::string_view itemsKey) {
  ListingWatchBase* watch = detail::tListingWatch;
  if (watch) {
    watch->seen_ = nullptr;
    watch->ended_ = false;
  }
  auto text = std::make_shared<ReplyText>();
  text->resp = std::move(resp);
  out.text = text;
  if (text->resp.body.empty()) return nullptr;
  auto doc = json::Document::Parse(text->resp.body);
  if (!doc) return doc.error();
  json::View root = text->doc.emplace(std::move(*doc)).root();
  if (root.isNull()) return nullptr;
  json::DecodeContext c;
  json::View items = json::Find(root, itemsKey);
  c.checkOnly(items, watch);
  if (auto e = json::Decode(c, root, out.head)) return e;
  if (items.isArray()) out.items = items;
  if (watch && watch->ended_) watch->seen_ = text.get();
  return nullptr;
}
template <class Env>
errs::Err ReadListing(http::Response resp, Listing<Env>& out) {
  return ReadListing(std::move(resp), out, "items");
}

// Do<Env> for a reply whose list is under itemsKey, read in place.
template <class Env>
errs::Result<Listing<Env>> DoListing(const Call& call, std::string_view itemsKey = "items") {
  auto resp = Send(call);
  if (!resp) return errs::Fail(resp.error());
  Listing<Env> out;
  if (auto e = ReadListing(std::move(*resp), out, itemsKey)) {
    return errs::Fail(detail::DecodeError(out.text->resp, std::move(e)));
  }
  return out;
}

}  // namespace velmora::sdk
