// Borders and title of a box.
#include "toolkit/widgets/block.hpp"

#include <algorithm>

namespace tk {
namespace {

constexpr const char* kHorizontal = "─";
constexpr const char* kVertical = "│";
constexpr const char* kTopLeft = "┌";
constexpr const char* kTopRight = "┐";
constexpr const char* kBottomLeft = "└";
constexpr const char* kBottomRight = "┘";

// Every border glyph is one column wide.
void put(Buffer& buf, std::uint16_t x, std::uint16_t y, const char* symbol, Style style) {
  buf.set_narrow_symbol(x, y, symbol, style);
}

}  // namespace

// Each bordered side takes one cell; a title with no top border still takes the top row. The left
// border moves x only when width is left, and every shrink stops at zero instead of wrapping.
// Example: area (0,0,10,5) with all borders gives (1,1,8,3).
Rect Block::inner(Rect area) const {
  unsigned x = area.x, y = area.y, w = area.width, h = area.height;
  auto shrink = [](unsigned& len) { len = len > 0 ? len - 1 : 0; };
  if (contains(borders_, Borders::Left) && w > 0) ++x, shrink(w);
  if (contains(borders_, Borders::Right)) shrink(w);
  if ((contains(borders_, Borders::Top) || !title_.spans.empty()) && h > 0) ++y, shrink(h);
  if (contains(borders_, Borders::Bottom)) shrink(h);
  return Rect(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(w),
              static_cast<std::uint16_t>(h));
}

void Block::render(Rect area, Buffer& buf) const {
  // Borders belong to `area`; only the part inside the buffer is drawn.
  const Rect r = area.intersection(buf.area());
  // An empty area draws nothing, even when its clipped part would be non-empty.
  if (r.is_empty() || area.is_empty()) return;
  const bool top = contains(borders_, Borders::Top);
  const bool bottom = contains(borders_, Borders::Bottom);
  const bool left = contains(borders_, Borders::Left);
  const bool right = contains(borders_, Borders::Right);
  // The edges come from the full area, not the clipped r, so a box cut by the buffer edge keeps
  // its sides where the area puts them.
  const auto last_x = static_cast<std::uint16_t>(area.right() - 1);
  const auto last_y = static_cast<std::uint16_t>(area.bottom() - 1);

  // Lines span only the clipped columns and rows.
  for (std::uint16_t x = r.left(); x < r.right(); ++x) {
    if (top) put(buf, x, area.top(), kHorizontal, border_style_);
    if (bottom) put(buf, x, last_y, kHorizontal, border_style_);
  }
  for (std::uint16_t y = r.top(); y < r.bottom(); ++y) {
    if (left) put(buf, area.left(), y, kVertical, border_style_);
    if (right) put(buf, last_x, y, kVertical, border_style_);
  }
  // Corners are drawn after the lines so they replace the line glyphs at the ends.
  if (top && left) put(buf, area.left(), area.top(), kTopLeft, border_style_);
  if (top && right) put(buf, last_x, area.top(), kTopRight, border_style_);
  if (bottom && left) put(buf, area.left(), last_y, kBottomLeft, border_style_);
  if (bottom && right) put(buf, last_x, last_y, kBottomRight, border_style_);

  if (!title_.spans.empty()) {
    // The title starts after a left border and ends before a right border or the buffer edge.
    // Example: x 0, width 10, all borders: columns 1 to 8, at most 8 cells.
    const unsigned start = area.left() + (left ? 1u : 0u);
    const unsigned end = std::min<unsigned>(area.right() - (right ? 1u : 0u), r.right());
    if (start < end) {
      // The title sits on the border, so it starts in the border's style.
      buf.set_line(static_cast<std::uint16_t>(start), area.top(), title_, static_cast<std::uint16_t>(end - start),
                   border_style_);
    }
  }
}

}  // namespace tk
