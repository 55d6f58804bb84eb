#pragma once
// `marketplace-cards` (aliases `marketplace-card`, `cards`): the images of a
// marketplace listing. The service turns an intent into one prompt per
// asset; the client creates the image jobs (the main image first), waits for
// them and prints their URLs.
#include <optional>
#include <string>
#include <vector>

#include "internal/cli/cli.hpp"
#include "internal/cmd/context.hpp"
#include "internal/errs/errs.hpp"
#include "internal/json/json.hpp"

namespace velmora::cmd {

struct marketplaceCardsEnhancedPrompt {
  std::string AssetType, Prompt, AspectRatio, Resolution, Model, ReferenceSource;
  void encode(json::Writer& w) const;
  errs::Err decode(json::DecodeContext& c, const json::Value& v);
};

struct marketplaceCardsEnhanceResponse {
  std::optional<std::vector<marketplaceCardsEnhancedPrompt>> Prompts;  // null when the reply had none
  void encode(json::Writer& w) const;
  errs::Err decode(json::DecodeContext& c, const json::Value& v);
};

struct marketplaceCardsImageRef {
  std::string ID, URL;
};

struct marketplaceCardsSubmittedJob {
  std::string AssetType, ID;
};

struct marketplaceCardsJobResult {
  std::string AssetType, ID, Status, URL, Error;
  void encode(json::Writer& w) const;
};

struct MarketplaceCardsCreateOptions {
  std::string Scope = "main";
  bool ScopeGiven = false;  // on the command line, even with the default value
  std::vector<std::string> Assets;
  std::string Prompt;
  std::vector<std::string> Images;
  std::string MainJob;
  std::string ProductURL, BrandContext, ProductContext, Category, VisualStyle;
  cli::Duration Timeout = std::chrono::minutes(15);
  cli::Duration Interval = std::chrono::seconds(3);
  bool EnhanceOnly = false;
};

errs::Result<std::vector<std::string>> resolveMarketplaceCardsAssetTypes(const MarketplaceCardsCreateOptions& opts);
errs::Result<std::vector<std::string>> validateMarketplaceCardsAssetTypes(const std::vector<std::string>& values);
// One job's parameters; mainJobID may be empty.
errs::Result<json::Value> buildMarketplaceCardsJobParams(const marketplaceCardsEnhancedPrompt& p,
                                                         const std::vector<marketplaceCardsImageRef>& images,
                                                         const std::string& mainJobID);
errs::Err runMarketplaceCardsCreate(Context& ctx, const MarketplaceCardsCreateOptions& opts);

void addMarketplaceCards(cli::Command& root, Context& ctx);
void addMarketplaceCardsCreate(cli::Command& group, Context& ctx);

}  // namespace velmora::cmd
