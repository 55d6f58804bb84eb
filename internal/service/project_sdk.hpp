#pragma once
// The project SDK: the SDK client over a transport that keeps the raw body of
// the last reply, so the project commands can print the service's reply as
// it came (every key of it) instead of the SDK's typed record. On HTTP 401
// the transport refreshes the token once and repeats the request once.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "internal/config/config.hpp"
#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "internal/service/gateway.hpp"
#include "internal/service/identity.hpp"
#include "sdk/client.hpp"

namespace velmora::service {

// A new access token after the service refused stale.
using TokenRefresher = std::function<errs::Result<std::string>(const std::string& stale)>;

class projectTransport : public http::RoundTripper {
 public:
  projectTransport(std::shared_ptr<http::RoundTripper> base, TokenRefresher refresh)
      : base_(std::move(base)), refresh_(std::move(refresh)) {}

  // A 401 to a request that carried a bearer token and whose body can be
  // sent again: refresh, then send it once more with the new token (the
  // second reply stands, whatever it is). A request without a token is never
  // repeated and never given one.
  errs::Result<http::Response> RoundTrip(const http::Request& req, const http::Context& ctx) override;

  // The last reply the SDK received.
  struct Capture {
    std::string body;
    errs::Err readErr;  // the body broke off
    int status = 0;
  };
  Capture TakeCapture();
  void ResetCapture();

  // Held by ProjectSDK::Call for a whole call.
  std::mutex callMu;

 private:
  std::shared_ptr<http::RoundTripper> base_;
  TokenRefresher refresh_;
  std::mutex captureMu_;
  Capture capture_;
};

class ProjectSDK {
 public:
  ProjectSDK(std::shared_ptr<sdk::Velmora> client, std::shared_ptr<projectTransport> transport)
      : Client(std::move(client)), transport_(std::move(transport)) {}

  std::shared_ptr<sdk::Velmora> Client;

  // Runs one SDK call (fn returns an errs::Err or an errs::Result, whose value
  // is not used) and, with out, decodes the raw reply body into it (keys out
  // does not declare are ignored). The call's error comes back through
  // MapSDKError. Calls are serialised; fn must not call Call again.
  template <class F>
  errs::Err Call(F&& fn, const Sink& out = nullptr) const {
    return call(
        [&fn](sdk::Velmora& v) -> errs::Err {
          auto r = fn(v);
          if constexpr (std::is_same_v<decltype(r), errs::Err>) {
            return r;
          } else {
            return r ? nullptr : r.error();
          }
        },
        out);
  }

 private:
  errs::Err call(const std::function<errs::Err(sdk::Velmora&)>& fn, const Sink& out) const;
  std::shared_ptr<projectTransport> transport_;
};

// The project SDK for cfg (its WorkspaceID is the workspace the requests
// name): requests go through transport, token refreshes through
// tokenTransport (null: a client with the token time-out).
errs::Result<std::shared_ptr<ProjectSDK>> NewProjectSDK(const config::Config& cfg, const Identity& caller,
                                                        std::shared_ptr<http::RoundTripper> transport,
                                                        std::shared_ptr<http::RoundTripper> tokenTransport);

}  // namespace velmora::service
