#pragma once
// The SDK client: the generated REST client (Raw) plus what every request
// needs (default headers, the bearer token, the HTTP client). Built once by
// New and never changed afterwards, so calls may run on several threads.
//
// Adding a resource: declare `class FooResource` in sdk/foo.hpp holding only
// `Velmora* c` (a back reference; the client owns its resources), give each
// method the call's context first and `const std::vector<Option>& opts = {}`
// last, pass `c->Editors(opts)` to the Raw operation inside a request-path
// call (sdk/request.hpp), and add a `FooResource Foo{this};` member below.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "sdk/account.hpp"
#include "sdk/api/client.hpp"
#include "sdk/mirras.hpp"
#include "sdk/options.hpp"
#include "sdk/presets.hpp"
#include "sdk/references.hpp"
#include "sdk/workflows.hpp"

namespace velmora::sdk {

// The SDK's own user agent: "<sdk>/<version> <runtime>/<version>".
const std::string& DefaultUserAgent();
// Used when no base URL option is given: the build's gateway origin with "/qel".
std::string DefaultBaseURL();

class Velmora {
 public:
  Velmora(const Velmora&) = delete;
  Velmora& operator=(const Velmora&) = delete;

  // Public so that any operation can be called directly: such a call gets the
  // default headers and the bearer token but reads its raw reply itself.
  api::Client Raw;

  AccountResource Account{this};
  ReferencesResource References{this};
  MirrasResource Mirras{this};
  PresetsResource Presets{this};
  WorkflowsResource Workflows{this};

  // The per-call editors: none, or one that sets the options' headers over
  // whatever the request already has. Only header options take effect.
  api::Editors Editors(const std::vector<Option>& opts) const;

  const std::map<std::string, std::string>& headers() const { return headers_; }
  const std::shared_ptr<http::RoundTripper>& httpClient() const { return httpClient_; }

 private:
  Velmora() = default;
  friend errs::Result<std::shared_ptr<Velmora>> New(const std::vector<Option>& options);
  errs::Err clientEditor(const http::Context& ctx, api::Request& req) const;

  KeyFunc apiKey_;
  std::map<std::string, std::string> headers_;
  std::string idempotencyKey_;
  std::shared_ptr<http::RoundTripper> httpClient_;
};

errs::Result<std::shared_ptr<Velmora>> New(const std::vector<Option>& options = {});

// Puts the headers (under their canonical names) and a non-empty idempotency
// key on a request; with onlyWhereAbsent, a header the request already has
// with a non-empty value is kept.
void ApplyHeaders(http::Headers& h, const std::map<std::string, std::string>& headers,
                  const std::string& idempotencyKey, bool onlyWhereAbsent);
// "content-type" -> "Content-Type"; names with bytes outside a header token
// stay as given.
std::string CanonicalHeaderKey(std::string_view name);

// Whether a job status is final ("completed", "failed", "canceled", "nsfw",
// "ip_detected").
bool IsTerminalJobStatus(std::string_view status);

}  // namespace velmora::sdk
