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
#include <vector>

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
  // text in the reply is gone, and only that watch can write them
  // (ListingWatchBase::parts).
  std::size_t kept = 0;

  // Each item decoded into a fresh T in turn, handed to f (const T&) ->
  // errs::Err, which stops the walk with an error. Refused when a watch
  // kept items.
  template <class T, class F>
  errs::Err each(F&& f) const {
    if (kept > 0) return errs::Plain("listing: its first items were kept by the watch that read it");
    return json::DecodeEach<T>(items, std::forward<F>(f));
  }
  std::size_t size() const { return items.size(); }
  // The whole reply; a View of nothing when it had no body. Items a watch
  // kept are no longer in it.
  json::View root() const { return text && text->doc ? text->doc->root() : json::View(); }
};

// Checks a long reply's body while it arrives (http::FollowBodies), on a
// thread of its own, so that little of the check is left once the last
// byte is in.
class ReplyScan final : public http::BodyFollower {
 public:
  // The shortest body that is worth a thread.
  static constexpr std::size_t kMinimum = std::size_t{1} << 20;
  ReplyScan();
  ~ReplyScan() override;
  // The Document of body, when this scan read exactly it, whole, and it
  // parsed; nothing otherwise (body is then parsed as it is).
  std::optional<json::Document> take(std::string_view body);

 private:
  std::size_t minimum() const override { return kMinimum; }
  void start(const char* data, std::size_t room) override;
  void grew(std::size_t size) override;
  void stop(bool complete) override;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The body of resp read in place as a listing (below).
template <class Env>
errs::Err ReadListing(http::Response resp, Listing<Env>& out, std::string_view itemsKey, ReplyScan* scan = nullptr);

class ListingWatchBase;
namespace detail {
// The innermost ListingWatch alive on this thread.
inline thread_local ListingWatchBase* tListingWatch = nullptr;
}  // namespace detail

// How a long listing's items are split for the check, each part seen on a
// thread of its own: at most maxParts parts (by default the processors this
// program may run on, up to eight) of at least minItems items.
struct ListingSplit {
  std::size_t maxParts;
  std::size_t minItems;
};
ListingSplit& listingSplit();

// Sees the items of each listing read on this thread while it lives, as
// the check of its reply decodes them: a first walk over the items (a
// table measuring its columns) then goes with the check instead of being a
// walk of its own. What it saw counts only for the listing saw() names.
//
// A watch may also keep what it will write for each item: the first items'
// output goes to a buffer of its own, the rest over the reply text of the
// items already read, as long as it fits there. The listing then holds the
// reply once, and those items are decoded once. The first item whose output
// is not kept, and all after it, stay in the reply (Part::left).
//
// A watch that can make a fresh copy of itself (makePart) sees a long
// listing in parts (ListingSplit), each part by a copy of its own on a
// thread of its own, keeping as above within its part.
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

  // What was kept of one part of the items, in item order: the output in
  // the own buffer, then the output over the reply; then the items of the
  // part that were not kept, the first of them at index leftFrom.
  struct Part {
    std::string_view first, rest;
    json::View::Items left;
    std::size_t leftFrom = 0;
  };
  // The parts of the listing saw() names, in order (one when it was not
  // split).
  std::vector<Part> parts() const;
  // The items kept, all parts together.
  std::size_t keptCount() const;

  // Each part's kept output, written by writeKept(std::string_view), and
  // the items it left, decoded into T in turn and handed to f (const T&)
  // -> errs::Err as Listing::each does; the first error ends the walk.
  template <class T, class W, class F>
  errs::Err eachPart(W&& writeKept, F&& f) const {
    for (const Part& p : parts()) {
      writeKept(p.first);
      writeKept(p.rest);
      if (auto e = json::DecodeEach<T>(p.left, p.leftFrom, f)) return e;
    }
    return nullptr;
  }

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
  // A new, inactive copy of this watch that sees one part of a split
  // listing; null when the watch cannot be split.
  virtual std::unique_ptr<ListingWatchBase> makePart() const { return nullptr; }
  // The copies that saw the parts, after they all did (empty when the
  // listing was not split).
  const std::vector<std::unique_ptr<ListingWatchBase>>& partWatches() const { return parts_; }

 private:
  template <class Env>
  friend errs::Err ReadListing(http::Response resp, Listing<Env>& out, std::string_view itemsKey, ReplyScan* scan);
  void end() final { ended_ = true; }
  std::size_t split(std::size_t elements) final;
  json::CheckedItems& part(std::size_t k, std::size_t first) final {
    parts_[k]->first_ = first;
    return *parts_[k];
  }
  // A new read: nothing seen or kept; base is the reply text that may be
  // written over (null: none may).
  void reset(char* base);
  // This watch's own part (or its only one) as kept.
  Part ownPart() const;
  // Where the output over the reply starts, when some went there.
  std::optional<std::size_t> overFrom() const;

  // The own buffer takes the first output, so that items whose output is
  // longer than their text do not stop the keeping at once.
  static constexpr std::size_t kSide = std::size_t{64} << 10;

