// `website secrets`: the environment variables the next deploy applies.
#include <ostream>

#include "internal/cmd/website/website.hpp"
#include "internal/text/quote.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

using SecretsMap = std::optional<std::map<std::string, std::string>>;

// Input for one set: the name as typed, and where to take the value from rather than the value
// itself.
struct WebsiteSecretsSetOptions {
  std::string Name;
  WebsiteSecretValueOptions Value;
};

// Flag parsing fills this struct directly. A plain string is enough, because a missing name and an
// empty one are refused alike.
struct WebsiteSecretsDeleteOptions {
  std::string Name;
};

namespace {

// The name goes into the request path as one segment, where "." and ".."
// could still be folded away by a server or proxy on the road.
errs::Result<std::string> secretName(std::string_view flag) {
  // Trimming comes before the comparison, so " .. " is refused like "..". Set sends the name in
  // the body instead of the path, but sharing this check means it cannot create a name that delete
  // would refuse.
  std::string name = text::TrimSpace(flag);
  if (name.empty()) return errs::Fail(errs::New(errs::KindUserInput, "--name is required"));
  if (name == "." || name == "..") {
    return errs::Fail(errs::New(errs::KindUserInput, "Secret name must not be \".\" or \"..\"."));
  }
  return name;
}

// The flag values the framework fills.
struct SecretsSetFlags {
  // A plain string cannot tell an absent flag from an empty one, so the set handler asks the
  // command whether --value was given.
  std::string name;
  std::string value;
  bool valueStdin = false;
};

}  // namespace

// With --json {"secrets": ...}; otherwise a Name/Value table in byte order of
// the names, showing what the service returned.
errs::Err renderWebsiteSecrets(Context& ctx, const SecretsMap& secrets) {
  // The optional is handed over as it came, so a missing map is not turned into an empty one here.
  if (ctx.json) return render::JSONTo(ctx.out, sdk::api::WebsiteSecretsResponse{.Secrets = secrets});
  std::vector<render::Row> rows;
  // A missing map and an empty one both leave no rows, and the table is then its header alone.
  if (secrets) {
    // No sort is needed, since std::map already iterates in that order: "B" comes before "a", and
    // "a" before "b".
    for (const auto& [name, value] : *secrets) rows.push_back({name, value});
  }
  return render::TableTo(ctx.out, {{"Name"}, {"Value"}}, rows);
}

errs::Err runWebsiteSecretsList(Context& ctx, const std::string& id) {
  auto reply = callWebsites(ctx, [&](const sdk::WebsitesResource& w) { return w.ListSecrets(ctx.http, id); });
  if (!reply) return reply.error();
  return renderWebsiteSecrets(ctx, reply->Secrets);
}

// The name is checked before the value is read, so nobody types a secret at the prompt only to
// have the name refused. Nothing is sent until both have passed.
errs::Err runWebsiteSecretsSet(Context& ctx, const std::string& id, const WebsiteSecretsSetOptions& opts) {
  auto name = secretName(opts.Name);
  if (!name) return name.error();
  auto value = readWebsiteSecretValue(ctx, opts.Value);
  if (!value) return value.error();
  // The value is also given to callWebsites as a last argument, so that an error built from the
  // reply shows [REDACTED] where the service echoed it. Dropping that argument would let the
  // secret reach the error text.
  auto reply = callWebsites(
      ctx,
      [&](const sdk::WebsitesResource& w) {
        // The name goes out trimmed, the value exactly as readWebsiteSecretValue returned it, with
        // its white space.
        return w.SetSecret(ctx.http, id, sdk::api::WebsiteSecretSetRequest{.Name = *name, .Value = *value});
      },
      *value);
  if (!reply) return reply.error();
  // With --json the sentence is left out, so standard output stays one JSON document.
  if (!ctx.json) {
    ctx.out << "Secret " << text::Quote(*name) << " staged \xe2\x80\x94 NOT live until you run `website deploy`.\n";
  }
  return renderWebsiteSecrets(ctx, reply->Secrets);
}

