/*
 * Declares the resource through which callers deploy and publish games. It holds only a pointer to
 * the client.
 */
#pragma once
// Deploying and publishing games.
#include <string_view>
#include <vector>

#include "internal/errs/errs.hpp"
#include "internal/http/http.hpp"
#include "sdk/api/generated/models_games.hpp"
#include "sdk/options.hpp"

namespace velmora::sdk {

// A forward declaration is enough for a pointer; games.cpp includes the full client.
class Velmora;

class GamesResource {
 public:
  explicit GamesResource(Velmora* client) : c(client) {}

  errs::Result<api::GameDeployResponse> Deploy(const http::Context& ctx, const api::GameDeployRequest& body,
                                               const std::vector<Option>& opts = {}) const;
  errs::Result<api::GamePublishResponse> Publish(const http::Context& ctx, const api::GamePublishRequest& body,
                                                 const std::vector<Option>& opts = {}) const;

 private:
  // Not owned: the client must stay alive for as long as these methods are called.
  Velmora* c;
};

}  // namespace velmora::sdk
