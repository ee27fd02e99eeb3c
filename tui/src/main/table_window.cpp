/*
 * visible_rows and render_table_window work as a pair. visible_rows picks the slice of rows that
 * fits the area and scrolls the selection into it. The caller builds only those rows.
 * render_table_window then draws them with the selection re-indexed into the slice.
 */
#include "main/table_window.hpp"

#include <algorithm>
#include <utility>

#include "main/screen.hpp"
#include "toolkit/widgets/block.hpp"

namespace qorvane {

RowWindow visible_rows(tk::Rect area, TableViewState& view, std::size_t rows) {
  // Inside the borders, below the header row.
  const std::size_t inner = area.height > 2 ? area.height - 2u : 0u;
  // Example: height 10 leaves 8 inner rows and 7 body rows; with 20 rows and first 15, count is
  // min(7, 5) = 5.
  const std::size_t body = inner > 1 ? inner - 1 : 0;
  const std::size_t first = scroll_into_view(view, rows, body);
  if (body == 0 || first >= rows) return {first, 0};
  return {first, std::min(body, rows - first)};
}

void render_table_window(tk::Frame& frame, tk::Rect area, const TableViewState& view, RowWindow window,
                         std::vector<tk::Row> built, TableLook look) {
  const tk::Color border = look.focused ? tk::Color::Cyan : tk::Color::Gray;
  TableViewState shown;
  // The table holds only the built rows, so the selection is shifted down by window.first; a
  // selection outside the window shows no highlight.
  if (auto selected = view.selected(); selected && *selected >= window.first &&
                                       *selected < window.first + window.count) {
    shown.select(*selected - window.first);
  }
  auto table = tk::Table(std::move(built), std::move(look.widths))
                   .header(std::move(look.header))
                   .block(tk::Block()
                              .border_style(tk::Style().fg(border))
                              .title(tk::Line(std::move(look.title))))
                   .column_spacing(1)
                   .highlight_style(tk::Style().fg(tk::Color::White).bg(tk::Color::Blue).bold());
  frame.render_stateful_widget(table, area, shown);
}

}  // namespace qorvane
