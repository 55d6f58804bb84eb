#pragma once
// `website` (alias `websites`): the full-stack websites the service hosts,
// their database (read through the service) and their secrets.
#include <array>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/errs/errs.hpp"
#include "internal/render/output.hpp"
#include "internal/service/errors.hpp"
#include "sdk/client.hpp"

namespace velmora::cmd {

class TerminalInput;

void addWebsite(cli::Command& root, Context& ctx);
void addWebsiteCreate(cli::Command& group, Context& ctx);
void addWebsiteList(cli::Command& group, Context& ctx);
void addWebsiteCategories(cli::Command& group, Context& ctx);
void addWebsiteStatus(cli::Command& group, Context& ctx);
void addWebsiteDeploy(cli::Command& group, Context& ctx);
void addWebsiteRename(cli::Command& group, Context& ctx);
void addWebsitePublish(cli::Command& group, Context& ctx);
void addWebsiteContest(cli::Command& group, Context& ctx);
void addWebsiteRepoAccess(cli::Command& group, Context& ctx);
void addWebsiteDB(cli::Command& group, Context& ctx);
void addWebsiteSecrets(cli::Command& group, Context& ctx);

inline constexpr std::array<std::string_view, 4> appTemplateSlugs = {"app-detail", "preset", "studio", "custom"};
inline constexpr std::array<std::string_view, 1> websiteTemplateSlugs = {"scroll-scrub"};

// One call of the websites resource in the selected workspace; a failure of
// the call comes back mapped for the command line, with the secret the call
// sent (if any) hidden wherever the service echoed it.
template <class Call>
auto callWebsites(Context& ctx, Call&& call, std::string_view secret = {})
    -> errs::Result<typename std::invoke_result_t<Call, const sdk::WebsitesResource&>::value_type> {
  auto client = loadWorkspaceSDKClient(ctx);
  if (!client) return errs::Fail(client.error());
  auto reply = std::forward<Call>(call)(std::as_const(client->client->Websites));
  if (!reply) return errs::Fail(service::MapSDKErrorHiding(reply.error(), secret));
  return std::move(*reply);
}

// With --json the service's record, otherwise a table.
template <class Reply>
errs::Err printWebsiteReply(Context& ctx, const Reply& reply, const std::vector<render::Column>& cols,
                            const std::vector<render::Row>& rows) {
  if (ctx.json) return render::JSONTo(ctx.out, reply);
  return render::TableTo(ctx.out, cols, rows);
}

// A missing optional text is an empty cell; a true flag a check mark.
inline std::string cell(const std::optional<std::string>& s) { return s.value_or(""); }
inline std::string checkCell(const std::optional<bool>& b) { return render::Bool(b.value_or(false)); }

// The <website_id> argument: none prints the command's help and gives
// nullopt (the command then ends successfully without loading anything);
// otherwise it must be a UUID ("website_id must be a UUID.") and is returned
// as typed.
errs::Result<std::optional<std::string>> websiteIDArg(cli::Command& cmd, Context& ctx,
                                                      const std::vector<std::string>& args);
// The handler of a command with <website_id>: websiteIDArg, then run.
cli::RunFunc withWebsiteID(Context& ctx, std::function<errs::Err(cli::Command&, const std::string& id)> run);

// Where the value of `secrets set` comes from.
struct WebsiteSecretValueOptions {
  std::optional<std::string> Value;  // --value, when given (even empty)
  bool ValueStdin = false;
};

inline constexpr std::size_t kSecretValueLimit = 1 << 20;
// Standard input is read up to the limit and a final CRLF, plus one byte to
// tell a longer value.
inline constexpr std::size_t kSecretStdinReadLimit = kSecretValueLimit + 3;
// Bytes read from the terminal for one hidden entry, Enter and edits included.
inline constexpr std::size_t kSecretTerminalBudget = 4096;

// The secret's value from --value, standard input or a hidden prompt on the
// terminal; every refusal is a user-input error that never shows the value.
errs::Result<std::string> readWebsiteSecretValue(Context& ctx, const WebsiteSecretValueOptions& opts);
// The hidden entry on term, prompting on err: errSecretInputTooLong when more
// than the budget was read or the line is longer than the budget less one.
errs::Result<std::string> readHiddenWebsiteSecret(TerminalInput& term, std::ostream& err);
const errs::Err& errSecretInputTooLong();

}  // namespace velmora::cmd
