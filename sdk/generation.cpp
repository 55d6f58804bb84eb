/*
 * Encodes a generation request and posts it to the endpoint of its media kind. Create chooses the
 * raw call at compile time and passes it as a callback to GenerationCall, which builds the body,
 * stops if that fails and otherwise has the reply decoded. The cost estimate of the jobs resource
 * goes through the same function.
 */
#include "sdk/generation.hpp"

#include "sdk/client.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

std::map<std::string, std::string> GenerationJob::JobRef(std::string kind) const {
  return SourceRef(Id, std::move(kind));
}

namespace detail {
template <class T>
errs::Result<T> GenerationCall(const GenerationInput& in,
                               const std::function<errs::Result<http::Response>(std::string body)>& send) {
  auto body = GenerationBody(in.Params, in.Pricing, in.Meta, in.FolderID);
  // The failure is local, yet it is reported like a lost request, with status 0; the real reason
  // is in the cause.
  if (!body) return errs::Fail(NewTransportError(body.error()));
  // The body is moved out here, so this callback is good for a single run.
  return Do<T>([&] { return send(std::move(*body)); });
}
// The template is defined only in this file, so each reply type used elsewhere needs its own
// instantiation here, or the program will not link.
template errs::Result<GenerationJob> GenerationCall<GenerationJob>(
    const GenerationInput&, const std::function<errs::Result<http::Response>(std::string)>&);
template errs::Result<api::CostEstimate> GenerationCall<api::CostEstimate>(
    const GenerationInput&, const std::function<errs::Result<http::Response>(std::string)>&);
}  // namespace detail

template <GenerationKind K>
errs::Result<GenerationJob> GenerationResource<K>::Create(const http::Context& ctx, const GenerationInput& in,
                                                          const std::vector<Option>& opts) const {
  auto editors = c->Editors(opts);
  constexpr std::string_view kJSON = "application/json";
  return detail::GenerationCall<GenerationJob>(in, [&](std::string body) {
    const api::Client& raw = c->Raw;
    api::Body b(std::move(body));
    // Only the branch for K survives instantiation. A kind without a branch would leave the
    // callback returning void, which does not convert to the function type GenerationCall takes,
    // so the omission shows at compile time.
    if constexpr (K == GenerationKind::Images) return raw.CreateImageWithBody(ctx, in.JobType, nullptr, kJSON, b, editors);
    if constexpr (K == GenerationKind::Videos) return raw.CreateVideoWithBody(ctx, in.JobType, nullptr, kJSON, b, editors);
    if constexpr (K == GenerationKind::Audio) return raw.CreateAudioWithBody(ctx, in.JobType, nullptr, kJSON, b, editors);
    if constexpr (K == GenerationKind::Texts) return raw.CreateTextWithBody(ctx, in.JobType, nullptr, kJSON, b, editors);
    if constexpr (K == GenerationKind::Models3d) {
      return raw.CreateModel3dWithBody(ctx, in.JobType, nullptr, kJSON, b, editors);
    }
    if constexpr (K == GenerationKind::Data) return raw.CreateDataWithBody(ctx, in.JobType, nullptr, kJSON, b, editors);
  });
}

// These match the extern template declarations in the header, which stop other units from
// instantiating the class; a new kind needs a line in both places.
template class GenerationResource<GenerationKind::Images>;
template class GenerationResource<GenerationKind::Videos>;
template class GenerationResource<GenerationKind::Audio>;
template class GenerationResource<GenerationKind::Texts>;
template class GenerationResource<GenerationKind::Models3d>;
template class GenerationResource<GenerationKind::Data>;

}  // namespace velmora::sdk
