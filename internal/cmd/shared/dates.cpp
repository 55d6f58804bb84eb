#include "internal/cmd/shared/dates.hpp"

#include "internal/render/output.hpp"

namespace velmora::cmd {

std::string listedDate(const sdk::api::DateTime& t) {
  if (t.IsZero()) return std::string(render::kDash);
  // Normalised through its own text form, so carried-over fields read right.
  auto text = t.Format();
  return text ? render::Date(*text) : std::string(render::kDash);
}

}  // namespace velmora::cmd
