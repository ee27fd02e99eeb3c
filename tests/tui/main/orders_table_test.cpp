// The orders table behind the orders list: keys, merging, newest-first
// order, and the realized P&L of closing orders matched first-in first-out.
#include "main/orders_table.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "main/app.hpp"
#include "tui/main/screen_probe.hpp"

namespace qorvane {
namespace {

Order keyed(std::optional<std::string> chain, std::optional<std::string> id, std::optional<std::string> status = {}) {
  Order o;
  o.orderChainId = std::move(chain);
  o.orderId = std::move(id);
  o.status = std::move(status);
  return o;
}

Order timed(std::string id, std::optional<std::string> transaction, std::optional<std::string> issue) {
  Order o = keyed(std::nullopt, std::move(id));
  o.transactionTime = std::move(transaction);
  o.issueTime = std::move(issue);
  return o;
}

std::vector<std::string> ids(const OrdersTable::Rows& rows) {
  std::vector<std::string> out;
  for (const OrderRow& row : rows) out.push_back(row.order.orderId.value_or("?"));
  return out;
}

TEST(OrdersTableMerge, KeysAndReplacement) {
  struct Case {
    const char* name;
    std::vector<std::vector<Order>> updates;  // each replaces the state's list
    std::vector<std::pair<std::string, std::string>> rows;  // key -> status of the row
  };
  const std::vector<Case> cases = {
      {"chain absent, id A1", {{keyed(std::nullopt, "A1", "NEW")}}, {{"A1", "NEW"}}},
      {"empty chain id does not fall back", {{keyed("", "A1")}}, {}},
      {"neither field", {{keyed(std::nullopt, std::nullopt)}}, {}},
      {"new order id, same chain", {{keyed("C1", "A1", "NEW")}, {keyed("C1", "A2", "FILLED")}}, {{"C1", "FILLED"}}},
      {"one-order updates accumulate", {{keyed(std::nullopt, "A", "NEW")}, {keyed(std::nullopt, "B", "NEW")}},
       {{"A", "NEW"}, {"B", "NEW"}}},
      {"later of two equal keys in one list wins",
       {{keyed("C1", "A1", "NEW"), keyed("C1", "A2", "WORKING")}}, {{"C1", "WORKING"}}},
      {"an empty list keeps the rows", {{keyed(std::nullopt, "A", "NEW")}, {}}, {{"A", "NEW"}}},
  };
  for (const Case& c : cases) {
    App app = testing::make_app();
    for (const auto& list : c.updates) {
      app.state.orders = list;
      app.merge_orders();
    }
    EXPECT_EQ(app.orders_table.size(), c.rows.size()) << c.name;
    for (const auto& [key, status] : c.rows) {
      const Order* row = app.orders_table.find(key);
      ASSERT_NE(row, nullptr) << c.name << " " << key;
      EXPECT_EQ(row->status.value_or(""), status) << c.name;
    }
  }
}

TEST(OrdersTableSort, NewestFirstByTransactionThenIssueTime) {
  OrdersTable table;
  ASSERT_TRUE(table.merge({timed("nine", "2026-01-05T09:00:00Z", std::nullopt),
                           timed("empty-tx", "", "2026-01-05T12:00:00Z"),
                           timed("ten", "2026-01-05T10:00:00Z", std::nullopt),
                           timed("issued", std::nullopt, "2026-01-05T09:30:00Z"),
                           timed("none", std::nullopt, std::nullopt)}));
  const auto sorted = ids(table.sorted());
  ASSERT_EQ(sorted.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(sorted.begin(), sorted.begin() + 3),
            (std::vector<std::string>{"ten", "issued", "nine"}));
  // Both empty keys come last, in either order.
  EXPECT_TRUE((sorted[3] == "empty-tx" && sorted[4] == "none") || (sorted[3] == "none" && sorted[4] == "empty-tx"));
}

TEST(OrdersTableSort, ResortsOnlyWhenAnOrderChanges) {
  OrdersTable table;
  table.merge({timed("a", "2026-01-05T09:00:00Z", std::nullopt), timed("b", "2026-01-05T10:00:00Z", std::nullopt)});
  EXPECT_EQ(ids(table.sorted()), (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(table.merge({timed("a", "2026-01-05T09:00:00Z", std::nullopt)}));
  EXPECT_TRUE(table.merge({timed("a", "2026-01-05T11:00:00Z", std::nullopt)}));
  EXPECT_EQ(ids(table.sorted()), (std::vector<std::string>{"a", "b"}));
  table.clear();
  EXPECT_TRUE(table.sorted().empty());
  EXPECT_TRUE(table.realized_pnl().empty());
}

// Each order is held once: the sorted list points at the rows themselves,
// and a replaced row shows its new version through the list.
TEST(OrdersTableSort, SortedListPointsIntoTheRows) {
  OrdersTable table;
  std::vector<Order> many;
  for (int i = 0; i < 300; ++i) many.push_back(timed("o" + std::to_string(i), "2026-01-05T09:00:00Z", std::nullopt));
  table.merge(many);
  const auto sorted = table.sorted();
  ASSERT_EQ(sorted.size(), 300u);
  for (const OrderRow& row : sorted) EXPECT_EQ(table.find(*row.order.orderId), &row.order);
  // More rows (the map grows and rehashes) and a replaced one.
  std::vector<Order> more;
  for (int i = 300; i < 2000; ++i) more.push_back(timed("o" + std::to_string(i), "2026-01-05T08:00:00Z", std::nullopt));
  more.push_back(timed("o7", "2026-01-05T12:00:00Z", std::nullopt));
  table.merge(more);
  const auto again = table.sorted();
  ASSERT_EQ(again.size(), 2000u);
  EXPECT_EQ(again.front().order.orderId, "o7");
  for (const OrderRow& row : again) EXPECT_EQ(table.find(*row.order.orderId), &row.order);
}

TEST(OrdersTableMerge, LoopMergesAgainAfterTheTableIsEmptied) {
  App app = testing::make_app();
  app.apply(StateUpdate::Orders{"", {keyed(std::nullopt, "A1", "NEW")}});
  app.merge_orders_if_changed();
  EXPECT_EQ(app.orders_table.size(), 1u);
  // A quote alone never costs a merge, but an emptied table is refilled from the state.
  app.orders_table.clear();
  app.apply(StateUpdate::PriceUpdate{Quote{}});
  app.merge_orders_if_changed();
  EXPECT_EQ(app.orders_table.size(), 1u);
}

Order leg_order(std::string id, std::optional<std::string> effect, std::string status, std::optional<std::string> side,
                std::optional<double> filled, std::optional<double> price, std::string time,
                std::optional<std::string> instrument = "AAPL") {
  Order o = keyed(std::nullopt, std::move(id), std::move(status));
  if (effect) {
    o.legs = std::vector<OrderLeg>{OrderLeg{}};
    o.legs->front().positionEffect = std::move(effect);
  }
  o.side = std::move(side);
  o.filledQuantity = filled;
  o.averagePrice = price;
  o.transactionTime = std::move(time);
  o.instrument = std::move(instrument);
  return o;
}

TEST(RealizedPnl, FirstInFirstOutMatching) {
  struct Case {
    const char* name;
    std::vector<Order> orders;
    std::map<std::string, double> expected;
  };
  const std::vector<Case> cases = {
      {"two opens, two closes",
       {leg_order("O1", "OPENING", "FILLED", "BUY", 100, 10.0, "T1"),
        leg_order("O2", "OPENING", "FILLED", "BUY", 100, 12.0, "T2"),
        leg_order("C1", "CLOSING", "FILLED", "SELL", 150, 11.0, "T3"),
        leg_order("C2", "CLOSING", "FILLED", "SELL", 50, 13.0, "T4")},
       {{"C1", 50.0}, {"C2", 50.0}}},
      {"a buy closes a short",
       {leg_order("O1", "OPENING", "FILLED", "SELL", -10, 10.0, "T1"),
        leg_order("C1", "CLOSING", "FILLED", "BUY", 10, 9.0, "T2")},
       {{"C1", 10.0}}},
      {"close beyond the open fills counts the matched part",
       {leg_order("O1", "OPENING", "FILLED", "BUY", 10, 10.0, "T1"),
        leg_order("C1", "CLOSING", "FILLED", "SELL", 30, 11.0, "T2"),
        leg_order("C2", "CLOSING", "FILLED", "SELL", 5, 11.0, "T3")},
       {{"C1", 10.0}, {"C2", 0.0}}},
      {"a cancelled partial fill opens",
       {leg_order("O1", "OPENING", "CANCELLED", "BUY", 4, 10.0, "T1"),
        leg_order("C1", "CLOSING", "FILLED", "SELL", 4, 10.5, "T2")},
       {{"C1", 2.0}}},
      {"working, legless and other-instrument orders do nothing",
       {leg_order("O1", "OPENING", "WORKING", "BUY", 10, 10.0, "T1"),
        leg_order("O2", std::nullopt, "FILLED", "BUY", 10, 10.0, "T2"),
        leg_order("O3", "OPENING", "FILLED", "BUY", 10, 10.0, "T3", "MSFT"),
        leg_order("C1", "CLOSING", "FILLED", "SELL", 10, 11.0, "T4"),
        leg_order("C2", "CLOSING", "WORKING", "SELL", 10, 11.0, "T5", "MSFT")},
       {}},
      {"time order, not list order, decides the matching",
       {leg_order("C1", "CLOSING", "FILLED", "SELL", 10, 11.0, "T3"),
        leg_order("O2", "OPENING", "FILLED", "BUY", 10, 12.0, "T2"),
        leg_order("O1", "OPENING", "FILLED", "BUY", 10, 10.0, "T1")},
       {{"C1", 10.0}}},
  };
  for (const Case& c : cases) {
    const auto result = realized_pnl_by_order(c.orders);
    EXPECT_EQ(result.size(), c.expected.size()) << c.name;
    for (const auto& [key, value] : c.expected) {
      auto it = result.find(key);
      ASSERT_NE(it, result.end()) << c.name << " " << key;
      EXPECT_NEAR(it->second, value, 1e-9) << c.name << " " << key;
    }
  }
}

TEST(RealizedPnl, SameChainClosingOrdersKeepTheLaterResult) {
  Order open = leg_order("O1", "OPENING", "FILLED", "BUY", 20, 10.0, "T1");
  Order first = leg_order("X", "CLOSING", "FILLED", "SELL", 10, 11.0, "T2");
  Order later = leg_order("Y", "CLOSING", "FILLED", "SELL", 10, 14.0, "T3");
  first.orderChainId = "CH";
  later.orderChainId = "CH";
  const auto result = realized_pnl_by_order({later, first, open});
  ASSERT_EQ(result.count("CH"), 1u);
  EXPECT_NEAR(result.at("CH"), 40.0, 1e-9);
}

}  // namespace
}  // namespace qorvane
