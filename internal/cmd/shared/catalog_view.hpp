#pragma once
// The job-type catalogue as the `model` and `workflow` commands read and
// show it: whole listings of some labels, and the parameter table with its
// usage hints and constraints.
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cmd/context.hpp"
#include "internal/cmd/shared/catalog.hpp"
#include "internal/schema/schema.hpp"
#include "sdk/listing.hpp"

namespace velmora::cmd {

using ContractRules = std::optional<std::vector<schema::ContractRule>>;

// One page of the catalogue as the service sends it.
struct JobTypeCatalogPage {
  std::vector<JobTypeCatalogItem> Items;
  std::optional<std::string> Cursor;

  errs::Err decode(json::DecodeContext& c, json::View v);
  errs::Err read(json::Reader& r, const json::FieldHook* hook = nullptr);
};

// Every record of the labels (and of the media type when not empty), decoded
// page by page in the service's order; any failing page fails the whole
// listing.
errs::Result<std::vector<JobTypeCatalogItem>> listJobTypesWithClient(const http::Context& ctx,
                                                                     const sdk::Velmora& client,
                                                                     const std::vector<std::string>& labels,
                                                                     std::string_view mediaType);
// The same with an SDK client of its own; no workspace is required.
errs::Result<std::vector<JobTypeCatalogItem>> listJobTypes(const Context& ctx, const std::vector<std::string>& labels,
                                                           std::string_view mediaType);

// What `model list` and `workflow list` show of a record.
struct CatalogRow {
  std::string JobType;  // the older name when the record has no job_type
  std::string DisplayName, Type;
};
// What such a listing holds beyond its rows: nothing.
struct CatalogRows {};
// The rows of the same records, of those keep (when given) holds for.
errs::Result<std::vector<CatalogRow>> listCatalogRows(const http::Context& ctx, const sdk::Velmora& client,
                                                      const std::vector<std::string>& labels,
                                                      std::string_view mediaType,
                                                      const std::function<bool(const JobTypeCatalogItem&)>& keep = {});
// rows, sorted as less orders them (equal rows in the service's order),
// handed to items as one list.
sdk::ListReply<CatalogRows> handCatalogRows(std::vector<CatalogRow>& rows,
                                            const std::function<bool(const CatalogRow&, const CatalogRow&)>& less,
                                            sdk::ItemSink<CatalogRow>& items);

// The name tables and headers give a model: "Buzzmeter" for the job type
// "brain_activity", else the display name.
std::string_view shownModelName(std::string_view jobType, std::string_view displayName);

// What `model list` and `workflow list` print of one entry with --json.
void encodeCatalogSummary(json::Writer& w, std::string_view displayName, std::string_view jobType,
                          std::string_view type);

// "<name> (<job type>, <media type>)" and an empty line.
void printCatalogHeader(Context& ctx, std::string_view name, std::string_view jobType, std::string_view mediaType);

// The command-line form of the media parameters, by exact parameter name.
std::vector<schema::ResolvedParam> attachParamUsage(std::vector<schema::ResolvedParam> params, const ContractRules& rules);
// The hint of "medias", read from the rule that tests its image role.
std::string mediaUsageFromRules(const ContractRules& rules);
// The Brandloom v2 job types take "preset_id" and "mode_id" from the preset
// listing.
void attachBrandloomPresetUsage(std::string_view jobType, std::vector<schema::ResolvedParam>& params);

// Param, Type, Default, Required, and CLI when any parameter has a hint.
errs::Err renderResolvedParams(Context& ctx, const std::vector<schema::ResolvedParam>& params);
// "CONSTRAINTS" and one line per rule (its message, else its CEL text);
// nothing without rules.
void renderContractRules(Context& ctx, const ContractRules& rules);

}  // namespace velmora::cmd
