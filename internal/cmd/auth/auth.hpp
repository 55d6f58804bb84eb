#pragma once
// `auth`: browser login, logout and the current token.
#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"

namespace velmora::cmd {

void addAuth(cli::Command& root, Context& ctx);

void addAuthLogin(cli::Command& group, Context& ctx);
void addAuthLogout(cli::Command& group, Context& ctx);
void addAuthToken(cli::Command& group, Context& ctx);

}  // namespace velmora::cmd
