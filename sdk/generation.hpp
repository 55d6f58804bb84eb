#pragma once
// Generation requests: one Create per media kind. Each answers at once with
// the job that runs the generation; Jobs and WaitForJob follow it from there.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "sdk/api/generated/models_common.hpp"
#include "sdk/api/generated/models_generations.hpp"
#include "sdk/body.hpp"
#include "sdk/options.hpp"

namespace velmora::sdk {

class Velmora;

// What every Create and the cost estimate send.
struct GenerationInput {
  std::string JobType;  // the path's job type, sent as given
  std::optional<ParamMap> Params;  // "params"; JSON null when absent
  std::optional<api::Pricing> Pricing;
  std::optional<api::GenerationMeta> Meta;  // sent only when it holds anything
  std::string FolderID;  // sent only when not empty (never with a cost estimate)
};

struct GenerationJob : api::GenerationJob {
  // {"id": the job's id, "type": kind}.
  std::map<std::string, std::string> JobRef(std::string kind) const;
};

enum class GenerationKind { Images, Videos, Audio, Texts, Models3d, Data };

// POST /developer/v2alpha/<kind>/<job type>/generations with the generation
// body; no idempotency key unless the per-call options carry one.
template <GenerationKind K>
class GenerationResource {
 public:
  explicit GenerationResource(Velmora* client) : c(client) {}

  // A parameter JSON cannot carry (NaN, infinities) fails as a transport
  // error and nothing is sent.
  errs::Result<GenerationJob> Create(const http::Context& ctx, const GenerationInput& in,
                                     const std::vector<Option>& opts = {}) const;

 private:
  Velmora* c;
};

using ImagesResource = GenerationResource<GenerationKind::Images>;
using VideosResource = GenerationResource<GenerationKind::Videos>;
using AudioResource = GenerationResource<GenerationKind::Audio>;
using TextsResource = GenerationResource<GenerationKind::Texts>;
using Models3dResource = GenerationResource<GenerationKind::Models3d>;
using DataResource = GenerationResource<GenerationKind::Data>;

extern template class GenerationResource<GenerationKind::Images>;
extern template class GenerationResource<GenerationKind::Videos>;
extern template class GenerationResource<GenerationKind::Audio>;
extern template class GenerationResource<GenerationKind::Texts>;
extern template class GenerationResource<GenerationKind::Models3d>;
extern template class GenerationResource<GenerationKind::Data>;

namespace detail {
// Encodes the body (a failure is a transport error: nothing is sent), then
// sends it with `send` and decodes the reply into T.
template <class T>
errs::Result<T> GenerationCall(const GenerationInput& in,
                               const std::function<errs::Result<http::Response>(std::string body)>& send);
}  // namespace detail

}  // namespace velmora::sdk
