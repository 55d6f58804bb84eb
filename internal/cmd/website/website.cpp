/*
 * Registers the `website` command group and gives subcommands a common way to read their
 * <website_id>. addWebsite adds the subcommands to the group inside a deferred callback.
 * withWebsiteID wraps a handler so that it runs only with an id that passed sdkUUID: a refused id
 * returns its error first.
 */
#include "internal/cmd/website/website.hpp"

#include "internal/cmd/shared/ids.hpp"

namespace velmora::cmd {

errs::Result<std::optional<std::string>> websiteIDArg(cli::Command& cmd, Context& ctx,
                                                      const std::vector<std::string>& args) {
  // Only a missing argument counts as none; an id given as "" goes on to the UUID check.
  if (args.empty()) {
    cmd.PrintHelp(ctx.out);
    return std::nullopt;
  }
  // The SDK parses it again; it is passed on as typed.
  if (auto id = sdkUUID(args[0], "website_id"); !id) return errs::Fail(id.error());
  return args[0];
}

cli::RunFunc withWebsiteID(Context& ctx, std::function<errs::Err(cli::Command&, const std::string& id)> run) {
  // The returned handler keeps a reference to ctx, which must outlive it, but owns run.
  return [&ctx, run = std::move(run)](cli::Command& cmd, const std::vector<std::string>& args) -> errs::Err {
    auto id = websiteIDArg(cmd, ctx, args);
    if (!id) return id.error();
    // The help is already printed, so a null error ends the command with success.
    if (!*id) return nullptr;
    return run(cmd, **id);
  };
}

void addWebsite(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "website",
      .Aliases = {"websites"},
      .Short = "Build and ship full-stack websites",
      .Long = "Create, edit (via git repo access), deploy, inspect the database, and manage secrets for full-stack "
              "websites.",
      .Example = "  velmora website create\n  velmora website list\n  velmora website deploy <website_id>",
  }).Defer([&ctx](cli::Command& group) {
    addWebsiteCreate(group, ctx);
    addWebsiteList(group, ctx);
    addWebsiteCategories(group, ctx);
    addWebsiteStatus(group, ctx);
    addWebsiteDeploy(group, ctx);
    addWebsiteRename(group, ctx);
    addWebsitePublish(group, ctx);
    addWebsiteContest(group, ctx);
    addWebsiteRepoAccess(group, ctx);
    addWebsiteDB(group, ctx);
    addWebsiteSecrets(group, ctx);
  });
}

}  // namespace velmora::cmd
