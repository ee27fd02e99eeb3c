// The positions table: one row per open position of the account.
#include <cmath>

#include <fmt/format.h>

#include "main/screen.hpp"
#include "main/table_window.hpp"

namespace qorvane {
namespace {

// A position without a symbol falls back to the position code of its key, then to "?", so every
// row has text to show and to match against the active symbol.
std::string position_symbol(const Position& p) {
  if (p.symbol) return *p.symbol;
  if (p.positionKey && p.positionKey->positionCode) return *p.positionKey->positionCode;
  return "?";
}

}  // namespace

void draw_positions_table(tk::Frame& frame, tk::Rect area, App& app) {
  const auto& positions = app.state.positions;
  const bool focused = app.focus == Focus::PositionsTable;
  // Only the rows that visible_rows lets through are built, so each frame builds one screenful
  // however long the list is.
  const RowWindow window = visible_rows(area, app.position_selection, positions.size());
  // With no active symbol the view is empty, and no named row is highlighted.
  const std::string_view active = app.active_symbol ? std::string_view(*app.active_symbol) : std::string_view();
  const tk::Style white = tk::Style().fg(tk::Color::White);

  std::vector<tk::Row> rows;
  rows.reserve(window.count);
  for (std::size_t i = window.first; i < window.first + window.count; ++i) {
    const Position& p = positions[i];
    std::string symbol = position_symbol(p);
    const tk::Style symbol_style = (symbol == active ? tk::Style().fg(tk::Color::Cyan) : white).bold();
    // An absent quantity counts as 0: it shows as 0.0 in Green and is not offered for closing.
    const double quantity = p.quantity.value_or(0.0);
    const tk::Color qty_color = quantity >= 0.0 ? tk::Color::Green : tk::Color::Red;  // NaN: Red
    const bool closable = focused && quantity != 0.0;                                   // NaN: closable
    rows.emplace_back(std::vector<tk::TableCell>{
        tk::TableCell(std::move(symbol), symbol_style),
        tk::TableCell(fmt::format("{:.1f}", quantity), tk::Style().fg(qty_color).bold()),
        tk::TableCell(price_cell(p.cost), white),
        tk::TableCell(price_cell(p.costBasis), white),
        tk::TableCell(closable ? "x:close" : "", tk::Style().fg(tk::Color::Gray)),
    });
  }

  TableLook look;
  look.focused = focused;
  // The title counts every position, not just the rows in view; the Tab hint shows only on the
  // focused table.
  look.title = focused ? fmt::format(" Positions ({}) — Tab:switch ", positions.size())
                       : fmt::format(" Positions ({}) ", positions.size());
  look.header = tk::Row({"Symbol", "Qty", "Cost", "Cost Basis", ""}, tk::Style().fg(tk::Color::Yellow).bold());
  // The five widths add up to 100 percent.
  look.widths = {tk::Constraint::percentage(28), tk::Constraint::percentage(15), tk::Constraint::percentage(20),
                 tk::Constraint::percentage(22), tk::Constraint::percentage(15)};
  render_table_window(frame, area, app.position_selection, window, std::move(rows), std::move(look));
}

}  // namespace qorvane
