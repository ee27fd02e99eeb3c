// Writing text and styles into the cell grid, keeping wide characters whole.
#include "toolkit/screen/buffer.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "toolkit/screen/unicode.hpp"

namespace tk {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

}  // namespace

Buffer::Buffer(Rect area) { resize(area); }

void Buffer::resize(Rect area) {
  area_ = area;
  cells_.assign(area.area(), Cell());
}

void Buffer::reset() {
  // Every frame starts from a blank buffer: copying the blank cells in
  // doubling blocks costs a few large copies instead of a store per cell.
  if (cells_.empty()) return;
  static_assert(std::is_trivially_copyable_v<Cell>);
  cells_[0] = Cell();
  const std::size_t total = cells_.size();
  // Each pass copies the already blank prefix onto the following cells, so source and destination
  // never overlap. Example: 10 cells take copies of 1, 2, 4 and 2 cells.
  for (std::size_t done = 1; done < total;) {
    const std::size_t n = std::min(done, total - done);
    std::memcpy(static_cast<void*>(&cells_[done]), &cells_[0], n * sizeof(Cell));
    done += n;
  }
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, Style style,
                                 std::uint16_t max_width) {
  // Returns the number of columns written, which is 0 when the start cell lies outside the buffer.
  if (!area_.contains(x, y)) return 0;
  const unsigned limit = std::min<unsigned>(max_width, area_.right() - x);
  unsigned col = 0;
  Cell* last = nullptr;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedChar d = decode_utf8(text, pos);
    std::string_view bytes = text.substr(pos, d.length);
    pos += d.length;
    // Control characters are dropped and take no column.
    if (is_control(d.code_point)) continue;
    if (d.code_point == kReplacementChar) bytes = kReplacementUtf8;
    const int w = char_width(d.code_point);
    if (w == 0) {
      // A zero-width character joins the previous cell's symbol; one that comes before any written
      // cell is dropped.
      if (last != nullptr) last->append_symbol(bytes);
      continue;
    }
    // A character that does not fit whole stops the write, so a wide character is never split at
    // the limit.
    if (col + static_cast<unsigned>(w) > limit) break;
    const auto cx = static_cast<std::uint16_t>(x + col);
    // Both cells a wide character will cover go through detach before either is overwritten.
    detach(cx, y);
    if (w == 2) detach(static_cast<std::uint16_t>(cx + 1), y);
    Cell& c = at(cx, y);
    c.set_symbol(bytes);
    c.set_style(style);
    if (w == 2) {
      Cell& right_half = at(static_cast<std::uint16_t>(cx + 1), y);
      right_half.set_continuation();
      right_half.fg = c.fg;  // both halves of the glyph show in its colours
      right_half.bg = c.bg;
      right_half.modifiers = c.modifiers;
    }
    last = &c;
    col += static_cast<unsigned>(w);
  }
  return static_cast<std::uint16_t>(col);
}

void Buffer::set_narrow_symbol(std::uint16_t x, std::uint16_t y, std::string_view symbol, Style style) {
  if (!area_.contains(x, y)) return;
  detach(x, y);
  Cell& c = at(x, y);
  c.set_symbol(symbol);
  c.set_style(style);
}

std::uint16_t Buffer::set_span(std::uint16_t x, std::uint16_t y, const Span& span, std::uint16_t max_width) {
  return set_string(x, y, span.content, span.style, max_width);
}

std::uint16_t Buffer::set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::uint16_t max_width,
                               Style base) {
  const Style line_style = base.patch(line.style);
  unsigned used = 0;
  for (const Span& s : line.spans) {
    // Each span continues where the previous one ended, with the remaining width as its limit;
    // used stays below max_width inside the loop, so the subtraction below cannot wrap.
    if (used >= max_width) break;
    // The line's style is patched over base, and each span's style over that, so span settings
    // win.
    used += set_string(static_cast<std::uint16_t>(std::min<unsigned>(x + used, 0xFFFF)), y, s.content,
                       line_style.patch(s.style), static_cast<std::uint16_t>(max_width - used));
  }
  return static_cast<std::uint16_t>(used);
}

void Buffer::set_style(Rect area, Style style) {
  if (style == Style()) return;  // changes nothing (table rows and cells mostly carry none)
  const Rect r = area.intersection(area_);
  for (std::uint16_t y = r.top(); y < r.bottom(); ++y) {
    for (std::uint16_t x = r.left(); x < r.right(); ++x) at(x, y).set_style(style);
  }
}

void Buffer::clear(Rect area) {
  const Rect r = area.intersection(area_);
  if (r.is_empty()) return;
  for (std::uint16_t y = r.top(); y < r.bottom(); ++y) {
    // A wide character cut by the edge of the cleared area loses its outside half too.
    if (at(r.left(), y).is_continuation() && r.left() > area_.x) {
      at(static_cast<std::uint16_t>(r.left() - 1), y).set_symbol(" ");
    }
    // A continuation cell just past the right edge belongs to a wide character whose left half is
    // being cleared, so it becomes a space.
    if (r.right() < area_.right() && at(r.right(), y).is_continuation()) at(r.right(), y).set_symbol(" ");
    for (std::uint16_t x = r.left(); x < r.right(); ++x) at(x, y).reset();
  }
}

void Buffer::paste(const Buffer& part) {
  const Rect r = part.area().intersection(area_);
  if (r.is_empty()) return;
  for (std::uint16_t y = r.top(); y < r.bottom(); ++y) {
    // Copied row by row because the two buffers can differ in width; r lies inside both areas, so
    // every at call here is in range.
    std::memcpy(static_cast<void*>(&at(r.left(), y)), &part.at(r.left(), y), std::size_t{r.width} * sizeof(Cell));
  }
}

std::string Buffer::row_text(std::uint16_t y) const {
  std::string out;
  if (y < area_.top() || y >= area_.bottom()) return out;
  // Gives the concatenated cell symbols of one row; rows outside the buffer give an empty string.
  for (std::uint16_t x = area_.left(); x < area_.right(); ++x) out.append(at(x, y).symbol());
  return out;
}

}  // namespace tk
