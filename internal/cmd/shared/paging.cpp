/*
 * Walks a paged list by passing each returned cursor to the next call, and turns paging that would
 * not end into an error.
 */
#include "internal/cmd/shared/paging.hpp"

#include <unordered_set>

#include "sdk/paging.hpp"

namespace velmora::cmd {

errs::Err followCursors(std::string_view source, const PageFunc& page) {
  std::unordered_set<std::string> seen;
  std::optional<std::string> cursor;
  for (int pages = 1;; ++pages) {
    auto next = page(cursor);
    if (!next) return next.error();
    if (!*next || (*next)->empty()) return nullptr;
    if (!seen.insert(**next).second) {
      return errs::New(errs::KindAPI, std::string(source) + " returned a repeated cursor.");
    }
    // Comes after the end check, so a list that ends exactly on page kMaxPages still succeeds.
    if (pages >= sdk::kMaxPages) return errs::New(errs::KindAPI, std::string(source) + " did not stop paging.");
    cursor = std::move(*next);
  }
}

}  // namespace velmora::cmd
