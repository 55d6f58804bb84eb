#pragma once
// A list reply read once, front to back: each item decoded in turn and
// handed to the caller's ItemSink, the rest of the reply into its record.
// Nothing is built for the whole list, and the part of the reply already
// read is given back to the system as the read goes on, until the sink has
// enough: the text of the items after stays, to be read again.
//
// Where a second processor is there, a long reply is read while it
// arrives: the one thread of this file's ListReplyFollower reads the body
// as the HTTP client receives it, instead of after the last byte.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "internal/json/read.hpp"
#include "internal/mem/huge_pages.hpp"
#include "sdk/api/request.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

// Where the items of a list reply go, one at a time and in the reply's
// order. The calls come on the thread that asked for the list or, while a
// long reply arrives, on the thread of the SDK that reads it; never on
// both, and all of them before the SDK's call returns.
template <class T>
class ItemSink {
 public:
  virtual ~ItemSink() = default;
  // The reply's item list begins. again: what the sink took of this reply's
  // items so far is to be dropped (the reply holds its list once more, and
  // the last counts, as it would decoded whole; or its reading starts over).
  virtual void start(bool again) = 0;
  // The next item. A reply that fails to decode fails as a whole, after
  // some of its items were handed over: the sink keeps them only to show
  // once the whole reply decoded.
  virtual void item(const T& item) = 0;
  // Asked after each item where the reply's text can be kept: whether the
  // sink holds as much as it should. Once it says so, the items after
  // still come to item() as they are read (to be measured or checked, not
  // kept), and come once more through EachLaterItem after the call.
  virtual bool enough() { return false; }
};

// A list reply without its items: its record, the item list left empty
// (unset), and whether the reply held an item array (not null, not absent).
template <class Env>
struct ListReply {
  Env rest;
  bool items = false;
  // Where the sink had enough: the reply's text, and where in it the items
  // it did not keep begin (after the last one it kept).
  std::string text;
  std::size_t later = std::string::npos;
};

// f(item) for each item of reply that came after its sink had enough, in
// order, read again from the reply's text.
template <class T, class Env, class F>
errs::Err EachLaterItem(const ListReply<Env>& reply, F&& f) {
  if (reply.later == std::string::npos) return nullptr;
  // Items that are not read from a reply's text never come later.
  if constexpr (requires(json::Reader& r, T& item) { json::Read(r, item); }) {
    json::Reader r(std::string_view(reply.text).substr(reply.later));
    r.resumeArray();
    while (r.element(false)) {
      T item{};
      if (auto err = json::Read(r, item)) return err;
      if (!r.ok()) break;
      f(item);
    }
    return r.error();
  } else {
    return errs::Plain("listing: later items of a list that is not read from its reply");
  }
}

namespace detail {

template <class T>
struct ItemsRead {
  ItemSink<T>* sink;
  int lists = 0;                          // item members met (1 to start over)
  bool array = false;                     // the last item member was an array
  char* base = nullptr;                   // the reply's text, whose front is given back
  std::size_t first = std::string::npos;  // where the first item's text starts
  std::size_t kept = 0;                   // the text from here on is still there
  bool released = false;
  bool keep = false;                      // the text can be kept for the sink
  std::size_t later = std::string::npos;  // where the sink had enough
};

// The item member of a list reply, as its record's field.
template <class T>
errs::Err ReadItems(json::Reader& r, void* arg) {
  auto& s = *static_cast<ItemsRead<T>*>(arg);
  const json::Type t = r.next();
  s.sink->start(s.lists++ > 0);
  s.later = std::string::npos;
  s.array = t == json::Type::Array;
  if (!s.array) return json::NotA(r, t, "array");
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
    if (s.later != std::string::npos) continue;
    if (s.keep && s.sink->enough()) {
      // The text from here on is read again.
      s.later = r.offset();
      continue;
    }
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

// What reading a reply gives: the reply or its error, and, when its text
// was partly given back before the error, where its items started.
template <class Env>
struct ListRead {
  errs::Result<ListReply<Env>> reply;
  std::optional<std::size_t> cut;
};

// r read as a list reply of Env; base: its text. again: items of this reply
// went to the sink before, from a reading given up. keep: the caller keeps
// the text for the items after the sink had enough (ListReply::later).
template <class Env, class T>
ListRead<Env> ReadList(json::Reader& r, char* base, std::string_view itemsKey, ItemSink<T>& items, bool again,
                       bool keep) {
  ListReply<Env> out;
  ItemsRead<T> state{&items, again ? 1 : 0};
  state.base = base;
  state.keep = keep;
  const json::FieldHook hook{itemsKey, &ReadItems<T>, &state};
  errs::Err err = out.rest.read(r, &hook);
  r.end();
  if (!r.ok()) err = r.error();
  if (err) return {errs::Fail(err), state.released ? std::optional(state.first) : std::nullopt};
  out.items = state.array;
  out.later = state.later;
  return {std::move(out), std::nullopt};
}

// Whether this program may run on more than one processor (its affinity,
// not the machine's).
bool SecondProcessor();

}  // namespace detail

// body read as a list reply of Env whose items are under itemsKey, as
// Do<Env> decodes it: an empty body or null is an empty reply, a body that
// does not parse or decode gives that error (items may have gone to the
// sink before it was found). The front of body may be given back while it
// is read: after an error body keeps only the text before the items.
// again: as for detail::ReadList.
template <class Env, class T>
errs::Result<ListReply<Env>> ReadListReply(std::string& body, std::string_view itemsKey, ItemSink<T>& items,
                                           bool again = false) {
  if (body.empty()) {
    if (again) items.start(true);
    return ListReply<Env>{};
  }
  json::Reader r(body);
  auto read = detail::ReadList<Env>(r, body.data(), itemsKey, items, again, false);
  if (read.cut) body.resize(*read.cut);
  return std::move(read.reply);
}

// Reads a long list reply while it arrives (http::BodyFollower), on a
// thread of its own that it starts when the body does and joins in take()
// or when it goes. The sink's calls come on that thread meanwhile. Any
// failure of the thread's own (no memory) is an error of the reading.
template <class Env, class T>
class ListReplyFollower final : public http::BodyFollower {
 public:
  // The shortest body worth a thread.
  static constexpr std::size_t kMinimum = std::size_t{1} << 20;

