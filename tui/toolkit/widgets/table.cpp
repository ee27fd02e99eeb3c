// Drawing of a scrolled table with a highlighted row.
#include "toolkit/widgets/table.hpp"

#include <algorithm>

namespace tk {
namespace {

// Cells beyond the column count are skipped, as are zero-width columns. The row style covers the
// whole inner width before any cell style is laid over its own column.
void draw_row(const Row& row, const Rects& columns, Rect inner, std::uint16_t y, Buffer& buf) {
  buf.set_style(Rect(inner.x, y, inner.width, 1), row.style);
  const std::size_t n = std::min(row.cells.size(), columns.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Rect col = columns[i];
    if (col.width == 0) continue;
    const TableCell& cell = row.cells[i];
    buf.set_style(Rect(col.x, y, col.width, 1), cell.style);
    buf.set_string(col.x, y, cell.content, Style(), col.width);
  }
}

}  // namespace

void Table::render(Rect area, Buffer& buf, TableState& state) const {
  Rect inner = area.intersection(buf.area());
  if (inner.is_empty()) return;
  if (block_) {
    block_->render(inner, buf);
    inner = block_->inner(inner);
  }
  if (inner.is_empty()) return;

  // The split is made once on a single row and its x and width values are reused for every row.
  const Rects columns = Layout(Direction::Horizontal, widths_)
                            .spacing(column_spacing_)
                            .split(Rect(inner.x, inner.y, inner.width, 1));
  std::uint16_t y = inner.top();
  if (header_) {
    draw_row(*header_, columns, inner, y, buf);
    ++y;
  }
  const std::size_t visible = inner.bottom() - y;
  if (visible == 0) return;

  const std::size_t n = rows_.size();
  // Example: 10 rows, 4 visible, stored offset 8 is cut to 6; selection 2 then pulls it to 2, and
  // selection 9 from offset 0 gives 9 - 4 + 1 = 6.
  std::size_t offset = std::min(state.offset(), n > visible ? n - visible : 0);
  const std::optional<std::size_t> selected = state.selected();
  if (selected && n > 0) {
    const std::size_t s = std::min(*selected, n - 1);
    if (s < offset) offset = s;
    if (s >= offset + visible) offset = s - visible + 1;
  }
  state.set_offset(offset);

  for (std::size_t i = offset; i < n && y < inner.bottom(); ++i, ++y) {
    draw_row(rows_[i], columns, inner, y, buf);
    // The highlight goes on after the cells, so it is the last style set on the selected row.
    if (selected && *selected == i) buf.set_style(Rect(inner.x, y, inner.width, 1), highlight_style_);
  }
}

}  // namespace tk
