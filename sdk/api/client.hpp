#pragma once
// The REST client of the service's developer API: one method per operation
// (and a WithBody twin for each operation with a body). A call builds the
// request, lets the editors change it and sends it with the doer; the raw
// response comes back whatever its status. No retry, no time-out and no
// authentication of its own: callers add those through the doer and editors.
//
// Absent parameter records are null pointers. The request builders
// (New<Op>Request, New<Op>RequestWithBody) are declared in
// sdk/api/generated/requests.hpp.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/api/generated/requests.hpp"
#include "sdk/api/request.hpp"

namespace velmora::sdk::api {

// Not changed after NewClient returns; calls only read it, so several may run
// at once as far as the doer and the editors allow.
struct Client {
  // Base URL of the service; after NewClient it ends in "/".
  std::string Server;
  // Sends every request.
  std::shared_ptr<HttpRequestDoer> Doer;
  // Run in order on every request, before the call's own editors.
  Editors RequestEditors;

#include "sdk/api/generated/client_methods.inc"

 private:
  // Attaches ctx, runs the editors (client-wide, then the call's) and sends.
  errs::Result<http::Response> send(const http::Context& ctx, errs::Result<Request> built,
                                    const Editors& editors) const;
  errs::Err applyEditors(const http::Context& ctx, Request& req, const Editors& editors) const;
};

// Changes a client under construction; an error ends the construction.
using ClientOption = std::function<errs::Err(Client&)>;

// Applies the options in order, makes Server end in "/" and, without a doer,
// uses a fresh HTTP client of the HTTP module with its default settings.
errs::Result<Client> NewClient(std::string server, const std::vector<ClientOption>& options = {});

// The doer that sends every request.
ClientOption WithHTTPClient(std::shared_ptr<HttpRequestDoer> doer);
// The same over a round tripper of the HTTP module.
ClientOption WithHTTPClient(std::shared_ptr<http::RoundTripper> transport);
// Appends a client-wide editor.
ClientOption WithRequestEditorFn(RequestEditorFn editor);

}  // namespace velmora::sdk::api