  ListReplyFollower(std::string_view itemsKey, ItemSink<T>& items) : itemsKey_(itemsKey), items_(items) {}
  ListReplyFollower(const ListReplyFollower&) = delete;
  ListReplyFollower& operator=(const ListReplyFollower&) = delete;
  ~ListReplyFollower() override { giveUp(); }

  std::size_t minimum() const override { return kMinimum; }
  void start(const char* data, std::size_t) override {
    giveUp();
    text_ = std::make_unique<json::GrowingText>(data);
    try {
      thread_ = std::thread([this, data] { read(const_cast<char*>(data)); });
      started_ = true;
    } catch (const std::system_error&) {
      text_.reset();  // no thread: the body is read once it is in
    }
  }
  void grew(std::size_t size) override {
    if (text_) text_->grew(size);
  }
  void stop(bool complete) override {
    if (text_) text_->ended(complete);
  }

  // After the exchange: what the reading gave when it read exactly body
  // (the same bytes in the same place, whole); nothing otherwise.
  std::optional<detail::ListRead<Env>> take(std::string_view body) {
    join();
    if (!text_ || !read_ || !text_->complete() || text_->data() != body.data() || text_->size() != body.size()) {
      return std::nullopt;
    }
    return std::move(read_);
  }
  // Whether the thread handed items to the sink (a later reading of the
  // body starts over), and whether it gave text back (there is none to
  // read again).
  bool started() const { return started_; }
  bool gaveBack() const { return read_ && read_->cut.has_value(); }

 private:
  void read(char* data) {
    try {
      json::Reader r(*text_);
      read_ = detail::ReadList<Env>(r, data, itemsKey_, items_, false, true);
    } catch (...) {
      read_ = detail::ListRead<Env>{
          errs::Fail(errs::Plain("reading the reply: " + errs::ExceptionText(std::current_exception()))), {}};
    }
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // A reading still going is told its text ends short, and waited for.
  void giveUp() {
    if (text_ && thread_.joinable()) text_->ended(false);
    join();
  }

  std::string_view itemsKey_;
  ItemSink<T>& items_;
  std::unique_ptr<json::GrowingText> text_;
  std::thread thread_;
  bool started_ = false;
  std::optional<detail::ListRead<Env>> read_;
};

// How a list request is sent: with the editors given, and one more that
// lets a follower see the body.
using ListCall = std::function<errs::Result<http::Response>(const api::Editors&)>;

// Do<Env> for a list reply whose items are under itemsKey, read once as by
// ReadListReply: while it arrives when it is long and a second processor is
// there, else once it is in.
template <class Env, class T>
errs::Result<ListReply<Env>> DoList(const ListCall& call, api::Editors editors, std::string_view itemsKey,
                                    ItemSink<T>& items) {
  std::optional<ListReplyFollower<Env, T>> follower;
  if (detail::SecondProcessor()) {
    follower.emplace(itemsKey, items);
    editors.push_back([f = &*follower](const http::Context&, api::Request& req) -> errs::Err {
      req.http.follower = f;
      return nullptr;
    });
  }
  auto resp = Send([&] { return call(editors); });
  if (!resp) return errs::Fail(resp.error());
  std::optional<detail::ListRead<Env>> read;
  if (follower) read = follower->take(resp->body);
  if (!read) {
    // Its text went back as it was read: a reading given up cannot start
    // over. The body stays put while followed, so this is only a guard.
    if (follower && follower->gaveBack()) {
      return errs::Fail(detail::DecodeError(*resp, errs::Plain("the reply moved while it was read")));
    }
    const bool again = follower && follower->started();
    if (resp->body.empty()) return ListReply<Env>{};
    json::Reader r(resp->body);
    read = detail::ReadList<Env>(r, resp->body.data(), itemsKey, items, again, true);
  }
  if (read->cut) resp->body.resize(*read->cut);
  if (!read->reply) return errs::Fail(detail::DecodeError(*resp, read->reply.error()));
  if (read->reply->later != std::string::npos) read->reply->text = std::move(resp->body);
  return std::move(read->reply);
}

}  // namespace velmora::sdk
