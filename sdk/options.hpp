#pragma once
// Options of the SDK client. The same options serve per call, where only the
// headers (and an idempotency key) take effect.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "internal/errs/errs.hpp"
#include "internal/http/context.hpp"
#include "internal/http/http.hpp"

namespace velmora::sdk {

// Yields the bearer token; called on the thread that makes each request.
using KeyFunc = std::function<errs::Result<std::string>(const http::Context&)>;

namespace detail {
// What options fill in; only the constructors below write it.
struct Config {
  KeyFunc apiKey;
  std::string baseURL;
  std::shared_ptr<http::RoundTripper> httpClient;
  std::string idempotencyKey;
  // Names as the options wrote them; created by the first header option.
  std::optional<std::map<std::string, std::string>> headers;
};
}  // namespace detail

class Option {
 public:
  void apply(detail::Config& c) const { fn_(c); }

 private:
  explicit Option(std::function<void(detail::Config&)> fn) : fn_(std::move(fn)) {}
  std::function<void(detail::Config&)> fn_;

  friend Option WithAPIKeyFunc(KeyFunc fn);
  friend Option WithBaseURL(std::string url);
  friend Option WithHTTPClient(std::shared_ptr<http::RoundTripper> client);
  friend Option WithHeader(std::string name, std::string value);
};

Option WithAPIKeyFunc(KeyFunc fn);
// "" keeps the default.
Option WithBaseURL(std::string url);
// Null keeps the default (a shared client without a time-out).
Option WithHTTPClient(std::shared_ptr<http::RoundTripper> client);
// A later option with the same name, letter for letter, replaces the value.
Option WithHeader(std::string name, std::string value);
Option WithUserAgent(std::string value);

}  // namespace velmora::sdk
