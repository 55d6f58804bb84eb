#pragma once
// The developer API reached through the gateway client rather than the SDK:
// media uploads and lookups, image generations and job waits. Used by
// `marketplace-cards` and `product-photoshoot`. Gateway failures come back
// as the gateway made them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/cmd/shared/decode.hpp"
#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"
#include "internal/service/gateway.hpp"

namespace velmora::cmd {

// The first error of a record's members; an input that is neither an object
// nor null is a type error.
errs::Err developerRecord(json::DecodeContext& c, const json::Value& v, std::initializer_list<errs::Err> fields);

struct developerMediaUploadSlot {
  std::string ID, Type, URL, UploadURL, ContentType;
  errs::Err decode(json::DecodeContext& c, const json::Value& v);
};

struct developerMediaConfirmation {
  std::string ID, Status;
  errs::Err decode(json::DecodeContext& c, const json::Value& v);
};

struct developerMediaItem {
  std::string ID, Type, URL;
  errs::Err decode(json::DecodeContext& c, const json::Value& v);
};

struct developerMediaListResponse {
  std::vector<developerMediaItem> Items;
  std::optional<std::string> Cursor;
  errs::Err decode(json::DecodeContext& c, const json::Value& v);
};

struct developerGenerationJob {
  std::string ID, JobType;
  double Credits = 0;
  errs::Err decode(json::DecodeContext& c, const json::Value& v);
};

struct developerJob {
  std::string ID, Status, DisplayName, JobType;
  std::optional<std::string> ResultURL, MinResultURL, ThumbnailURL;
  json::Value Params;
  errs::Err decode(json::DecodeContext& c, const json::Value& v);

  // The first non-empty of the result, minimal result and thumbnail URLs.
  std::string bestURL() const;
};

// "completed", "failed", "nsfw", "canceled", "ip_detected": a wait ends there.
bool isDeveloperTerminalStatus(std::string_view status);

struct DeveloperMedia {
  std::string ID, Type, URL;
};

// Asks for an upload slot (with the file's extension, case kept), streams
// the file to the presigned URL and confirms it.
errs::Result<DeveloperMedia> uploadFileWithDeveloperAPI(const Context& ctx, const service::Client& gw,
                                                        const std::string& path, std::string_view mediaType);
// A local path given where an image is wanted: it must exist (else the
// user-input error notFound), be an image by its extension (else "<command>
// only accepts image inputs; got <kind> for <path>"), and is then uploaded.
errs::Result<DeveloperMedia> uploadDeveloperImage(const Context& ctx, const service::Client& gw,
                                                  const std::string& path, std::string notFound,
                                                  std::string_view command);
// An earlier upload among the 10 most recent pages of 100; the id must match
// byte for byte.
errs::Result<DeveloperMedia> findDeveloperMediaByID(const Context& ctx, const service::Client& gw,
                                                    std::string_view id, std::string_view mediaType);
errs::Result<developerGenerationJob> createDeveloperImageGeneration(const Context& ctx, const service::Client& gw,
                                                                    std::string_view model,
                                                                    const json::Value& params);
errs::Result<developerJob> getDeveloperJob(const Context& ctx, const service::Client& gw, std::string_view id);
// Polls at once, then every interval, until the job reaches a terminal
// status (returned whatever it is) or the time limit passes. Writes nothing.
errs::Result<developerJob> waitDeveloperJob(const Context& ctx, const service::Client& gw, std::string_view id,
                                            cli::Duration timeout, cli::Duration interval);

struct Job;  // internal/cmd/shared/job_record.hpp
// The job as the client records it: bestURL() as its result URL, no creation
// time, and its parameters as JSON text when the object has any.
Job jobFromDeveloperAPI(const developerJob& job);

}  // namespace velmora::cmd
