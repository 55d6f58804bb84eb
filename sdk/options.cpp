/*
 * Builds options as closures that hold their value and write it into a Config when applied, so
 * they take effect in the order of application.
 */
#include "sdk/options.hpp"

#include <utility>

namespace velmora::sdk {

Option WithAPIKeyFunc(KeyFunc fn) {
  return Option([fn = std::move(fn)](detail::Config& c) { c.apiKey = fn; });
}

Option WithBaseURL(std::string url) {
  return Option([url = std::move(url)](detail::Config& c) {
    // An empty URL also leaves one set by an earlier option.
    if (!url.empty()) c.baseURL = url;
  });
}

Option WithHTTPClient(std::shared_ptr<http::RoundTripper> client) {
  return Option([client = std::move(client)](detail::Config& c) {
    if (client) c.httpClient = client;
  });
}

Option WithHeader(std::string name, std::string value) {
  return Option([name = std::move(name), value = std::move(value)](detail::Config& c) {
    if (!c.headers) c.headers.emplace();
    (*c.headers)[name] = value;
  });
}

// An ordinary header, so a later WithHeader("User-Agent", ...) replaces it.
Option WithUserAgent(std::string value) { return WithHeader("User-Agent", std::move(value)); }

}  // namespace velmora::sdk
