/*
 * Fetches one project and carries out project changes whose reply is shown as field and value
 * rows. Both paths build a client, run one SDK call that stores its reply in a local JSON value,
 * and print that value. They part on failure: a read returns its error directly, while a change
 * goes through mutationFailure, which also prints a record.
 */
#include "internal/cmd/project/project.hpp"
#include "internal/service/project_sdk.hpp"

namespace velmora::cmd {

errs::Err printProjectFields(Context& ctx, const json::Value& reply) {
  return printProjectResult(ctx, reply, {{"Field"}, {"Value"}}, mapRows(&reply));
}

errs::Err projectChange(Context& ctx, const ProjectFlags& flags, const std::string& project, std::string_view operation,
                        std::string message, const ProjectCall& call) {
  // A client that cannot be built returns its error without a record, since no change has been
  // attempted.
  auto client = projectSDKClient(ctx, flags);
  if (!client) return client.error();
  json::Value reply;
  if (auto err = client->sdk->Call(call, projectValueSink(reply))) {
    json::Value record = json::Value::object();
    // The project ID is all that is added here; mutationFailure fills in the error and the status
    // derived from the operation name.
    record.set("project_id", project);
    return mutationFailure(ctx, operation, err, std::move(record), std::move(message));
  }
  return printProjectFields(ctx, reply);
}

errs::Err runProjectGet(Context& ctx, const ProjectFlags& flags, const std::string& project) {
  auto client = projectSDKClient(ctx, flags);
  if (!client) return client.error();
  json::Value reply;
  auto err = client->sdk->Call([&](sdk::Velmora& v) { return v.Projects.Get(http::Context(), project); },
                               projectValueSink(reply));
  if (err) return err;
  return printProjectFields(ctx, reply);
}

void addProjectGet(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  group.AddCommand({
      .Use = "get <project-id>",
      .Short = "Get project metadata and capabilities",
      .Args = cli::ExactArgs(1),
      .Run = [&ctx, flags](cli::Command&, const std::vector<std::string>& args) {
        return runProjectGet(ctx, *flags, args[0]);
      },
  });
}

}  // namespace velmora::cmd
