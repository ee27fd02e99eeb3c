// Drawing of unwrapped styled lines.
#include "toolkit/widgets/paragraph.hpp"

namespace tk {

void Paragraph::render(Rect area, Buffer& buf) const {
  const Rect r = area.intersection(buf.area());
  if (r.is_empty()) return;
  std::uint16_t y = r.top();
  for (const Line& line : lines_) {
    if (y >= r.bottom()) break;
    std::uint16_t x = r.left();
    if (alignment_ == Alignment::Right) {
      const std::size_t w = line.width();
      if (w < r.width) x = static_cast<std::uint16_t>(r.left() + (r.width - w));
    }
    // The limit runs to the clipped right edge, so nothing draws past the area.
    buf.set_line(x, y, line, static_cast<std::uint16_t>(r.right() - x));
    ++y;
  }
}

}  // namespace tk
