#pragma once
// `project publication`: the community publication of one project. Every
// mutation reads the current state first, shows it with the settings that
// will be in force, asks for approval, sends exactly one request and checks
// that the reply names the project. A mutation whose outcome is open is never
// repeated: the state is read once more and a JSON record tells the user how
// to check.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/cmd/project/project.hpp"
#include "internal/errs/errs.hpp"
#include "internal/http/context.hpp"
#include "internal/json/json.hpp"

namespace velmora::cmd {

// How the commands reach the service; replies are the decoded JSON objects.
class PublicationAPI {
 public:
  virtual ~PublicationAPI() = default;
  virtual errs::Result<json::Value> Get(const http::Context& ctx, const std::string& project) = 0;
  // action in underscore form ("confirm_review").
  virtual errs::Result<json::Value> Mutate(const http::Context& ctx, std::string_view action,
                                           const std::string& project, const json::Value& body) = 0;
};

struct PublicationSession {
  std::shared_ptr<PublicationAPI> api;
  std::string workspace;  // the effective workspace, "" when none
};
// Builds the session for one invocation (loads the configuration).
using PublicationAPIFactory = std::function<errs::Result<PublicationSession>()>;

// The factory over the project SDK client.
PublicationAPIFactory projectPublicationFactory(Context& ctx, std::shared_ptr<const ProjectFlags> flags);

// The `publication` command with its seven subcommands.
void addProjectPublication(cli::Command& project, Context& ctx, PublicationAPIFactory factory);

struct PublicationOptions {
  std::string Action;  // as typed: "confirm-review"
  std::string SettingsFile;
  bool Yes = false;
  // The legacy approval flags: given on the command line and true.
  bool PublicationConsent = false;
  bool RightsConfirmed = false;
  bool FlaggedMediaConfirmed = false;
  // How long the state may take to read after a failed mutation.
  std::chrono::milliseconds ObservationTimeout{15000};
};

errs::Err runPublicationCommand(Context& ctx, const std::string& projectArg, const PublicationOptions& opts,
                                const PublicationAPIFactory& factory);

// Canonical lower-case UUID text; kind 4 "--<name> must be a nonzero UUID."
errs::Result<std::string> publicationUUID(std::string_view arg, std::string_view name);
// The settings patch from a file, or from ctx.in for "-"; with
// requireBooleans the three display switches must be set explicitly.
errs::Result<json::Value> readPublicationSettings(Context& ctx, const std::string& path, bool requireBooleans);
// The current settings overlaid with the patch, for display.
json::Value effectivePublicationSettings(const json::Value& state, const json::Value* patch);
// Null when the answer typed on the terminal approves.
errs::Err readPublicationConfirmation(TerminalInput& in, std::ostream& out);

}  // namespace velmora::cmd
