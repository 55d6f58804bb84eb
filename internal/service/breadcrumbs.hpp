#pragma once
// A round tripper that records every exchange it passes on for crash
// reports: a breadcrumb as it starts, then its method, status (0 without a
// reply) and duration. Addresses are passed on without their query, which
// can hold a signature.
#include <memory>

#include "internal/http/http.hpp"

namespace velmora::service {

class BreadcrumbTransport : public http::RoundTripper {
 public:
  explicit BreadcrumbTransport(std::shared_ptr<http::RoundTripper> inner) : inner_(std::move(inner)) {}
  errs::Result<http::Response> RoundTrip(const http::Request& req, const http::Context& ctx) override;

 private:
  std::shared_ptr<http::RoundTripper> inner_;
};

}  // namespace velmora::service
