/*
 * Lays out one frame as five bands stacked from the top and calls the band drawers in order. The
 * popup of the current mode is drawn last, so it lands on top of the bands. The shared cell
 * formatting and the scroll rule the tables use also live here.
 */
#include "main/screen.hpp"

#include <cmath>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "main/popups.hpp"
#include "toolkit/layout/layout.hpp"

namespace qorvane {

// Figures are written on every frame: the format is parsed at compile time.
PnlCell pnl_cell(std::optional<double> value) {
  if (!value) return {"--", tk::Color::DarkGray};
  // -0.0 counts as at least zero and is drawn in Green.
  return {fmt::format(FMT_COMPILE("{:.2f}"), *value), *value >= 0.0 ? tk::Color::Green : tk::Color::Red};
}

std::string price_cell(std::optional<double> value) {
  return value ? fmt::format(FMT_COMPILE("{:.2f}"), *value) : "--";
}

std::size_t scroll_into_view(TableViewState& view, std::size_t rows, std::size_t visible) {
  if (visible == 0) return view.offset();
  // The offset is first cut so that the last page stays full, then moved just far enough to show
  // the selection, which is clamped to the last row. Example: 20 rows, 5 visible, offset 3 and
  // selection 10; since 10 >= 3 + 5, the offset becomes 10 + 1 - 5 = 6.
  std::size_t offset = std::min(view.offset(), rows > visible ? rows - visible : 0);
  if (auto selected = view.selected(); selected && rows > 0) {
    const std::size_t row = std::min(*selected, rows - 1);
    if (row < offset) offset = row;
    if (row >= offset + visible) offset = row + 1 - visible;
  }
  view.set_offset(offset);
  return offset;
}

namespace {

// Header, account box, quote line, tables, footer.
tk::Rects screen_bands(tk::Rect area) {
  return tk::Layout::vertical({tk::Constraint::length(1), tk::Constraint::length(4), tk::Constraint::length(1),
                               tk::Constraint::min(6), tk::Constraint::length(1)})
      .split(area);
}

}  // namespace

// Uses the same split as draw(), so the result matches where the line is drawn.
tk::Rect quote_line_area(tk::Rect area) { return screen_bands(area)[2]; }

void draw(tk::Frame& frame, App& app) {
  const auto bands = screen_bands(frame.area());
  draw_header(frame, bands[0], app);
  draw_account_box(frame, bands[1], app);
  draw_quote_line(frame, bands[2], app);
  draw_tables(frame, bands[3], app);
  draw_footer(frame, bands[4], app);
  if (app.mode != Mode::Main) draw_popup(frame, app);
}

}  // namespace qorvane

namespace qorvane {

void draw_tables(tk::Frame& frame, tk::Rect area, App& app) {
  // The tables band is split 40 to 60 between positions and orders.
  const auto parts =
      tk::Layout::vertical({tk::Constraint::percentage(40), tk::Constraint::percentage(60)}).split(area);
  draw_positions_table(frame, parts[0], app);
  draw_orders_table(frame, parts[1], app);
}

}  // namespace qorvane
