#pragma once
// `brandloom adforge` (aliases `afgz`, `ads`): one Brandloom ad image from
// the Adforge engine, a generation of the fixed job type "bl_image" whose
// free-form parameters come from a JSON file and flags (flags win). The
// service judges the parameters; nothing is validated against a schema.
#include <string>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"

namespace velmora::cmd {

struct AdforgeGenerateOptions {
  std::string Prompt, FormatID, BrandKitID, AspectRatio, Resolution, Quality;
  std::int64_t BatchSize = 0;
  std::vector<std::string> Media, Avatar, Product;
  std::string FolderID;
  std::string FromFile;
  bool CostOnly = false;
  bool Wait = false;
  cli::Duration Timeout = std::chrono::minutes(5);
};

// The parameter object: the file's object, then the flags over it.
errs::Result<json::Value> buildAdforgeParams(const AdforgeGenerateOptions& opts);
errs::Err runAdforgeGenerate(Context& ctx, const AdforgeGenerateOptions& opts);

// Attaches the group under `brandloom`, which must be registered already.
void addAdforge(cli::Command& root, Context& ctx);

}  // namespace velmora::cmd
