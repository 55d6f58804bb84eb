#include <algorithm>

#include "internal/cmd/workflow/workflow.hpp"
#include "internal/render/output.hpp"

namespace velmora::cmd {

namespace {

// What --json shows of a workflow.
void encodeWorkflow(json::Writer& w, std::string_view displayName, std::string_view jobType, std::string_view type) {
  w.beginObject();
  w.key("display_name").string(displayName);
  w.key("job_type").string(jobType);
  w.key("type").string(type);
  w.endObject();
}

struct WorkflowSummary {
  const WorkflowModel* wf;
  void encode(json::Writer& w) const { encodeWorkflow(w, wf->DisplayName, wf->JobType, wf->Type); }
};

}  // namespace

errs::Err runWorkflowListBuffered(Context& ctx) {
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

errs::Err runWorkflowList(Context& ctx) {
  if (ctx.bufferedLists) return runWorkflowListBuffered(ctx);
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
      encodeWorkflow(w, wf.DisplayName, wf.JobType, wf.Type);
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
