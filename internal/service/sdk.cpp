/*
 * Turns a configuration and an identity into the option list of an SDK client. No token is read
 * here: the client gets a callback for it.
 */
#include "internal/service/sdk.hpp"

#include "internal/auth/credentials.hpp"
#include "internal/service/gateway.hpp"

namespace velmora::service {

errs::Result<std::shared_ptr<sdk::Velmora>> NewSDK(const config::Config& cfg, const Identity& caller,
                                                   std::shared_ptr<http::RoundTripper> transport,
                                                   std::shared_ptr<http::RoundTripper> tokenTransport) {
  std::vector<sdk::Option> opts;
  opts.push_back(sdk::WithHTTPClient(std::move(transport)));
  for (auto& h : caller.Headers(cfg.WorkspaceID)) opts.push_back(sdk::WithHeader(h.name, std::move(h.value)));
  // Holds its own copies of cfg and tokenTransport, since the client can call it after this
  // function has returned.
  opts.push_back(sdk::WithAPIKeyFunc([cfg, tokenTransport](const http::Context&) {
    return auth::AccessToken(cfg, tokenTransport.get());
  }));
  opts.push_back(sdk::WithBaseURL(sdkBaseURL(cfg)));
  return sdk::New(opts);
}

}  // namespace velmora::service