errs::Err runWebsiteSecretsDelete(Context& ctx, const std::string& id, const WebsiteSecretsDeleteOptions& opts) {
  auto name = secretName(opts.Name);
  if (!name) return name.error();
  // The name is passed unescaped: "a/b c" ends up in the path as a%2Fb%20c further down, and
  // escaping it here as well would encode it twice.
  auto reply = callWebsites(ctx, [&](const sdk::WebsitesResource& w) { return w.DeleteSecret(ctx.http, id, *name); });
  if (!reply) return reply.error();
  if (!ctx.json) {
    ctx.out << "Secret " << text::Quote(*name) << " removed \xe2\x80\x94 applied on the next `website deploy`.\n";
  }
  return renderWebsiteSecrets(ctx, reply->Secrets);
}

void addWebsiteSecrets(cli::Command& group, Context& ctx) {
  auto& secrets = group.AddCommand({
      .Use = "secrets",
      .Short = "Manage a website's secrets (environment variables)",
  });

  secrets.AddCommand({
      .Use = "list <website_id>",
      .Short = "List the website's secrets",
      .Example = "  velmora website secrets list <website_id>",
      .Args = cli::MaximumNArgs(1),
      .Run = withWebsiteID(ctx,
                           [&ctx](cli::Command&, const std::string& id) { return runWebsiteSecretsList(ctx, id); }),
  });

  // Shared with the handler, as the flags are parsed after this function returns.
  auto set = std::make_shared<SecretsSetFlags>();
  auto& setCmd = secrets.AddCommand({
      .Use = "set <website_id>",
      .Short = "Set (create or replace) a secret \xe2\x80\x94 staged until the next deploy",
      .Long = "Set a secret using a hidden interactive prompt, or --value-stdin for scripts.\n"
              "Stdin preserves whitespace and embedded newlines, removing one final LF or CRLF.\n"
              "Interactive input is limited to 4095 bytes including edits; stdin supports up to 1 MiB.\n"
              "The secret is staged until the next deploy.",
      .Example = "  velmora website secrets set <website_id> --name STRIPE_SECRET_KEY\n"
                 "  velmora website secrets set <website_id> --name STRIPE_SECRET_KEY --value-stdin < secret.txt",
      .Args = cli::MaximumNArgs(1),
      .Run = withWebsiteID(ctx,
                           [&ctx, set](cli::Command& cmd, const std::string& id) {
                             WebsiteSecretsSetOptions opts{.Name = set->name};
                             // An optional is set only when the flag was given. With --value "" it
                             // holds an empty string, which is refused as empty; without the flag
                             // it stays unset and the hidden prompt is used.
                             if (cmd.Changed("value")) opts.Value.Value = set->value;
                             opts.Value.ValueStdin = set->valueStdin;
                             return runWebsiteSecretsSet(ctx, id, opts);
                           }),
  });
  setCmd.Flags().StringVar(&set->name, "name", "", "secret name, e.g. STRIPE_SECRET_KEY (required)");
  setCmd.Flags().StringVar(&set->value, "value", "", "secret value (exposes the secret in process arguments)");
  // The two value flags are declared exclusive below, and readWebsiteSecretValue refuses the pair
  // again for a caller that fills the options itself.
  setCmd.Flags().BoolVar(&set->valueStdin, "value-stdin", false, "read the secret from stdin");
  (void)setCmd.Flags().MarkDeprecated("value", "use the hidden prompt or --value-stdin; process arguments can expose "
                                               "secrets");
  (void)setCmd.MarkFlagRequired("name");
  (void)setCmd.MarkFlagsMutuallyExclusive({"value", "value-stdin"});

  // The handler holds a copy of this pointer, so the bound name outlives the registration.
  auto del = std::make_shared<WebsiteSecretsDeleteOptions>();
  auto& deleteCmd = secrets.AddCommand({
      .Use = "delete <website_id>",
      .Short = "Delete a secret \xe2\x80\x94 applied on the next deploy",
      .Example = "  velmora website secrets delete <website_id> --name STRIPE_SECRET_KEY",
      .Args = cli::MaximumNArgs(1),
      .Run = withWebsiteID(
          ctx, [&ctx, del](cli::Command&, const std::string& id) { return runWebsiteSecretsDelete(ctx, id, *del); }),
  });
  deleteCmd.Flags().StringVar(&del->Name, "name", "", "secret name (required)");
  (void)deleteCmd.MarkFlagRequired("name");
}

}  // namespace velmora::cmd
