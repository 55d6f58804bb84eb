/*
 * Sets up a REST client from options and drives its calls through one path, send. There a built
 * request gets its context, passes the client-wide editors and then the call's own, and goes to
 * the doer. The first error ends the call and comes back unchanged, so a request that failed to
 * build or was refused by an editor does not reach the doer.
 */
#include "sdk/api/client.hpp"

#include <utility>

namespace velmora::sdk::api {

errs::Result<http::Response> RoundTripperDoer::Do(const Request& req) {
  return transport_->RoundTrip(req.http, req.context);
}

errs::Result<Client> NewClient(std::string server, const std::vector<ClientOption>& options) {
  struct Client c;
  c.Server = std::move(server);
  for (const auto& opt : options) {
    if (auto e = opt(c)) return errs::Fail(e);
  }
  // Done after the options, so a Server changed by an option gets its slash too.
  if (!c.Server.ends_with('/')) c.Server.push_back('/');
  if (!c.Doer) c.Doer = std::make_shared<RoundTripperDoer>(std::make_shared<http::Client>());
  return c;
}

ClientOption WithHTTPClient(std::shared_ptr<HttpRequestDoer> doer) {
  return [doer = std::move(doer)](struct Client& c) -> errs::Err {
    c.Doer = doer;
    return nullptr;
  };
}

ClientOption WithHTTPClient(std::shared_ptr<http::RoundTripper> transport) {
  return WithHTTPClient(std::shared_ptr<HttpRequestDoer>(std::make_shared<RoundTripperDoer>(std::move(transport))));
}

ClientOption WithRequestEditorFn(RequestEditorFn editor) {
  return [editor = std::move(editor)](struct Client& c) -> errs::Err {
    c.RequestEditors.push_back(editor);
    return nullptr;
  };
}

errs::Err Client::applyEditors(const http::Context& ctx, Request& req, const Editors& editors) const {
  for (const auto& e : RequestEditors) {
    if (auto err = e(ctx, req)) return err;
  }
  for (const auto& e : editors) {
    if (auto err = e(ctx, req)) return err;
  }
  return nullptr;
}

errs::Result<http::Response> Client::send(const http::Context& ctx, errs::Result<Request> built,
                                          const Editors& editors) const {
  if (!built) return errs::Fail(built.error());
  // Set before the editors run, since they may read req.context.
  built->context = ctx;
  if (auto e = applyEditors(ctx, *built, editors)) return errs::Fail(e);
  // Reached by a Client filled in without NewClient, which would have supplied a doer.
  if (!Doer) return errs::Fail(errs::Plain("REST client has no HTTP client"));
  return Doer->Do(*built);
}

}  // namespace velmora::sdk::api
