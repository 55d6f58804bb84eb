#pragma once
// What the REST client works with: a request under construction, the body of
// a WithBody call, the editors that change a request before it is sent and
// the doer that sends it.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/context.hpp"
#include "internal/http/http.hpp"

namespace velmora::sdk::api {

// A request on its way out: what goes on the wire and the context it is sent
// under (the background context until an operation attaches the caller's).
struct Request {
  http::Request http;
  http::Context context;
};

// The body of a WithBody call: bytes in memory, which carry their length and
// can be sent again, or a stream that is read once.
struct Body {
  Body() = default;
  Body(std::string data) : bytes(std::move(data)) {}
  Body(const char* data) : bytes(data) {}
  // length: the stream's size when known, -1 otherwise (sent chunked).
  Body(std::shared_ptr<http::BodyReader> reader, std::int64_t length = -1)
      : stream(std::move(reader)), length(length) {}

  std::string bytes;
  std::shared_ptr<http::BodyReader> stream;
  std::int64_t length = -1;
};

// Changes an outgoing request (in practice: its headers). An error stops the
// call before anything is sent.
using RequestEditorFn = std::function<errs::Err(const http::Context&, Request&)>;
using Editors = std::vector<RequestEditorFn>;

// Sends a request and hands back the response as it came.
class HttpRequestDoer {
 public:
  virtual ~HttpRequestDoer() = default;
  virtual errs::Result<http::Response> Do(const Request& req) = 0;
};

// The doer over a round tripper of the HTTP module (its client, or a
// transport that decorates one).
class RoundTripperDoer final : public HttpRequestDoer {
 public:
  explicit RoundTripperDoer(std::shared_ptr<http::RoundTripper> transport) : transport_(std::move(transport)) {}
  errs::Result<http::Response> Do(const Request& req) override;
  const std::shared_ptr<http::RoundTripper>& transport() const { return transport_; }

 private:
  std::shared_ptr<http::RoundTripper> transport_;
};

}  // namespace velmora::sdk::api
