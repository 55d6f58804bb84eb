/*
 * Implements the `update` subcommand, which changes a project's metadata. One table of flags
 * drives both registration and collection, so the two loops must walk it in the same order as the
 * value slots. At run time the flags that were really given become key/value pairs, then a JSON
 * object, which projectChange sends through the SDK.
 */
#include "internal/cmd/project/project.hpp"
#include "internal/service/project_sdk.hpp"

namespace velmora::cmd {

// The metadata flags given on the command line, as (key, value).
struct ProjectUpdateOptions {
  std::vector<std::pair<std::string, std::string>> Given;
};

errs::Err runProjectUpdate(Context& ctx, const ProjectFlags& flags, const std::string& project,
                           const ProjectUpdateOptions& opts) {
  // Ends here, before any request, when the command line carries a project ID but no metadata
  // flag.
  if (opts.Given.empty()) return errs::New(errs::KindUserInput, "Provide at least one metadata flag.");
  json::Value update = json::Value::object();
  for (const auto& [key, value] : opts.Given) {
    // An empty URL clears the field.
    const bool clears = (key == "preview_url" || key == "cover_image_url") && value.empty();
    // Null is sent only for the two URL keys; an empty name or description goes out as an empty
    // string.
    update.set(key, clears ? json::Value() : json::Value(value));
  }

  return projectChange(ctx, flags, project, "update", "Project update outcome is uncertain. Read the project before retrying.",
                       [&](sdk::Velmora& v) { return errorOf(v.Projects.Update(http::Context(), project, update)); });
}

void addProjectUpdate(cli::Command& group, Context& ctx, std::shared_ptr<const ProjectFlags> flags) {
  struct Field {
    const char* flag;
    const char* usage;
  };
  static constexpr Field kFields[] = {
      {"name", "new project name"},
      {"description", "new project description"},
      {"emoji", "new project emoji"},
      {"color", "new project color"},
      {"preview-url", "preview URL; empty clears it"},
      {"cover-image-url", "cover image URL; empty clears it"},
  };
  // The flags write through pointers into these strings and Run reads them after this function has
  // returned, hence the shared ownership. The vector must never be resized, or the pointers
  // registered below would dangle.
  auto values = std::make_shared<std::vector<std::string>>(std::size(kFields));
  auto& cmd = group.AddCommand({
      .Use = "update <project-id>",
      .Short = "Update project metadata",
      .Args = cli::ExactArgs(1),
      .Run = [&ctx, flags, values](cli::Command& self, const std::vector<std::string>& args) {
        ProjectUpdateOptions opts;
        for (std::size_t i = 0; i < std::size(kFields); ++i) {
          // An omitted flag and one given as "" both leave an empty string in the slot; only
          // Changed tells them apart.
          if (!self.Changed(kFields[i].flag)) continue;
          std::string key = kFields[i].flag;
          // Turns the flag's spelling into the request key: "cover-image-url" becomes
          // "cover_image_url".
          std::replace(key.begin(), key.end(), '-', '_');
          opts.Given.emplace_back(std::move(key), (*values)[i]);
        }
        return runProjectUpdate(ctx, *flags, args[0], opts);
      },
  });
  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    cmd.Flags().StringVar(&(*values)[i], kFields[i].flag, "", kFields[i].usage);
  }
}

}  // namespace velmora::cmd
