/*
 * Wraps one HTTP round trip in telemetry calls and hands the inner result back unchanged, whether
 * it succeeded or failed.
 */
#include "internal/service/breadcrumbs.hpp"

#include <chrono>

#include "internal/http/url.hpp"
#include "internal/telemetry/telemetry.hpp"

namespace velmora::service {

errs::Result<http::Response> BreadcrumbTransport::RoundTrip(const http::Request& req, const http::Context& ctx) {
  // The steady clock keeps the duration right when the wall clock is changed meanwhile.
  const auto start = std::chrono::steady_clock::now();
  const std::string shown = http::WithoutQuery(req.url);
  telemetry::AddHTTPBreadcrumb(req.method, shown);
  auto resp = inner_->RoundTrip(req, ctx);
  telemetry::SetLastHTTP(req.method, shown, resp ? resp->status : 0, std::chrono::steady_clock::now() - start);
  return resp;
}

}  // namespace velmora::service
