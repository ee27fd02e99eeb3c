// The grid of cells that widgets draw into and that the terminal compares between frames.
// Coordinates are absolute screen positions; writes outside the buffer's area are dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/layout/rect.hpp"
#include "toolkit/screen/cell.hpp"
#include "toolkit/screen/style.hpp"
#include "toolkit/screen/text.hpp"

namespace tk {

class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(Rect area);

  Rect area() const { return area_; }
  // New area, every cell blank; keeps the allocation when it is large enough.
  void resize(Rect area);
  // Every cell blank in the default colours.
  void reset();

  // (x, y) must lie inside area().
  Cell& at(std::uint16_t x, std::uint16_t y) { return cells_[index(x, y)]; }
  const Cell& at(std::uint16_t x, std::uint16_t y) const { return cells_[index(x, y)]; }
  const std::vector<Cell>& cells() const { return cells_; }

  // Writes `text` from (x, y) rightwards over at most `max_width` columns and
  // patches `style` onto the cells written. Control characters are skipped,
  // malformed UTF-8 shows as U+FFFD, a wide character that does not fit
  // entirely is left out. Returns the number of columns written.
  std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view text, Style style,
                           std::uint16_t max_width);
  std::uint16_t set_span(std::uint16_t x, std::uint16_t y, const Span& span, std::uint16_t max_width);
  // As set_string for one character the caller knows to be one column wide
  // and printable (a border's line), without decoding it or looking up its
  // width: boxes are drawn from thousands of them every frame.
  void set_narrow_symbol(std::uint16_t x, std::uint16_t y, std::string_view symbol, Style style);
  // Writes the spans one after the other, each in `base` patched by the line's
  // style and then by the span's own.
  std::uint16_t set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::uint16_t max_width,
                         Style base = {});

  // Patches `style` onto every cell of `area` (clipped to the buffer).
  void set_style(Rect area, Style style);
  // Blanks every cell of `area` in the default colours.
  void clear(Rect area);
  // The cells of `part` copied over this buffer's cells where the two
  // areas meet.
  void paste(const Buffer& part);

  // The symbols of one row as text (for tests and debugging).
  std::string row_text(std::uint16_t y) const;

 private:
  std::size_t index(std::uint16_t x, std::uint16_t y) const {
    return std::size_t{static_cast<std::uint16_t>(y - area_.y)} * area_.width +
           static_cast<std::uint16_t>(x - area_.x);
  }
  // Makes room for a character at (x, y) by blanking the other half of any
  // wide character that the new one would cut in two. Inline: it runs for
  // every cell drawn.
  void detach(std::uint16_t x, std::uint16_t y) {
    const std::size_t i = index(x, y);
    if (cells_[i].is_continuation() && x > area_.x) cells_[i - 1].set_symbol(" ");
    if (x + 1 < area_.right() && cells_[i + 1].is_continuation()) cells_[i + 1].set_symbol(" ");
  }

  Rect area_;
  std::vector<Cell> cells_;
};

}  // namespace tk
