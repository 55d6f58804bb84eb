#include <algorithm>

#include "internal/cmd/workflow/workflow.hpp"
#include "internal/render/output.hpp"

namespace velmora::cmd {

errs::Err runWorkflowList(Context& ctx) {
  auto pages = loadWorkflowPages(ctx);
  if (!pages) return pages.error();
  auto all = workflowRows(*pages);
  if (!all) return all.error();
  std::stable_sort(all->begin(), all->end(), [](const WorkflowRow& a, const WorkflowRow& b) {
    if (a.Type != b.Type) return a.Type < b.Type;
    return a.DisplayName < b.DisplayName;
  });
  if (ctx.json) {
    render::JSONStream js(ctx.out);
    auto& w = js.writer();
    w.beginArray();
    for (const auto& wf : *all) {
      encodeCatalogSummary(w, wf.DisplayName, wf.JobType, wf.Type);
      if (js.error()) break;
    }
    w.endArray();
    return js.finish();
  }
  render::Table table({{"Workflow"}, {"Name"}, {"Type"}});
  for (const auto& wf : *all) table.measure({wf.JobType, wf.DisplayName, wf.Type});
  for (const auto& wf : *all) table.write(ctx.out, {wf.JobType, wf.DisplayName, wf.Type});
  return table.finish(ctx.out);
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
