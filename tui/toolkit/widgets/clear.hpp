// Blanks an area in the terminal's default colours, so that what lies beneath a popup does not show.
// Draw it first, then the popup's box and lines over the same area.
#pragma once

#include "toolkit/layout/rect.hpp"
#include "toolkit/screen/buffer.hpp"

namespace tk {

struct Clear {
  void render(Rect area, Buffer& buf) const;
};

}  // namespace tk
