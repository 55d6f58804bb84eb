#pragma once
// A list reply read in place: checked whole, its items decoded one at a
// time from the reply's text.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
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

  // Items the watch that saw the read kept, as output of its own: their
  // text in the reply is gone, and only that watch can write them.
  std::size_t kept = 0;
  // The items after the kept ones, when some were kept.
  json::View::Items rest;

  // Each item decoded into a fresh T in turn, handed to f (const T&) ->
  // errs::Err, which stops the walk with an error. Refused when a watch
  // kept items.
  template <class T, class F>
  errs::Err each(F&& f) const {
    if (kept > 0) return errs::Plain("listing: its first items were kept by the watch that read it");
    return json::DecodeEach<T>(items, std::forward<F>(f));
  }
  // each() over the items a watch did not keep (all of them when none).
  template <class T, class F>
  errs::Err eachLeft(F&& f) const {
    if (kept == 0) return json::DecodeEach<T>(items, std::forward<F>(f));
    return json::DecodeEach<T>(rest, kept, std::forward<F>(f));
  }
  std::size_t size() const { return items.size(); }
  // The whole reply; a View of nothing when it had no body. Items a watch
  // kept are no longer in it.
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
//
// A watch may also keep what it will write for each item: the first items'
// output goes to a buffer of its own, the rest over the reply text of the
// items already read, as long as it fits there. The listing then holds the
// reply once, and those items are decoded once. The first item whose output
// is not kept, and all after it, stay in the reply (Listing::eachLeft).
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
  // What was kept for the listing saw() names, in item order: the own
  // buffer's part, then the part over the reply.
  std::string_view keptFirst() const { return side_; }
  std::string_view keptRest() const { return std::string_view(base_ + overStart_, overAt_ - overStart_); }

 protected:
  // Keeps out as the current item's output (in onItem; a second call for
  // one item is refused); false when it does not fit, and from then on
  // nothing more is kept.
  bool keep(std::string_view out);
  // Whether keep() may still take something.
  bool keeping() const { return keeping_; }
  // The most keep() can take for the current item (in wantsItem or
  // onItem): an output any longer need not be made whole.
  std::size_t room() const;
  // The length of the current item's text (in wantsItem or onItem).
  std::size_t itemSize() const { return from_ ? (*from_->begin()).rawText().size() : 0; }
  // Around each item: from holds it and those after it.
  void handOver(const json::View::Items& from);
  void handedOver();

 private:
  template <class Env>
  friend errs::Err ReadListing(http::Response resp, Listing<Env>& out, std::string_view itemsKey);
  void end() final { ended_ = true; }
  // A new read: nothing seen or kept; base is the reply text that may be
  // written over (null: none may).
  void reset(char* base);

  // The own buffer takes the first output, so that items whose output is
  // longer than their text do not stop the keeping at once.
  static constexpr std::size_t kSide = std::size_t{64} << 10;

  ListingWatchBase* outer_;
  bool active_;
  const ReplyText* seen_ = nullptr;  // the reply whose items all went by
  bool ended_ = false;               // during a read: whether they all did

  char* base_ = nullptr;                     // the reply text being read
  const json::View::Items* from_ = nullptr;  // the current item and those after it
  bool keeping_ = false;
  bool stopped_ = false;   // an item was not kept
  bool keptThis_ = false;  // whether the current item's output was kept
  std::size_t count_ = 0;  // items kept
  std::string side_;
  // Output over the reply: from the first item's text on, never past the
  // start of the item being read (its text, and what follows, is still to
  // be read; the walk steps over it afterwards).
  bool over_ = false;
  std::size_t overStart_ = 0, overAt_ = 0;
  json::View::Items rest_;  // from the first item not kept

  // Where the current item's text starts: output over the reply ends there.
  std::size_t itemStart() const { return static_cast<std::size_t>((*from_->begin()).rawText().data() - base_); }
};

inline void ListingWatchBase::reset(char* base) {
  seen_ = nullptr;
  ended_ = false;
  base_ = base;
  from_ = nullptr;
  keeping_ = base != nullptr;
  stopped_ = false;
  count_ = 0;
  side_.clear();
  over_ = false;
  overStart_ = overAt_ = 0;
  rest_ = json::View::Items();
}

inline void ListingWatchBase::handOver(const json::View::Items& from) {
  from_ = &from;
  keptThis_ = false;
  if (keeping_ && count_ == 0) overStart_ = overAt_ = itemStart();
}

inline void ListingWatchBase::handedOver() {
  if (keptThis_) {
    ++count_;
  } else if (!stopped_) {
    stopped_ = true;
    keeping_ = false;
    rest_ = *from_;
  }
  from_ = nullptr;
}

inline std::size_t ListingWatchBase::room() const {
  if (!keeping_ || !from_ || keptThis_) return 0;
  const std::size_t over = itemStart() - overAt_;
  return over_ ? over : std::max(over, kSide - side_.size());
}

inline bool ListingWatchBase::keep(std::string_view out) {
  if (!keeping_ || !from_ || keptThis_) return false;
  if (!over_ && side_.size() + out.size() <= kSide) {
    side_.append(out);
  } else {
    if (overAt_ + out.size() > itemStart()) {
      keeping_ = false;
      return false;
    }
    std::memmove(base_ + overAt_, out.data(), out.size());
    overAt_ += out.size();
    over_ = true;
  }
  keptThis_ = true;
  return true;
}

// A ListingWatch of items of type T, each handed to onItem.
template <class T>
class ListingWatch : public ListingWatchBase {
 public:
  explicit ListingWatch(bool active = true) : ListingWatchBase(active) {}

 protected:
  // A new check starts: what was seen or kept before does not count.
  virtual void onStart() = 0;
  // Whether the item about to be checked is wanted whole, for onItem; an
  // item not wanted is only checked, and is not kept.
  virtual bool wantsItem() { return true; }
  virtual void onItem(const T& element) = 0;

 private:
  const std::type_info& type() const final { return typeid(T); }
  void begin() final { onStart(); }
  bool wants(const json::View::Items& from) final {
    handOver(from);
    return wantsItem();
  }
  void item(const void* element, const json::View::Items&) final {
    if (element) onItem(*static_cast<const T*>(element));
    handedOver();
  }
};

// The body of resp read in place as a listing of Env whose list is under
// itemsKey, as Do<Env> decodes it: an empty body or "null" is an empty
// listing. A body that does not parse or decode gives that error; out.text
// holds resp in any case (its body cut before the items when a watch kept
// output over them).
template <class Env>
errs::Err ReadListing(http::Response resp, Listing<Env>& out, std::string_view itemsKey) {
  ListingWatchBase* watch = detail::tListingWatch;
  auto text = std::make_shared<ReplyText>();
  text->resp = std::move(resp);
  out.text = text;
  if (watch) watch->reset(text->resp.body.data());
  if (text->resp.body.empty()) return nullptr;
  auto doc = json::Document::Parse(text->resp.body);
  if (!doc) return doc.error();
  json::View root = text->doc.emplace(std::move(*doc)).root();
  if (root.isNull()) return nullptr;
  json::DecodeContext c;
  json::View items = json::Find(root, itemsKey);
  c.checkOnly(items, watch);
  if (auto e = json::Decode(c, root, out.head)) {
    // What a watch kept went over the text of the items: the body stops
    // before them.
    if (watch && watch->over_) text->resp.body.resize(watch->overStart_);
    return e;
  }
  if (items.isArray()) out.items = items;
  if (watch && watch->ended_) {
    watch->seen_ = text.get();
    out.kept = watch->count_;
    out.rest = watch->rest_;
  }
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
