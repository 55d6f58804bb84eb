#include "sdk/paging.hpp"

#include <charconv>
#include <cmath>

namespace velmora::sdk {

namespace detail {
errs::Err PagingError(std::string message) { return errs::New(errs::KindAPI, std::move(message)); }
}  // namespace detail

std::optional<std::string> FloatCursorToString(std::optional<double> cursor) {
  if (!cursor) return std::nullopt;
  if (std::isnan(*cursor)) return std::string("NaN");
  if (std::isinf(*cursor)) return std::string(*cursor > 0 ? "+Inf" : "-Inf");
  char buf[400];  // the longest fixed form of a double is about 330 characters
  auto res = std::to_chars(buf, buf + sizeof buf, *cursor, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

}  // namespace velmora::sdk
