// A table of one-row cells under an optional header row, drawn against a TableState.
// Columns come from width constraints, the selected row is highlighted across the full width.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/layout/layout.hpp"
#include "toolkit/layout/rect.hpp"
#include "toolkit/screen/buffer.hpp"
#include "toolkit/screen/style.hpp"
#include "toolkit/widgets/block.hpp"
#include "toolkit/widgets/table_state.hpp"

namespace tk {

// One cell: its text (cut at the column's right edge) and a style laid over the
// whole column width of the row. One style per cell keeps a row of short texts
// free of allocations.
struct TableCell {
  std::string content;
  Style style;

  TableCell() = default;
  TableCell(std::string text, Style s = {}) : content(std::move(text)), style(s) {}
  TableCell(const char* text, Style s = {}) : content(text), style(s) {}
};

// A row's style lies under its cells' styles and covers the full width of the row.
struct Row {
  std::vector<TableCell> cells;
  Style style;

  Row() = default;
  Row(std::vector<TableCell> c, Style s = {}) : cells(std::move(c)), style(s) {}
};

// tk::Table(std::move(rows), {tk::Constraint::percentage(28), ...})
//     .header(tk::Row({"Symbol", "Qty"}, header_style))
//     .block(tk::Block().title(...))
//     .highlight_style(...)
//     .render(area, buf, state)    // or frame.render_stateful_widget(table, area, state)
//
// Column widths are the horizontal Layout split of the inner width with
// column_spacing blank cells between columns, 1 unless set (see layout.hpp for
// the rounding). Drawing order per row: row style over the row, each cell's
// style over its column, the cell's text, then for the selected row the
// highlight style over the full row width, so the highlight wins over the
// cells' colours.
// Scrolling: with H body rows visible and N rows, the first visible row is cut
// to max(0, N - H) (no empty rows below the last one while rows are hidden
// above), then moved just enough to bring the selected row (a selection past the
// last row counts as the last row) into view; the result is stored in the
// state. With no room for body rows the state is left as it is.
class Table {
 public:
  Table(std::vector<Row> rows, std::vector<Constraint> widths)
      : rows_(std::move(rows)), widths_(std::move(widths)) {}

  Table& header(Row r) & { header_ = std::move(r); return *this; }
  Table&& header(Row r) && { header_ = std::move(r); return std::move(*this); }
  Table& block(Block b) & { block_ = std::move(b); return *this; }
  Table&& block(Block b) && { block_ = std::move(b); return std::move(*this); }
  Table& column_spacing(std::uint16_t n) & { column_spacing_ = n; return *this; }
  Table&& column_spacing(std::uint16_t n) && { column_spacing_ = n; return std::move(*this); }
  Table& highlight_style(Style s) & { highlight_style_ = s; return *this; }
  Table&& highlight_style(Style s) && { highlight_style_ = s; return std::move(*this); }

  void render(Rect area, Buffer& buf, TableState& state) const;

 private:
  std::vector<Row> rows_;
  std::vector<Constraint> widths_;
  std::optional<Row> header_;
  std::optional<Block> block_;
  std::uint16_t column_spacing_ = 1;
  Style highlight_style_;
};

}  // namespace tk
