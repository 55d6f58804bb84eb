#include <algorithm>

#include "internal/cmd/workflow/workflow.hpp"
#include "internal/render/output.hpp"

namespace velmora::cmd {

namespace {

struct WorkflowSummary {
  const WorkflowModel* wf;
  void encode(json::Writer& w) const {
    w.beginObject();
    w.key("display_name").string(wf->DisplayName);
    w.key("job_type").string(wf->JobType);
    w.key("type").string(wf->Type);
    w.endObject();
  }
};

}  // namespace

errs::Err runWorkflowList(Context& ctx) {
  auto all = loadWorkflows(ctx);
  if (!all) return all.error();
  std::stable_sort(all->begin(), all->end(), [](const WorkflowModel& a, const WorkflowModel& b) {
    if (a.Type != b.Type) return a.Type < b.Type;
    return a.DisplayName < b.DisplayName;
  });
  if (ctx.json) {
    std::vector<WorkflowSummary> out;
    out.reserve(all->size());
    for (const auto& wf : *all) out.push_back({&wf});
    return render::JSONTo(ctx.out, out);
  }
  std::vector<render::Row> rows;
  rows.reserve(all->size());
  for (const auto& wf : *all) rows.push_back({wf.JobType, wf.DisplayName, wf.Type});
  return render::TableTo(ctx.out, {{"Workflow"}, {"Name"}, {"Type"}}, rows);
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
