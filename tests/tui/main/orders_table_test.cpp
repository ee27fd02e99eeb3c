// The orders table behind the orders list: keys, merging, newest-first
// order, and the realized P&L of closing orders matched first-in first-out.
#include "main/orders_table.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>

#include "main/app.hpp"
#include "tui/main/realized_pnl_by_order.hpp"
#include "tui/main/screen_probe.hpp"

namespace qorvane {
namespace {

using testing::realized_pnl_by_order;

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
  for (const OrderRow& row : rows) out.push_back(row.order->orderId.value_or("?"));
  return out;
}

// The realized P&L of every row that has one, under the row's key.
std::unordered_map<std::string, double> realized_pnl_of(const OrdersTable& table) {
  std::unordered_map<std::string, double> out;
  for (const OrderRow& row : table.sorted()) {
    if (row.realized_pnl) out.emplace(*order_key(*row.order), *row.realized_pnl);
  }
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
  EXPECT_TRUE(realized_pnl_of(table).empty());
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
  for (const OrderRow& row : sorted) EXPECT_EQ(table.find(*row.order->orderId), row.order.get());
  // More rows (the map grows and rehashes) and a replaced one.
  std::vector<Order> more;
  for (int i = 300; i < 2000; ++i) more.push_back(timed("o" + std::to_string(i), "2026-01-05T08:00:00Z", std::nullopt));
  more.push_back(timed("o7", "2026-01-05T12:00:00Z", std::nullopt));
  table.merge(more);
  const auto again = table.sorted();
  ASSERT_EQ(again.size(), 2000u);
  EXPECT_EQ(again.front().order->orderId, "o7");
  for (const OrderRow& row : again) EXPECT_EQ(table.find(*row.order->orderId), row.order.get());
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

// What the orders table must show, worked out the plain way: the latest
// version of each key, listed by a stable sort of the keys in the order they
// first came, newest time first, and the P&L of realized_pnl_by_order over
// that list.
class PlainTable {
 public:
  void merge(const std::vector<Order>& list) {
    for (const Order& o : list) {
      const auto key = order_key(o);
      if (!key || key->empty()) continue;
      auto [it, inserted] = latest_.insert_or_assign(std::string(*key), o);
      if (inserted) first_seen_.emplace_back(*key);
    }
  }
  std::vector<Order> rows() const {
    std::vector<Order> rows;
    for (const std::string& key : first_seen_) rows.push_back(latest_.at(key));
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Order& a, const Order& b) { return order_time_key(b) < order_time_key(a); });
    return rows;
  }
  // Every key's latest version, in the order the keys first came.
  std::vector<Order> afresh() const {
    std::vector<Order> list;
    for (const std::string& key : first_seen_) list.push_back(latest_.at(key));
    return list;
  }

 private:
  std::map<std::string, Order> latest_;
  std::vector<std::string> first_seen_;
};

void expect_table_shows(const OrdersTable& table, const PlainTable& plain, const std::string& when) {
  const std::vector<Order> expected = plain.rows();
  const auto pnl = realized_pnl_by_order(expected);
  const auto rows = table.sorted();
  ASSERT_EQ(rows.size(), expected.size()) << when;
  ASSERT_EQ(table.size(), expected.size()) << when;
  std::size_t i = 0;
  for (const OrderRow& row : rows) {
    ASSERT_TRUE(*row.order == expected[i]) << when << ": row " << i << " is " << row.order->orderId.value_or("?")
                                           << ", expected " << expected[i].orderId.value_or("?");
    const auto result = pnl.find(std::string(*order_key(expected[i])));
    const std::optional<double> want =
        result == pnl.end() ? std::nullopt : std::optional<double>(result->second);
    // The same operations in the same order: equal to the last bit.
    ASSERT_EQ(row.realized_pnl, want) << when << ": P&L of row " << i << " (" << *order_key(expected[i]) << ")";
    ++i;
  }
  EXPECT_EQ(realized_pnl_of(table).size(), pnl.size()) << when;
}

// Orders with every field the list order and the P&L depend on drawn from
// small sets, so that times tie, keys repeat, rows move up and down, fills
// open and close, and time keys run past the packed first 24 bytes.
class OrderDraw {
 public:
  OrderDraw(unsigned seed, int keys) : rng_(seed), keys_(keys) {}

