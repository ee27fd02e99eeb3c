// The positions and orders tables of the main screen: rows, cell texts and
// colours, focus, selection, hints and scrolling.
#include <gtest/gtest.h>

#include <memory>

#include "main/screen.hpp"
#include "support/fake_broker.hpp"
#include "tui/main/screen_probe.hpp"

namespace qorvane {
namespace {

using testing::expect_style;
using testing::make_app;
using testing::ScreenProbe;
using tk::Color;

// The probe size the row constants below are laid out for; changing it moves every box.
constexpr std::uint16_t kWidth = 120;
constexpr std::uint16_t kHeight = 30;
// Positions box rows 6..14 (header 7, body 8..13), orders box rows 15..28 (header 16, body 17..27).
constexpr std::uint16_t kPosTitle = 6, kPosHeader = 7, kPosBody = 8, kOrdTitle = 15, kOrdHeader = 16, kOrdBody = 17;

// Fixed cost 1500 and cost basis 15 produce the "1500.00" and "15.00" cells. A code is stored as
// the second member of positionKey and, as the tests show, is displayed when there is no symbol.
Position position(std::optional<std::string> symbol, std::optional<double> qty,
                  std::optional<std::string> code = std::nullopt) {
  Position p;
  p.symbol = std::move(symbol);
  p.quantity = qty;
  if (code) p.positionKey = PositionKey{std::nullopt, code};
  p.cost = 1500.0;
  p.costBasis = 15.0;
  return p;
}

// Every order is an AAPL limit order at 10.5, so the Limit cell reads "10.50".
Order order(std::string id, std::string status, std::optional<std::string> time, std::optional<std::string> side,
            std::optional<double> qty = 10.0) {
  Order o;
  o.orderId = std::move(id);
  o.status = std::move(status);
  o.transactionTime = std::move(time);
  o.side = std::move(side);
  o.instrument = "AAPL";
  o.type = "LIMIT";
  o.quantity = qty;
  o.limitPrice = 10.5;
  return o;
}

// A filled order whose single leg carries the position effect, with filled quantity and average
// price set from the arguments; the realized P&L cell works from these.
Order fill(std::string id, std::string effect, std::string side, double qty, double price, std::string time) {
  Order o = order(std::move(id), "FILLED", std::move(time), std::move(side), qty);
  o.legs = std::vector<OrderLeg>{OrderLeg{}};
  o.legs->front().positionEffect = std::move(effect);
  o.filledQuantity = qty;
  o.averagePrice = price;
  return o;
}

// The screen draws orders_table, not state.orders, so merge_orders must run after setting state
// orders or the table stays empty.
void set_orders(App& app, std::vector<Order> orders) {
  app.state.orders = std::move(orders);
  app.merge_orders();
}

// A fresh app focuses the positions table: its title carries the Tab:switch hint and a cyan
// border, while the orders box is gray. An empty body row is blank between its two borders.
TEST(PositionsTable, EmptyTableShowsHeaderAndCountWithFocus) {
  App app = make_app();
  ScreenProbe probe(kWidth, kHeight);
  probe.draw(app);
  EXPECT_EQ(probe.row(kPosTitle).rfind("┌ Positions (0) — Tab:switch ─", 0), 0u) << probe.row(kPosTitle);
  expect_style(probe.cell(0, kPosTitle), Color::Cyan, Color::Reset, false, "focused border");
  expect_style(probe.cell(3, kPosTitle), Color::Cyan, Color::Reset, false, "title in border colour");
  EXPECT_EQ(probe.find(kPosHeader, "Symbol"), 1);
  expect_style(probe.cell(1, kPosHeader), Color::Yellow, Color::Reset, true, "header");
  EXPECT_EQ(probe.row(kPosBody), "│" + std::string(kWidth - 2, ' ') + "│");
  EXPECT_EQ(probe.row(kOrdTitle).rfind("┌ Orders (0) ─", 0), 0u) << probe.row(kOrdTitle);
  expect_style(probe.cell(0, kOrdTitle), Color::Gray, Color::Reset, false, "unfocused border");
}

// Four rows cover every cell case. AAPL is the active symbol, drawn cyan, with a green long
// quantity. The second row has no symbol, shows its code, and its short quantity is red. The third
// row has neither symbol nor code and shows "?". The fourth has a symbol but no quantity; it shows
// a green "0.0" and no close hint.
TEST(PositionsTable, CellsColoursAndCloseHint) {
  App app = make_app();
  app.state.positions = {position("AAPL", 100.0), position(std::nullopt, -100.0, "CODE-7"),
                         position(std::nullopt, std::nullopt), position("MSFT", std::nullopt)};
  app.active_symbol = "AAPL";
  ScreenProbe probe(kWidth, kHeight);
  probe.draw(app);
  EXPECT_EQ(probe.row(kPosTitle).rfind("┌ Positions (4) — Tab:switch ", 0), 0u);
  // Columns: inner width 118, 4 gaps: 114 shared as 28/15/20/22/15 %.
  const std::uint16_t qty_x = *probe.find(kPosHeader, "Qty");
  const std::uint16_t hint_x = *probe.find(kPosBody, "x:close");
  EXPECT_EQ(probe.find(kPosBody, "AAPL"), 1);
  EXPECT_EQ(probe.find(kPosBody, "100.0"), qty_x);
  EXPECT_TRUE(probe.find(kPosBody, "1500.00"));
  EXPECT_TRUE(probe.find(kPosBody, "15.00"));
  expect_style(probe.cell(1, kPosBody), Color::Cyan, Color::Reset, true, "active symbol");
  expect_style(probe.cell(qty_x, kPosBody), Color::Green, Color::Reset, true, "long quantity");
  expect_style(probe.cell(hint_x, kPosBody), Color::Gray, Color::Reset, false, "hint");

  EXPECT_EQ(probe.find(kPosBody + 1, "CODE-7"), 1);
  expect_style(probe.cell(1, kPosBody + 1), Color::White, Color::Reset, true, "other symbol");
  EXPECT_EQ(probe.find(kPosBody + 1, "-100.0"), qty_x);
  expect_style(probe.cell(qty_x, kPosBody + 1), Color::Red, Color::Reset, true, "short quantity");
  EXPECT_EQ(probe.find(kPosBody + 1, "x:close"), hint_x);

  EXPECT_EQ(probe.find(kPosBody + 2, "?"), 1);
  EXPECT_EQ(probe.find(kPosBody + 3, "0.0"), qty_x);
  expect_style(probe.cell(qty_x, kPosBody + 3), Color::Green, Color::Reset, true, "absent quantity");
  EXPECT_FALSE(probe.find(kPosBody + 3, "x:close"));

  // Without the focus no row carries the hint.
  app.focus = Focus::OrdersTable;
  probe.draw(app);
  EXPECT_FALSE(probe.find(kPosBody, "x:close"));
  EXPECT_EQ(probe.row(kPosTitle).rfind("┌ Positions (4) ─", 0), 0u);
  EXPECT_EQ(probe.row(kOrdTitle).rfind("┌ Orders (0) — Tab:switch ", 0), 0u);
}

// The selected row gets a blue background across the whole inner width, checked at x=1, 40 and
// 118. This happens whether or not the positions table has focus.
TEST(PositionsTable, SelectedRowIsHighlightedWithOrWithoutFocus) {
  App app = make_app();
  app.state.positions = {position("AAPL", 1.0), position("MSFT", -1.0)};
  app.position_selection.select(1);
  ScreenProbe probe(kWidth, kHeight);
  for (Focus focus : {Focus::PositionsTable, Focus::OrdersTable}) {
    app.focus = focus;
    probe.draw(app);
    for (std::uint16_t x : {std::uint16_t{1}, std::uint16_t{40}, std::uint16_t{kWidth - 2}}) {
      expect_style(probe.cell(x, kPosBody + 1), Color::White, Color::Blue, true, "highlight");
    }
    expect_style(probe.cell(1, kPosBody), Color::White, Color::Reset, true, "unselected row");
  }
}

// 50 rows but only body rows 8..13 fit, six in all. Selecting 49 scrolls the offset to 49−6+1 =
// 44. Selecting 2 afterwards scrolls back up so row 2 is the top.
TEST(PositionsTable, ScrollsToKeepTheSelectionVisible) {
  App app = make_app();
  for (int i = 0; i < 50; ++i) app.state.positions.push_back(position("S" + std::to_string(i), 1.0));
  app.position_selection.select(49);
  ScreenProbe probe(kWidth, kHeight);
  probe.draw(app);
  // Six body rows fit: rows 44..49 show, the selection on the last.
  EXPECT_EQ(app.position_selection.offset(), 44u);
  EXPECT_EQ(probe.find(kPosBody, "S44"), 1);
  EXPECT_EQ(probe.find(kPosBody + 5, "S49"), 1);
  expect_style(probe.cell(1, kPosBody + 5), Color::White, Color::Blue, true, "selection");

  app.position_selection.select(2);
  probe.draw(app);
  EXPECT_EQ(app.position_selection.offset(), 2u);
  // The trailing space keeps "S2" from matching a longer name such as "S20".
  EXPECT_EQ(probe.find(kPosBody, "S2 "), 1);
  expect_style(probe.cell(1, kPosBody), Color::White, Color::Blue, true, "selection at the top");
}

// Finished rows are drawn gray and not bold; working rows are white with a cyan status and offer
// x:cancel. Status matching is case-sensitive, so "filled" counts as working.
TEST(OrdersTable, CellsOfWorkingAndFinishedRows) {
  App app = make_app();
  app.focus = Focus::OrdersTable;
  set_orders(app, {order("W1", "WORKING", "2026-01-05T10:00:00Z", "BUY", -5.0),
                   order("F1", "FILLED", "2026-01-05T09:00:00Z", "SELL"),
                   order("W2", "NEW", "short", std::nullopt), order("W3", "filled", std::nullopt, "SELL")});
  ScreenProbe probe(kWidth, kHeight);
  probe.draw(app);
  EXPECT_EQ(probe.row(kOrdTitle).rfind("┌ Orders (4) — Tab:switch ", 0), 0u);
  const std::uint16_t side_x = *probe.find(kOrdHeader, "Side");
  const std::uint16_t qty_x = *probe.find(kOrdHeader, "Qty");
  const std::uint16_t status_x = *probe.find(kOrdHeader, "Status");
  const std::uint16_t time_x = *probe.find(kOrdHeader, "Time");
  const std::uint16_t limit_x = *probe.find(kOrdHeader, "Limit");
  const std::uint16_t fill_x = *probe.find(kOrdHeader, "Fill");

  // Descending byte order of the time texts: "short" > "2026-..." > "" (no time, last).
  const std::uint16_t w1 = kOrdBody + 1, f1 = kOrdBody + 2, w2 = kOrdBody, w3 = kOrdBody + 3;
  EXPECT_EQ(probe.find(w2, "short"), time_x);
  EXPECT_EQ(probe.find(w1, "10:00:00"), time_x);
  EXPECT_EQ(probe.find(f1, "09:00:00"), time_x);
  // The search starts at time_x so an earlier "--" cell in the row cannot match first.
  EXPECT_EQ(probe.find(w3, "--", time_x), time_x);

  // A quantity of −5 is shown as "5.0"; the side column carries the direction.
  EXPECT_EQ(probe.find(w1, "5.0"), qty_x);
  EXPECT_EQ(probe.find(w1, "10.50"), limit_x);
  EXPECT_EQ(probe.find(w1, "--"), fill_x);
  expect_style(probe.cell(1, w1), Color::White, Color::Reset, false, "working symbol");
  expect_style(probe.cell(side_x, w1), Color::Green, Color::Reset, true, "BUY");
  expect_style(probe.cell(side_x, w3), Color::Red, Color::Reset, true, "SELL");
  EXPECT_EQ(probe.find(w2, "?"), side_x);
  // A missing side is shown as "?" in red, the same colour as SELL.
  expect_style(probe.cell(side_x, w2), Color::Red, Color::Reset, true, "absent side");
  expect_style(probe.cell(status_x, w1), Color::Cyan, Color::Reset, false, "working status");
  EXPECT_TRUE(probe.find(w1, "x:cancel"));
  // A status that differs from a final one only in case is working.
  EXPECT_TRUE(probe.find(w3, "x:cancel"));

  for (std::uint16_t x : {std::uint16_t{1}, side_x, status_x, time_x}) {
    expect_style(probe.cell(x, f1), Color::Gray, Color::Reset, false, "finished row");
  }
  EXPECT_FALSE(probe.find(f1, "x:cancel"));

  app.focus = Focus::PositionsTable;
  probe.draw(app);
  EXPECT_FALSE(probe.find(w1, "x:cancel"));
}

// Expected values follow first-in-first-out matching. C1 sells 150 at 11 against 100 bought at 10
// and 50 at 12: 100×1 + 50×(−1) = +50. C2 sells the remaining 50 of O2: 50×(9−12) = −150. Rows
// sort newest first, so C2 is the top row and C1 the second.
TEST(OrdersTable, RealizedPnlCellOfClosingOrders) {
  App app = make_app();
  set_orders(app, {fill("O1", "OPENING", "BUY", 100, 10.0, "2026-01-05T09:00:00Z"),
                   fill("O2", "OPENING", "BUY", 100, 12.0, "2026-01-05T09:30:00Z"),
                   fill("C1", "CLOSING", "SELL", 150, 11.0, "2026-01-05T10:00:00Z"),
                   fill("C2", "CLOSING", "SELL", 50, 9.0, "2026-01-05T11:00:00Z")});
  ScreenProbe probe(kWidth, kHeight);
  probe.draw(app);
  const std::uint16_t pnl_x = *probe.find(kOrdHeader, "P&L");
  EXPECT_EQ(probe.find(kOrdBody, "-150.00"), pnl_x) << probe.row(kOrdBody);  // C2: 50 × (9 − 12)
  expect_style(probe.cell(pnl_x, kOrdBody), Color::Red, Color::Reset, false, "loss");
  EXPECT_EQ(probe.find(kOrdBody + 1, "+50.00"), pnl_x) << probe.row(kOrdBody + 1);
  expect_style(probe.cell(pnl_x, kOrdBody + 1), Color::Green, Color::Reset, false, "gain");
  expect_style(probe.cell(1, kOrdBody + 1), Color::Gray, Color::Reset, false, "finished row");
  // O2, an opening fill, leaves its P&L cell blank.
  EXPECT_EQ(probe.row(kOrdBody + 2).substr(pnl_x + 2, 6), "      ");  // an opening order: no P&L
}

// With nine gaps, the 109 columns of width left give the first nine columns 80% and the hint
// column 10%. The hint therefore starts between x=80 and x=100, and every cell from x=109 up to
// the right border stays blank.
TEST(OrdersTable, ColumnsLeaveTheLastTenthEmpty) {
  App app = make_app();
  app.focus = Focus::OrdersTable;
  set_orders(app, {order("W1", "WORKING", "2026-01-05T10:00:00Z", "BUY")});
  ScreenProbe probe(kWidth, kHeight);
  probe.draw(app);
  const std::uint16_t hint = *probe.find(kOrdBody, "x:cancel");
  // Inner width 118 less 9 gaps leaves 109; the first nine columns take 80 % and the hint column 10 %.
  EXPECT_GT(hint, 80);
  EXPECT_LT(hint, 100);
  for (std::uint16_t x = 109; x < kWidth - 1; ++x) EXPECT_EQ(probe.cell(x, kOrdBody).symbol(), " ") << x;
}

}  // namespace
}  // namespace qorvane