  ListingWatchBase* outer_;
  bool active_;
  const ReplyText* seen_ = nullptr;  // the reply whose items all went by
  bool ended_ = false;               // during a read: whether they all did
  std::vector<std::unique_ptr<ListingWatchBase>> parts_;
  std::size_t first_ = 0;  // the index of this watch's first item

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
  std::size_t guard_ = 0;   // bytes of the first item's text never written over
  json::View::Items rest_;  // from the first item not kept

  // Where the current item's text starts: output over the reply ends there.
  std::size_t itemStart() const { return static_cast<std::size_t>((*from_->begin()).rawText().data() - base_); }
};

inline void ListingWatchBase::reset(char* base) {
  seen_ = nullptr;
  ended_ = false;
  parts_.clear();
  first_ = 0;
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

inline std::size_t ListingWatchBase::split(std::size_t elements) {
  parts_.clear();
  const ListingSplit& how = listingSplit();
  const std::size_t n = std::min(how.maxParts, elements / std::max<std::size_t>(how.minItems, 1));
  if (n < 2) return 1;
  for (std::size_t k = 0; k < n; ++k) {
    auto p = makePart();
    if (!p) {
      parts_.clear();
      return 1;
    }
    p->reset(base_);
    // The walk over the part before may look a little past its last item:
    // the start of this part's text is left as it is.
    if (k > 0) p->guard_ = json::kLooksPastValue;
    p->begin();
    parts_.push_back(std::move(p));
  }
  return n;
}

inline ListingWatchBase::Part ListingWatchBase::ownPart() const {
  return Part{side_, std::string_view(base_ + overStart_, overAt_ - overStart_), rest_, first_ + count_};
}

inline std::vector<ListingWatchBase::Part> ListingWatchBase::parts() const {
  if (parts_.empty()) return {ownPart()};
  std::vector<Part> out;
  out.reserve(parts_.size());
  for (const auto& p : parts_) out.push_back(p->ownPart());
  return out;
}

inline std::size_t ListingWatchBase::keptCount() const {
  std::size_t n = count_;
  for (const auto& p : parts_) n += p->count_;
  return n;
}

inline std::optional<std::size_t> ListingWatchBase::overFrom() const {
  if (over_) return overStart_;
  // Before the first part's items, when any part went over its own.
  for (const auto& p : parts_) {
    if (p->over_) return parts_.front()->overStart_;
  }
  return std::nullopt;
}

inline void ListingWatchBase::handOver(const json::View::Items& from) {
  from_ = &from;
  keptThis_ = false;
  if (keeping_ && count_ == 0) overStart_ = overAt_ = itemStart() + guard_;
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
  const std::size_t at = itemStart();
  const std::size_t over = at > overAt_ ? at - overAt_ : 0;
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
  void merge() final { onMerge(); }

 protected:
  // After a split listing's parts were all seen (partWatches).
  virtual void onMerge() {}
};

// The body of resp read in place as a listing of Env whose list is under
// itemsKey, as Do<Env> decodes it: an empty body or "null" is an empty
// listing. A body that does not parse or decode gives that error; out.text
// holds resp in any case (its body cut before the items when a watch kept
// output over them).
// scan: what read the body as it arrived, if anything did.
template <class Env>
errs::Err ReadListing(http::Response resp, Listing<Env>& out, std::string_view itemsKey, ReplyScan* scan) {
  ListingWatchBase* watch = detail::tListingWatch;
  auto text = std::make_shared<ReplyText>();
  text->resp = std::move(resp);
  out.text = text;
  if (watch) watch->reset(text->resp.body.data());
  if (text->resp.body.empty()) return nullptr;
  if (auto scanned = scan ? scan->take(text->resp.body) : std::nullopt) {
    text->doc.emplace(std::move(*scanned));
  } else {
    auto doc = json::Document::Parse(text->resp.body);
    if (!doc) return doc.error();
    text->doc.emplace(std::move(*doc));
  }
  json::View root = text->doc->root();
  if (root.isNull()) return nullptr;
  json::DecodeContext c;
  json::View items = json::Find(root, itemsKey);
  c.checkOnly(items, watch);
  if (auto e = json::Decode(c, root, out.head)) {
    // What a watch kept went over the text of the items: the body stops
    // before them.
    if (auto cut = watch ? watch->overFrom() : std::nullopt) text->resp.body.resize(*cut);
    return e;
  }
  if (items.isArray()) out.items = items;
  if (watch && watch->ended_) {
    watch->seen_ = text.get();
    out.kept = watch->keptCount();
  }
  return nullptr;
}
template <class Env>
errs::Err ReadListing(http::Response resp, Listing<Env>& out) {
  return ReadListing(std::move(resp), out, "items");
}

// Do<Env> for a reply whose list is under itemsKey, read in place; a long
// reply is checked as it arrives, where a second processor is there for it.
template <class Env>
errs::Result<Listing<Env>> DoListing(const Call& call, std::string_view itemsKey = "items") {
  ReplyScan scan;
  auto resp = [&] {
    http::FollowBodies follow(listingSplit().maxParts > 1 ? &scan : nullptr);
    return Send(call);
  }();
  if (!resp) return errs::Fail(resp.error());
  Listing<Env> out;
  if (auto e = ReadListing(std::move(*resp), out, itemsKey, &scan)) {
    return errs::Fail(detail::DecodeError(out.text->resp, std::move(e)));
  }
  return out;
}

}  // namespace velmora::sdk
