// Blanking of an area under a popup.
#include "toolkit/widgets/clear.hpp"

namespace tk {

void Clear::render(Rect area, Buffer& buf) const { buf.clear(area); }

}  // namespace tk
