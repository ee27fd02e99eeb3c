// The orders table: every order of the connection, newest first, with the
// realized P&L of finished closing orders.
#include <cmath>

#include <fmt/format.h>

#include "main/screen.hpp"
#include "main/table_window.hpp"

namespace qorvane {
namespace {

// Uses the same finished statuses as the orders table's P&L matching; rows in these states are
// drawn grey and get no cancel hint.
bool is_finished(const Order& o) {
  if (!o.status) return false;
  const std::string& s = *o.status;
  return s == "FILLED" || s == "COMPLETED" || s == "CANCELLED" || s == "CANCELED" || s == "REJECTED" ||
         s == "EXPIRED";
}

// Prefers transactionTime over issueTime, the same choice the table sorts by. A text of 19 or more
// characters shows only characters 11 to 18, the hh:mm:ss part; shorter texts are shown whole.
std::string time_text(const Order& o) {
  const std::optional<std::string>& t = o.transactionTime ? o.transactionTime : o.issueTime;
  if (!t) return "--";
  // "%Y-%m-%dT%H:%M:%SZ": the time of day.
  return t->size() >= 19 ? t->substr(11, 8) : *t;
}

struct PnlText {
  std::string text;
  tk::Color color = tk::Color::Gray;
};

// No P&L gives an empty cell. Zero counts as a gain, so 0 shows as "+0.00" in green and -3.5 shows
// as "-3.50" in red.
PnlText pnl_text(const std::optional<double>& pnl) {
  if (!pnl) return {};
  if (*pnl >= 0.0) return {fmt::format("+{:.2f}", *pnl), tk::Color::Green};
  return {fmt::format("{:.2f}", *pnl), tk::Color::Red};
}

}  // namespace

// Builds only the rows in the visible window: nth jumps to window.first and the iterator then
// steps window.count times. Drawing cost therefore follows the screen height, not the number of
// orders held.
void draw_orders_table(tk::Frame& frame, tk::Rect area, App& app) {
  const OrdersTable::Rows orders = app.sorted_orders();
  const bool focused = app.focus == Focus::OrdersTable;
  const RowWindow window = visible_rows(area, app.order_selection, orders.size());
  const tk::Style white = tk::Style().fg(tk::Color::White);

  std::vector<tk::Row> rows;
  rows.reserve(window.count);
  auto row = orders.nth(window.first);
  for (std::size_t i = 0; i < window.count; ++i, ++row) {
    const Order& o = *row->order;
    const bool finished = is_finished(o);
    PnlText result = pnl_text(row->realized_pnl);
    std::string symbol = o.instrument.value_or("?");
    std::string side = o.side.value_or("?");
    std::string type = o.type.value_or("?");
    // Shows the quantity as an absolute value with one decimal, so a missing quantity shows as
    // 0.0.
    std::string qty = fmt::format("{:.1f}", std::fabs(o.quantity.value_or(0.0)));
    std::string status = o.status.value_or("?");
    // A finished row is grey as a whole, but its P&L cell keeps its own green or red. An open row
    // colours its side and status, and shows the cancel hint only while the table has focus.
    if (finished) {
      rows.emplace_back(std::vector<tk::TableCell>{
                            tk::TableCell(std::move(symbol)), tk::TableCell(std::move(side)),
                            tk::TableCell(std::move(type)), tk::TableCell(std::move(qty)),
                            tk::TableCell(price_cell(o.limitPrice)), tk::TableCell(price_cell(o.averagePrice)),
                            tk::TableCell(std::move(result.text), tk::Style().fg(result.color)),
                            tk::TableCell(std::move(status)), tk::TableCell(time_text(o)), tk::TableCell(""),
                        },
                        tk::Style().fg(tk::Color::Gray));
    } else {
      const tk::Color side_color = o.side && *o.side == "BUY" ? tk::Color::Green : tk::Color::Red;
      rows.emplace_back(std::vector<tk::TableCell>{
          tk::TableCell(std::move(symbol), white),
          tk::TableCell(std::move(side), tk::Style().fg(side_color).bold()),
          tk::TableCell(std::move(type), white),
          tk::TableCell(std::move(qty), white),
          tk::TableCell(price_cell(o.limitPrice), white),
          tk::TableCell(price_cell(o.averagePrice), white),
          tk::TableCell(std::move(result.text)),
          tk::TableCell(std::move(status), tk::Style().fg(tk::Color::Cyan)),
          tk::TableCell(time_text(o), white),
          tk::TableCell(focused ? "x:cancel" : "", tk::Style().fg(tk::Color::Gray)),
      });
    }
  }

  TableLook look;
  look.focused = focused;
  look.title = focused ? fmt::format(" Orders ({}) — Tab:switch ", orders.size())
                       : fmt::format(" Orders ({}) ", orders.size());
  look.header = tk::Row({"Symbol", "Side", "Type", "Qty", "Limit", "Fill", "P&L", "Status", "Time", ""},
                        tk::Style().fg(tk::Color::Yellow).bold());
  // The ten widths match the ten header cells and the ten cells of each row, and they add up to 90
  // percent.
  look.widths = {tk::Constraint::percentage(10), tk::Constraint::percentage(7),  tk::Constraint::percentage(7),
                 tk::Constraint::percentage(7),  tk::Constraint::percentage(8),  tk::Constraint::percentage(8),
                 tk::Constraint::percentage(9),  tk::Constraint::percentage(12), tk::Constraint::percentage(12),
                 tk::Constraint::percentage(10)};
  render_table_window(frame, area, app.order_selection, window, std::move(rows), std::move(look));
}

}  // namespace qorvane
