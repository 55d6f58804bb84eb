#pragma once
// Draws a view tree the way a widget host would, as a PNG a person can look
// at: a small stack layout, texts through Pango in Liberation Sans, the two
// symbols the widget uses drawn as simple shapes, and light-mode values for
// the host's own colours.
#include <string>

#include "internal/errs/errs.hpp"
#include "widget/timeline.hpp"
#include "widget/view_tree.hpp"

namespace velmora::widget {

// The widget at size (layout points) times scale pixels per point, with its
// container background and the host's content margins.
errs::Result<std::string> RenderPNG(const ui::Node& view, Size size, double scale = 2);

}  // namespace velmora::widget
