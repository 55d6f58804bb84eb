#include "internal/cmd/brandloom/brandloom.hpp"

#include <ostream>

#include "internal/render/output.hpp"
#include "internal/text/terminal.hpp"
#include "sdk/api/builder.hpp"

namespace velmora::cmd {

std::string blTime(const sdk::api::DateTime& t) {
  auto whole = t;
  whole.nanosecond = 0;
  // A decoded time always has a four-digit year and an offset below a day,
  // which is all Format can refuse.
  return whole.Format().value_or("");
}

std::string blOrDash(const std::optional<std::string>& v) { return render::StringOrDash(v.value_or("")); }

void printNextCursor(Context& ctx, double cursor) {
  // A cursor read from JSON is always finite, which is all QueryNumber refuses.
  ctx.err << "Next cursor: " << text::TerminalText(sdk::api::QueryNumber(cursor).value_or("")) << "\n";
}

void addBLPageFlags(cli::Command& list, BLPageOptions& opts) {
  list.Flags().IntVar(&opts.Size, "size", 20, "page size");
  list.Flags().StringVar(&opts.Cursor, "cursor", "", "pagination cursor (created_at unix timestamp)");
}

void addBrandloom(cli::Command& root, Context& ctx) {
  root.AddCommand({
      .Use = "brandloom",
      .Aliases = {"marketing", "bl"},
      .Short = "Brandloom assets",
      .Long = "Manage avatars, products, hooks, settings, and web products used by Velmora Brandloom workflows.",
      .Example = "  velmora brandloom avatars list\n"
                 "  velmora brandloom hooks list\n"
                 "  velmora brandloom products create --title \"Sneaker\" --image <upload_id>\n"
                 "  velmora brandloom webproducts fetch --url https://example.com --wait",
  }).Defer([&ctx](cli::Command& group) {
    addBLAdFormats(group, ctx);
    addBLAdReferences(group, ctx);
    addBLBrandKits(group, ctx);
    addBLAvatars(group, ctx);
    addBLHooks(group, ctx);
    addBLSettings(group, ctx);
    addBLProducts(group, ctx);
    addBLWebproducts(group, ctx);
  });
}

}  // namespace velmora::cmd
