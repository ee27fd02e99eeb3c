// Helpers shared by the two tables of the main screen: the look common to
// both, and drawing only the rows that fit so that a frame costs the same
// whatever the number of rows held.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "main/app.hpp"
#include "toolkit/layout/rect.hpp"
#include "toolkit/terminal/frame.hpp"
#include "toolkit/widgets/table.hpp"

namespace qorvane {

struct TableLook {
  std::string title;
  bool focused = false;
  tk::Row header;
  std::vector<tk::Constraint> widths;
};

// The rows [first, first + count) that the table in `area` shows for
// `rows` rows, with the selection of `view` in view; `first` is stored back
// into `view`.
struct RowWindow {
  std::size_t first = 0;
  std::size_t count = 0;
};
RowWindow visible_rows(tk::Rect area, TableViewState& view, std::size_t rows);

// Draws the built rows (those of `window`) as a bordered table with the
// selection highlighted.
void render_table_window(tk::Frame& frame, tk::Rect area, const TableViewState& view, RowWindow window,
                         std::vector<tk::Row> built, TableLook look);

}  // namespace qorvane