  Order next() {
    Order o;
    const std::string id = "K" + std::to_string(pick(keys_));
    switch (pick(10)) {
      case 0: o.orderId = id; break;                          // keyed by the order id
      case 1: o.orderChainId = ""; o.orderId = id; break;     // never a row
      case 2: break;                                          // neither: never a row
      default: o.orderChainId = id; o.orderId = "v" + std::to_string(pick(1000)); break;
    }
    static const std::vector<std::string> times = {
        "2026-01-05T09:00:00Z", "2026-01-05T09:00:01Z", "2026-01-05T10:00:00Z",
        std::string("2026-01-05T10:00:00Z\0", 21),
        "2026-01-05T10:00:00.0000",  // exactly the packed bytes
        "2026-01-05T10:00:00.000000001Z", "2026-01-05T10:00:00.000000002Z", "2026-01-05T10:00:00.00000000",
        "", "\xff", "2026-01-05T10:00:00\xff", "2026-01-05T10:00:01Z", "2026-01-05T11:30:00Z"};
    if (pick(6) != 0) o.transactionTime = times[pick(times.size())];
    if (pick(3) == 0) o.issueTime = times[pick(times.size())];
    static const std::vector<std::optional<std::string>> instruments = {"AAPL", "MSFT", "IBM", "", std::nullopt};
    o.instrument = instruments[pick(instruments.size())];
    static const std::vector<std::optional<std::string>> statuses = {"FILLED", "CANCELLED", "WORKING", "REJECTED",
                                                                     std::nullopt};
    o.status = statuses[pick(statuses.size())];
    switch (pick(4)) {
      case 0: break;
      case 1: o.legs = std::vector<OrderLeg>{OrderLeg{}}; break;
      default:
        o.legs = std::vector<OrderLeg>{OrderLeg{}};
        o.legs->front().positionEffect = pick(2) ? "OPENING" : "CLOSING";
    }
    static const std::vector<std::optional<std::string>> sides = {"BUY", "SELL", std::nullopt};
    o.side = sides[pick(sides.size())];
    static const std::vector<std::optional<double>> filled = {std::nullopt, 0.0, 10.0, -25.0, 100.0, 7.5};
    o.filledQuantity = filled[pick(filled.size())];
    static const std::vector<std::optional<double>> prices = {std::nullopt, 10.0, 11.5, 9.25};
    o.averagePrice = prices[pick(prices.size())];
    o.quantity = 100.0;
    return o;
  }

  std::size_t pick(std::size_t n) { return rng_() % n; }

 private:
  std::mt19937 rng_;
  int keys_;
};

// However the rows arrive, one at a time or many at once, the table kept
// up to date change by change shows what it would show built afresh from
// the latest versions, and what the plain newest-first sort and
// realized_pnl_by_order give; and the row it follows (one chosen afresh now
// and then) is where the plain sort puts that row's key, whether or not the
// rows were read since the last merge.
TEST(OrdersTableIncremental, ChangesOneByOneGiveTheTableBuiltAfresh) {
  struct Case {
    const char* name;
    int keys;
    int steps;
    int check_every;  // and after every list of many orders
    int bulk_every;   // a list of many orders at once every so many steps
  };
  const std::vector<Case> cases = {
      {"few rows, checked after every change", 60, 600, 1, 50},
      {"rows over many chunks", 2500, 6000, 1000, 1500},
  };
  for (const Case& c : cases) {
    OrderDraw draw(11, c.keys);
    OrdersTable table;
    PlainTable plain;
    std::optional<std::string> followed;  // the key of the row the table follows
    const auto expect_followed = [&](const std::string& when) {
      if (!followed) return;
      const std::vector<Order> rows = plain.rows();
      const auto at = std::find_if(rows.begin(), rows.end(), [&](const Order& o) { return *order_key(o) == *followed; });
      ASSERT_NE(at, rows.end()) << when;
      ASSERT_EQ(table.followed_row(), static_cast<std::size_t>(at - rows.begin())) << when << ": " << *followed;
    };
    for (int step = 1; step <= c.steps; ++step) {
      if (!table.empty() && draw.pick(16) == 0) {
        const std::size_t row = draw.pick(table.size());
        table.follow(row);
        followed = std::string(*order_key(*table.sorted()[row].order));
        ASSERT_EQ(table.followed_row(), row) << c.name << " step " << step;
      }
      std::vector<Order> list;
      const std::size_t count = step % c.bulk_every == 1 ? 2 * static_cast<std::size_t>(c.keys) : 1 + draw.pick(3);
      for (std::size_t i = 0; i < count; ++i) list.push_back(draw.next());
      table.merge(list);
      plain.merge(list);
      // The same order again changes nothing.
      if (count == 1) {
        EXPECT_FALSE(table.merge(list)) << c.name << " step " << step;
      }
      // Now and then the rows are read between merges, as a frame drawn
      // before the selection is followed would: the list of a large merge
      // is then made afresh before the followed row is asked for.
      if (draw.pick(2) == 0) (void)table.sorted();
      const std::string when = std::string(c.name) + " step " + std::to_string(step);
      if (step % c.check_every == 0 || step % c.bulk_every == 1) {
        // Asked first: the table may still owe the sort of a large merge.
        expect_followed(when);
        expect_table_shows(table, plain, when);
      }
      if (::testing::Test::HasFatalFailure()) return;
    }
    ASSERT_TRUE(followed) << c.name;
    expect_followed(std::string(c.name) + " at the end");
    expect_table_shows(table, plain, std::string(c.name) + " at the end");
    table.follow(table.size());
    EXPECT_FALSE(table.followed_row()) << c.name << ": past the end";
    table.follow(0);
    table.clear();
    EXPECT_FALSE(table.followed_row()) << c.name << ": cleared";
    OrdersTable afresh;
    afresh.merge(plain.afresh());
    expect_table_shows(afresh, plain, std::string(c.name) + " built afresh");
  }
}

