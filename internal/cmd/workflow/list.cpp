/*
 * Prints the workflow catalogue as a table or as JSON: a ListView says how one row looks in either
 * form, and the callback given to printListing loads the rows and hands them over with their sort
 * order.
 */
#include "internal/cmd/shared/listing.hpp"
#include "internal/cmd/workflow/workflow.hpp"

namespace velmora::cmd {

errs::Err runWorkflowList(Context& ctx) {
  const ListView<CatalogRow, CatalogRows> view{
      .columns = {{"Workflow"}, {"Name"}, {"Type"}},
      .row = [](const CatalogRow& wf, const Emit& row) { row({wf.JobType, wf.DisplayName, wf.Type}); },
      .item = [](json::Writer& w, const CatalogRow& wf) {
        encodeCatalogSummary(w, wf.DisplayName, wf.JobType, wf.Type);
      },
  };
  return printListing(ctx, view, [&](auto& items) -> errs::Result<sdk::ListReply<CatalogRows>> {
    auto all = loadWorkflowRows(ctx);
    if (!all) return errs::Fail(all.error());
    // By type, then by name: Dub (audio) comes before Upscale (image), and Draw to Video before
    // Reframe, both video.
    const auto order = [](const CatalogRow& a, const CatalogRow& b) {
      if (a.Type != b.Type) return a.Type < b.Type;
      return a.DisplayName < b.DisplayName;
    };
    return handCatalogRows(*all, order, items);
  });
}

void addWorkflowList(cli::Command& group, Context& ctx) {
  group.AddCommand({
      .Use = "list",
      .Short = "List workflows",
      .Example = "  velmora workflow list\n  velmora workflow list --json",
      .Run = [&ctx](cli::Command&, const std::vector<std::string>&) { return runWorkflowList(ctx); },
  });
}

}  // namespace velmora::cmd
