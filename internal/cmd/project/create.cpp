/*
 * Implements "create" for projects: it resolves the client and workspace, settles the idempotency
 * key, sends the request and prints the result. The key is the thread through all of it, as it
 * goes out with the request and is shown on both success and failure, so that a user can repeat an
 * uncertain create under the same key instead of making a second project.
 */
#include "internal/cmd/project/project.hpp"
#include "internal/cmd/shared/clients.hpp"
#include "internal/text/unicode.hpp"

namespace velmora::cmd {

struct ProjectCreateOptions {
  std::string Name;
  std::string Description;
  std::string Emoji;
  // Sent in lower case, so the default goes out as "cyan" and the flag accepts any letter case.
  std::string Color = "Cyan";
  std::string IdempotencyKey;
};

errs::Err runProjectCreate(Context& ctx, const ProjectFlags& flags, const ProjectCreateOptions& opts) {
  // A create needs a workspace, which only the configuration can tell, and
  // that comes before the key is looked at.
  auto client = projectSDKClient(ctx, flags);
  if (!client) return client.error();
  if (client->workspace.empty()) return missingWorkspaceSelectionError();
  auto key = requireOperationKey(opts.IdempotencyKey);
  if (!key) return key.error();

  json::Value request = json::Value::object();
  request.set("name", opts.Name);
  request.set("surface", "cli");
  request.set("color", text::ToLower(opts.Color));
  if (!opts.Description.empty()) request.set("description", opts.Description);
  if (!opts.Emoji.empty()) request.set("emoji", opts.Emoji);

  json::Value reply;
  // projectValueSink stores the service's answer in reply, which is therefore read only after this
  // call has succeeded.
  if (auto err = createProjectSDK(*client->sdk, request, *key, projectValueSink(reply))) {
    json::Value record = json::Value::object();
    // Without the key in the record, the advice to retry with the same one could not be followed.
    record.set("idempotency_key", *key);
    return mutationFailure(ctx, "create", err, std::move(record),
                           "Project create outcome is uncertain. Retry with the same --idempotency-key shown above.");
  }
  if (ctx.json) {
    json::Value out = json::Value::object();
    out.set("idempotency_key", *key);
    out.set("project", std::move(reply));
    return render::JSONTo(ctx.out, out);
  }
  // A reply that is not an object is replaced by an empty one, so the key can still be added and
  // printed.
  json::Value fields = reply.isObject() ? reply : json::Value::object();
  fields.set("idempotency_key", *key);
  return printProjectFields(ctx, fields);
}

void addProjectCreate(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  auto opts = std::make_shared<ProjectCreateOptions>();
  auto& cmd = group.AddCommand({
      .Use = "create",
      .Short = "Create a project",
      .Run = [&ctx, flags, opts](cli::Command&, const std::vector<std::string>&) {
        return runProjectCreate(ctx, *flags, *opts);
      },
  });
  cmd.Flags().StringVar(&opts->Name, "name", "", "project name (required)");
  cmd.Flags().StringVar(&opts->Description, "description", "", "project description");
  cmd.Flags().StringVar(&opts->Emoji, "emoji", "", "project emoji");
  cmd.Flags().StringVar(&opts->Color, "color", "Cyan", "project folder color");
  cmd.Flags().StringVar(&opts->IdempotencyKey, "idempotency-key", "", "stable key for replaying create");
  (void)cmd.MarkFlagRequired("name");
}

}  // namespace velmora::cmd
