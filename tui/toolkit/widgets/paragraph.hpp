// Lines of styled text drawn one per row from the top of an area, left- or right-aligned.
// Nothing wraps: a line wider than the area is cut at the right edge, rows past the bottom are dropped.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "toolkit/layout/rect.hpp"
#include "toolkit/screen/buffer.hpp"
#include "toolkit/screen/text.hpp"

namespace tk {

enum class Alignment : std::uint8_t { Left, Right };

// tk::Paragraph({tk::Line("v1.0 ")}).alignment(tk::Alignment::Right)
class Paragraph {
 public:
  explicit Paragraph(std::vector<Line> lines) : lines_(std::move(lines)) {}
  explicit Paragraph(Line line) { lines_.push_back(std::move(line)); }

  // Right: the line ends at the right edge; a line wider than the area starts
  // at the left edge and is cut at the right like a left-aligned one.
  Paragraph& alignment(Alignment a) & { alignment_ = a; return *this; }
  Paragraph&& alignment(Alignment a) && { alignment_ = a; return std::move(*this); }

  void render(Rect area, Buffer& buf) const;

 private:
  std::vector<Line> lines_;
  Alignment alignment_ = Alignment::Left;
};

}  // namespace tk
