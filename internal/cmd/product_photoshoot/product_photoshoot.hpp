#pragma once
// `product-photoshoot`: brand images in one of the service's photoshoot
// modes. The service writes one prompt per variant; the client creates all
// the image jobs, then waits for them one after another and prints their
// URLs.
#include <optional>
#include <string>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"

namespace velmora::cmd {

struct productPhotoshootEnhancedPrompt {
  std::string Prompt, AspectRatio, Model, Resolution;
  void encode(json::Writer& w) const;
  errs::Err decode(json::DecodeContext& c, const json::Value& v);
};

struct productPhotoshootEnhanceResponse {
  std::string Mode;
  std::optional<std::vector<productPhotoshootEnhancedPrompt>> Prompts;  // null when the reply had none
  void encode(json::Writer& w) const;
  errs::Err decode(json::DecodeContext& c, const json::Value& v);
};

struct productPhotoshootImageRef {
  std::string ID, URL;
  std::string Type;  // "image_job" or "media_input"
};

struct ProductPhotoshootCreateOptions {
  std::string Mode;
  std::string Prompt;
  std::vector<std::string> Images;
  std::int64_t Count = 1;
  std::string AspectRatio, BrandContext, ProductContext;
  cli::Duration Timeout = std::chrono::minutes(10);
  cli::Duration Interval = std::chrono::seconds(3);
  bool EnhanceOnly = false;
};

errs::Err runProductPhotoshootCreate(Context& ctx, const ProductPhotoshootCreateOptions& opts);

void addProductPhotoshoot(cli::Command& root, Context& ctx);
void addProductPhotoshootCreate(cli::Command& group, Context& ctx);

}  // namespace velmora::cmd
