/*
 * Forwards deploy and publish requests to the client's raw API and decodes the replies into typed
 * results. Both methods are stateless: context, body and options come from the caller, and Do
 * handles the outcome.
 */
#include "sdk/games.hpp"

#include "sdk/client.hpp"
#include "sdk/request.hpp"

namespace velmora::sdk {

errs::Result<api::GameDeployResponse> GamesResource::Deploy(const http::Context& ctx,
                                                            const api::GameDeployRequest& body,
                                                            const std::vector<Option>& opts) const {
  // The editors are built inside the callback, as part of making the request itself.
  return Do<api::GameDeployResponse>([&] { return c->Raw.DeployGame(ctx, body, c->Editors(opts)); });
}

errs::Result<api::GamePublishResponse> GamesResource::Publish(const http::Context& ctx,
                                                              const api::GamePublishRequest& body,
                                                              const std::vector<Option>& opts) const {
  return Do<api::GamePublishResponse>([&] { return c->Raw.PublishGame(ctx, body, c->Editors(opts)); });
}

}  // namespace velmora::sdk
