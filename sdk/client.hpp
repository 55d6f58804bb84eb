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
#include "sdk/brandloom.hpp"
#include "sdk/files.hpp"
#include "sdk/games.hpp"
#include "sdk/generation.hpp"
#include "sdk/jobs.hpp"
#include "sdk/media.hpp"
#include "sdk/mirras.hpp"
#include "sdk/options.hpp"
#include "sdk/presets.hpp"
#include "sdk/projects.hpp"
#include "sdk/realtime.hpp"
#include "sdk/references.hpp"
#include "sdk/video_analysis.hpp"
#include "sdk/wait.hpp"
#include "sdk/websites.hpp"
#include "sdk/workflows.hpp"

namespace velmora::sdk {

// The SDK's own user agent: "<sdk>/<version> <runtime>/<version>".
const std::string& DefaultUserAgent();
// Used when no base URL option is given: the build's gateway origin with "/qel".
std::string DefaultBaseURL();

// Made only by New, always held by a shared pointer: a job watch keeps the
// client alive while its poller runs.
class Velmora : public std::enable_shared_from_this<Velmora> {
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
  ImagesResource Images{this};
  VideosResource Videos{this};
  AudioResource Audio{this};
  TextsResource Texts{this};
  Models3dResource Models3d{this};
  DataResource Data{this};
  JobsResource Jobs{this};
  JobTypesResource JobTypes{this};
  MediaResource Media{this};
  FilesResource Files{this};
  ProjectsResource Projects{this};
  ProjectFoldersResource ProjectFolders{this};
  ProjectPublicationsResource ProjectPublications{this};
  BrandloomResource Brandloom{this};
  WebsitesResource Websites{this};
  RealtimeResource Realtime{this};
  GamesResource Games{this};
  VideoAnalysisResource VideoAnalysis{this};

  // Starts polling the job in the background: at once, then every Interval,
  // until it ends, a poll fails or Timeout passes. The watch owns the poller.
  JobWatch WatchJob(const http::Context& ctx, std::string_view jobID, const WaitForJobOptions& opts = {}) const;
  // The completed job, or a VelmoraError: the job ended otherwise (the job
  // inside, ErrJobNotCompleted), a poll failed (never retried), or the limit
  // passed or ctx ended (ErrTimedOut).
  errs::Result<Job> WaitForJob(const http::Context& ctx, std::string_view jobID,
                               const WaitForJobOptions& opts = {}) const;

  // The per-call editors: none, or one that sets the options' headers over
  // whatever the request already has. Only header options take effect.
  api::Editors Editors(const std::vector<Option>& opts) const;

  const std::map<std::string, std::string>& headers() const { return headers_; }
  const std::shared_ptr<http::RoundTripper>& httpClient() const { return httpClient_; }
  // The HTTP client with the same settings that follows no redirect, for
  // presigned uploads.
  const std::shared_ptr<http::RoundTripper>& uploadClient() const { return uploadClient_; }

 private:
  Velmora() = default;
  friend errs::Result<std::shared_ptr<Velmora>> New(const std::vector<Option>& options);
  errs::Err clientEditor(const http::Context& ctx, api::Request& req) const;

  KeyFunc apiKey_;
  std::map<std::string, std::string> headers_;
  std::string idempotencyKey_;
  std::shared_ptr<http::RoundTripper> httpClient_;
  std::shared_ptr<http::RoundTripper> uploadClient_;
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
