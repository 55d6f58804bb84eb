#include "sdk/listing_inplace.hpp"

#include <sched.h>

#include <system_error>
#include <thread>

namespace velmora::sdk {

namespace {

// The processors this program may run on (its affinity, not the machine's).
std::size_t usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
}

}  // namespace

// Made only when a body is followed: most replies are too short for it.
struct ReplyScan::Impl {
  std::unique_ptr<json::GrowingText> text;
  std::thread thread;
  std::optional<errs::Result<json::Document>> result;

  void join() {
    if (thread.joinable()) thread.join();
  }
  // A scan still reading is told its text ends short, and waited for.
  void giveUp() {
    if (text && thread.joinable()) text->ended(false);
    join();
  }
};

ReplyScan::ReplyScan() = default;

ReplyScan::~ReplyScan() {
  if (impl_) impl_->giveUp();
}

void ReplyScan::start(const char* data, std::size_t room) {
  if (!impl_) impl_ = std::make_unique<Impl>();
  Impl& s = *impl_;
  s.giveUp();
  s.result.reset();
  s.text = std::make_unique<json::GrowingText>(data);
  try {
    s.thread = std::thread([&s, room] { s.result.emplace(json::Document::Parse(*s.text, room)); });
  } catch (const std::system_error&) {
    // No thread: the body is parsed once it is in.
    s.text.reset();
  }
}

void ReplyScan::grew(std::size_t size) {
  if (impl_ && impl_->text) impl_->text->grew(size);
}

void ReplyScan::stop(bool complete) {
  if (!impl_ || !impl_->text) return;
  impl_->text->ended(complete);
  impl_->join();
}

std::optional<json::Document> ReplyScan::take(std::string_view body) {
  if (!impl_) return std::nullopt;
  Impl& s = *impl_;
  s.join();
  if (!s.text || !s.result || !*s.result || !s.text->complete() || s.text->data() != body.data() ||
      s.text->size() != body.size()) {
    return std::nullopt;
  }
  std::optional<json::Document> doc(std::move(**s.result));
  s.result.reset();
  s.text.reset();
  return doc;
}

ListingSplit& listingSplit() {
  // A part of fewer items than this costs more to start than it saves.
  static ListingSplit split{std::min<std::size_t>(usableProcessors(), 8), 2048};
  return split;
}

}  // namespace velmora::sdk
