#pragma once
// Cursor loops the commands run themselves, over lists the SDK pager does not
// cover (the job-type catalogue through the REST client, gateway listings).
// Like the SDK pager they end on a cursor the service already gave and after
// a bounded number of pages, so a faulty service cannot keep them going.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/errs/errs.hpp"

namespace velmora::cmd {

// Fetches one page for the cursor (none for the first page) and returns the
// cursor of the next one; none or "" ends the walk.
using PageFunc = std::function<errs::Result<std::optional<std::string>>(const std::optional<std::string>& cursor)>;

// Calls page until a page carries no cursor. A cursor seen before ends the
// walk with the api error "<source> returned a repeated cursor.", as does
// reaching the page cap ("<source> did not stop paging."); a page failure is
// returned unchanged.
errs::Err followCursors(std::string_view source, const PageFunc& page);

}  // namespace velmora::cmd