// The rows keep the orders of the lists they were merged from, but no list
// is kept for the few of its orders the rows still show: a broker's whole
// list sent again for one change, or a list whose rows have mostly moved on.
// A merge of more orders than pay to move one by one makes the list afresh
// on the next read. Whatever reads it first, the rows or the followed row,
// and whatever comes in after, the followed row is where the list has it.
TEST(OrdersTableFollow, RightAfterTheListIsMadeAfresh) {
  const auto orders = [](char hour, int count) {
    std::vector<Order> list;
    for (int i = 0; i < count; ++i) {
      const std::string at = fmt::format("2026-01-05T{}:{:03}", hour, i);
      list.push_back(timed(std::string(1, hour) + "-" + std::to_string(i), at, std::nullopt));
    }
    return list;
  };
  struct Case {
    const char* name;
    bool rows_first;   // sorted() before followed_row()
    int newer_after;   // orders placed above it after that read
    std::size_t at;
  };
  const Case cases[] = {
      {"followed row asked first", false, 0, 200},
      {"rows read first", true, 0, 200},
      {"rows read, then two more above it", true, 2, 202},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    OrdersTable table;
    table.merge(orders('0', 200));  // oldest last: row 100 is "0-99"
    table.follow(100);
    ASSERT_EQ(table.followed_row(), 100u);
    table.merge(orders('1', 100));  // all newer, more than 64 at once
    if (tc.rows_first) {
      ASSERT_EQ(table.sorted().size(), 300u);
    }
    if (tc.newer_after > 0) table.merge(orders('2', tc.newer_after));
    const auto at = table.followed_row();
    ASSERT_EQ(at, tc.at);
    EXPECT_EQ(table.sorted()[*at].order->orderId, "0-99");
  }
}

TEST(OrdersTableMerge, KeepsNoListForTheFewOrdersStillShownFromIt) {
  std::vector<Order> first;
  for (int i = 0; i < 100; ++i) first.push_back(timed("o" + std::to_string(i), "2026-01-05T09:00:00Z", std::nullopt));
  OrdersTable table;
  auto connect = std::make_unique<OrderList>(first);
  const std::weak_ptr<const std::vector<Order>> connect_list = connect->share();
  table.merge(*connect);
  connect.reset();  // the state has moved on to another list
  ASSERT_FALSE(connect_list.expired());

  std::vector<Order> again = first;
  again[5].status = "FILLED";
  auto refresh = std::make_unique<OrderList>(again);
  const std::weak_ptr<const std::vector<Order>> refresh_list = refresh->share();
  EXPECT_TRUE(table.merge(*refresh));
  refresh.reset();
  EXPECT_TRUE(refresh_list.expired());
  EXPECT_EQ(table.find("o5")->status, "FILLED");

  // Half the rows of the first list replaced keeps it; one more lets it go.
  for (int i = 6; i < 55; ++i) {
    table.merge({timed("o" + std::to_string(i), "2026-01-05T10:00:00Z", std::nullopt)});
    ASSERT_FALSE(connect_list.expired()) << i;
  }
  table.merge({timed("o55", "2026-01-05T10:00:00Z", std::nullopt)});
  EXPECT_TRUE(connect_list.expired());
  ASSERT_EQ(table.size(), 100u);
  for (int i : {0, 4, 56, 99}) EXPECT_TRUE(*table.find("o" + std::to_string(i)) == first[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(table.find("o30")->transactionTime, "2026-01-05T10:00:00Z");
  EXPECT_EQ(ids(table.sorted()).back(), "o99");
}

// The table keeps the orders of the state's list instead of copies; a
// rejection that changes the state's list must not change the rows behind
// the table's back, and reaches them through the next merge.
TEST(OrdersTableMerge, RejectionReachesTheRowThroughTheMerge) {
  App app = testing::make_app();
  app.apply(StateUpdate::Orders{"", {keyed("C1", "O1", "REJECTED"), keyed("C2", "O2", "WORKING")}});
  app.merge_orders_if_changed();
  app.apply(StateUpdate::OrderRejection{"O1", "", "no shares to borrow"});
  EXPECT_EQ(app.state.orders[0].rejectReason, "no shares to borrow");
  EXPECT_EQ(app.orders_table.find("C1")->rejectReason, std::nullopt);
  app.merge_orders_if_changed();
  EXPECT_EQ(app.orders_table.find("C1")->rejectReason, "no shares to borrow");
  EXPECT_EQ(app.orders_table.find("C2")->rejectReason, std::nullopt);
  // The next list replaces the state's; the rows keep what they were merged from.
  app.apply(StateUpdate::Orders{"", {keyed("C3", "O3", "WORKING")}});
  app.merge_orders_if_changed();
  ASSERT_EQ(app.orders_table.size(), 3u);
  EXPECT_EQ(app.orders_table.find("C1")->rejectReason, "no shares to borrow");
  EXPECT_EQ(app.orders_table.find("C2")->status, "WORKING");
}

}  // namespace
}  // namespace qorvane
