#pragma once
// A list reply read once, front to back: each item decoded in turn and
// handed to the caller's ItemSink, the rest of the reply into its record.
// Nothing is built for the whole list, and the part of the reply already
// read is given back to the system as the read goes on.
#include <string>
#include <string_view>

#include "internal/json/read.hpp"
#include "internal/mem/huge_pages.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

// Where the items of a list reply go, one at a time, on the thread that
// reads the reply and in the reply's order.
template <class T>
class ItemSink {
 public:
  virtual ~ItemSink() = default;
  // The reply's item list begins. again: the reply holds one more, which
  // counts instead of the earlier one (as it would decoded whole): what the
  // sink took of this reply's items so far is to be dropped.
  virtual void start(bool again) = 0;
  // The next item. A reply that fails to decode fails as a whole, after
  // some of its items were handed over: the sink keeps them only to show
  // once the whole reply decoded.
  virtual void item(const T& item) = 0;
};

// A list reply without its items: its record, the item list left empty
// (unset), and whether the reply held an item array (not null, not absent).
template <class Env>
struct ListReply {
  Env rest;
  bool items = false;
};

namespace detail {

template <class T>
struct ItemsRead {
  ItemSink<T>* sink;
  bool array = false;   // the last item member was an array
  int lists = 0;        // item members met
  char* base;                             // the reply's text, whose front is given back
  std::size_t first = std::string::npos;  // where the first item's text starts
  std::size_t kept = 0;                   // the text from here on is still there
  bool released = false;
};

// The item member of a list reply, as its record's field.
template <class T>
errs::Err ReadItems(json::Reader& r, void* arg) {
  auto& s = *static_cast<ItemsRead<T>*>(arg);
  const json::Type t = r.next();
  s.sink->start(s.lists++ > 0);
  s.array = t == json::Type::Array;
  if (!s.array) {
    if (t == json::Type::Null) {
      r.null();
    } else if (t != json::Type::Raw) {
      r.skip();
      return r.mismatch(t, "array");
    }
    return nullptr;
  }
  if (!r.enterArray()) return nullptr;
  json::Reader::Step step(r);
  errs::Err err;
  std::size_t i = 0;
  for (bool first = true; r.element(first); first = false, ++i) {
    if (err) {
      // The first failing item fails the list; the rest is only checked.
      r.skip();
      continue;
    }
    if (s.first == std::string::npos) s.first = s.kept = r.offset();
    step.index(i);
    T item{};
    err = json::Read(r, item);
    if (err || !r.ok()) continue;
    s.sink->item(item);
    // The text read is not read again: its memory goes back in large steps.
    if (r.offset() - s.kept >= 2 * mem::kHugePage) {
      mem::ReleasePages(s.base + s.kept, r.offset() - s.kept);
      const auto end = reinterpret_cast<std::uintptr_t>(s.base + r.offset()) & ~std::uintptr_t{mem::kHugePage - 1};
      s.kept = end - reinterpret_cast<std::uintptr_t>(s.base);
      s.released = true;
    }
  }
  return err;
}

}  // namespace detail

// body read as a list reply of Env whose items are under itemsKey, as
// Do<Env> decodes it: an empty body or null is an empty reply, a body that
// does not parse or decode gives that error (items may have gone to the
// sink before it was found). The front of body may be given back while it
// is read: after an error body keeps only the text before the items.
template <class Env, class T>
errs::Result<ListReply<Env>> ReadListReply(std::string& body, std::string_view itemsKey, ItemSink<T>& items) {
  ListReply<Env> out;
  if (body.empty()) return out;
  detail::ItemsRead<T> state{&items};
  state.base = body.data();
  const json::FieldHook hook{itemsKey, &detail::ReadItems<T>, &state};
  json::Reader r(body);
  errs::Err err = out.rest.read(r, &hook);
  r.end();
  if (!r.ok()) err = r.error();
  if (err) {
    if (state.released) body.resize(state.first);
    return errs::Fail(err);
  }
  out.items = state.array;
  return out;
}

// Do<Env> for a list reply whose items are under itemsKey, read as it is
// by ReadListReply.
template <class Env, class T>
errs::Result<ListReply<Env>> DoList(const Call& call, std::string_view itemsKey, ItemSink<T>& items) {
  auto resp = Send(call);
  if (!resp) return errs::Fail(resp.error());
  auto out = ReadListReply<Env>(resp->body, itemsKey, items);
  if (!out) return errs::Fail(detail::DecodeError(*resp, out.error()));
  return out;
}

}  // namespace velmora::sdk
