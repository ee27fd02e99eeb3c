/*
 * Drives AccountState::apply through a table of scenarios: each builds a fresh state from
 * new_state, feeds it a sequence of StateUpdate messages in order, then checks the resulting
 * fields. Small builders make accounts, orders, positions, metrics and accounts messages with only
 * the fields a scenario cares about. The scenarios cover lists held until their account becomes
 * current, account switching with the per-account metrics cache, quote merging, rejection marking,
 * instrument replacement and whole-list replacement. Two further tests check that instruments are
 * found by symbol after the vector is edited directly, and the current-account and default-route
 * queries.
 */
#include "trading/account_state.hpp"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qorvane {
namespace {

// Builds an account with only its id set; it is used both for the available list and for the
// current account.
Account account(std::string id) {
  Account a;
  a.id = std::move(id);
  return a;
}

// Arguments left out stay nullopt, so the rejection scenarios can build orders without a code,
// instrument or status.
Order order(std::string id, std::optional<std::string> code = std::nullopt,
            std::optional<std::string> instrument = std::nullopt, std::optional<std::string> status = std::nullopt) {
  Order o;
  o.orderId = std::move(id);
  o.orderCode = std::move(code);
  o.instrument = std::move(instrument);
  o.status = std::move(status);
  return o;
}

// A position gets a PositionKey only when an instrument id is given, and the key's second member
// is always the literal "code". Symbol filling can therefore only be driven through the id.
Position position(std::optional<std::string> symbol, std::optional<std::string> instrument_id = std::nullopt) {
  Position p;
  p.symbol = std::move(symbol);
  if (instrument_id) p.positionKey = PositionKey{instrument_id, "code"};
  return p;
}

// Only equity is set, so a later update that leaves openPl unset shows whether the whole record is
// replaced.
AccountMetrics equity(double value) {
  AccountMetrics m;
  m.equity = value;
  return m;
}

// An order without an id shows as "?", so it still appears in the comparison instead of being
// skipped.
std::vector<std::string> order_ids(const AccountState& s) {
  std::vector<std::string> ids;
  for (const auto& o : s.orders) ids.push_back(o.orderId.value_or("?"));
  return ids;
}

// With current left nullopt, the message marks no account as current.
StateUpdate accounts(std::vector<std::string> ids, std::optional<std::string> current) {
  StateUpdate::Accounts u;
  for (auto& id : ids) u.available.push_back(account(id));
  if (current) u.current = account(*current);
  return u;
}

// One row of the table: a label shown through SCOPED_TRACE, a factory that returns the updates in
// order, and the checks run on the final state.
struct Scenario {
  const char* name;
  std::function<std::vector<StateUpdate>()> updates;
  std::function<void(const AccountState&)> check;
};

TEST(AccountStateApply, Scenarios) {
  const Scenario scenarios[] = {
      {"orders for A wait until A is current; a later list replaces the held one",
       [] {
         std::vector<StateUpdate> u;
         // A is not yet current, so both lists are held; the second replaces the first, and the
         // accounts message at the end installs it.
         u.push_back(StateUpdate::Orders{"A", {order("1")}});
         u.push_back(StateUpdate::Orders{"A", {order("2"), order("3")}});
         u.push_back(accounts({"A", "B"}, "A"));
         return u;
       },
       [](const AccountState& s) {
         EXPECT_EQ(order_ids(s), (std::vector<std::string>{"2", "3"}));
         EXPECT_TRUE(s.buffered_orders.empty());
         EXPECT_TRUE(s.buffered_positions.empty());
         EXPECT_EQ(s.accounts.size(), 2u);
       }},
      {"lists without an account id are installed at once",
       [] {
         std::vector<StateUpdate> u;
         // An empty account id skips the holding, so the list goes straight into orders.
         u.push_back(StateUpdate::Orders{"", {order("1")}});
         return u;
       },
       [](const AccountState& s) {
         EXPECT_EQ(order_ids(s), (std::vector<std::string>{"1"}));
         EXPECT_TRUE(s.buffered_orders.empty());
       }},
      {"orders for another account are dropped",
       [] {
         std::vector<StateUpdate> u;
         u.push_back(accounts({"A", "B"}, "A"));
         u.push_back(StateUpdate::Orders{"A", {order("1")}});
         // B is available but not current, so its list never reaches orders.
         u.push_back(StateUpdate::Orders{"B", {order("9")}});
         return u;
       },
       [](const AccountState& s) { EXPECT_EQ(order_ids(s), (std::vector<std::string>{"1"})); }},
      {"held lists for other accounts are discarded by the accounts message",
       [] {
         std::vector<StateUpdate> u;
         u.push_back(StateUpdate::Orders{"B", {order("9")}});
         u.push_back(StateUpdate::Positions{"B", {position("X")}});
         // Making A current discards the lists held for B instead of keeping them for a later
         // switch.
         u.push_back(accounts({"A", "B"}, "A"));
         return u;
       },
       [](const AccountState& s) {
         EXPECT_TRUE(s.orders.empty());
         EXPECT_TRUE(s.positions.empty());
         EXPECT_TRUE(s.buffered_orders.empty());
         EXPECT_TRUE(s.buffered_positions.empty());
       }},
      {"the same current account keeps lists and metrics, refreshing the record",
       [] {
         std::vector<StateUpdate> u;
         u.push_back(accounts({"A"}, "A"));
         u.push_back(StateUpdate::Orders{"A", {order("1")}});
         u.push_back(StateUpdate::Positions{"A", {position("X")}});
         u.push_back(StateUpdate::AccountMetrics{equity(5), "A"});
         StateUpdate::Accounts again;
         Account refreshed = account("A");
         refreshed.account_code = "CODE-A";
         again.available = {refreshed};
         again.current = refreshed;
         // Same id A again, now carrying an account code: the record is replaced while the orders,
         // positions and equity 5 stay.
         u.push_back(again);
         return u;
       },
       [](const AccountState& s) {
         EXPECT_EQ(order_ids(s), (std::vector<std::string>{"1"}));
         EXPECT_EQ(s.positions.size(), 1u);
         ASSERT_TRUE(s.metrics);
         EXPECT_EQ(s.metrics->equity, 5.0);
         EXPECT_EQ(s.current_account->account_code, "CODE-A");
       }},
      {"switching A to B shows B's cached metrics at once and empties the lists",
       [] {
         std::vector<StateUpdate> u;
         u.push_back(accounts({"A", "B"}, "A"));
         // Metrics for B while A is current are only cached; the later switch to B shows equity 7
         // straight away.
         u.push_back(StateUpdate::AccountMetrics{equity(7), "B"});
         u.push_back(StateUpdate::Orders{"A", {order("1")}});
         u.push_back(accounts({"A", "B"}, "B"));
         return u;
       },
       [](const AccountState& s) {
         ASSERT_TRUE(s.metrics);
         EXPECT_EQ(s.metrics->equity, 7.0);
         EXPECT_TRUE(s.orders.empty());
         EXPECT_EQ(s.current_account_id(), "B");
       }},
      {"switching to an account without cached metrics shows none",
       [] {
         std::vector<StateUpdate> u;
         u.push_back(accounts({"A", "B"}, "A"));
         u.push_back(StateUpdate::AccountMetrics{equity(7), "A"});
         // A's cached equity of 7 must not carry over to B, which has no cache entry.
         u.push_back(accounts({"A", "B"}, "B"));
         return u;
       },
       [](const AccountState& s) { EXPECT_FALSE(s.metrics); }},
      {"account switched to the current id reloads metrics from the cache and keeps lists",
       [] {
         std::vector<StateUpdate> u;
         u.push_back(accounts({"A"}, "A"));
         u.push_back(StateUpdate::Orders{"A", {order("1")}});
         // An empty id shows the metrics without caching them. The AccountSwitched to A that
         // follows finds no cache entry and clears the shown metrics, while the order list stays
         // because the id did not change.
         u.push_back(StateUpdate::AccountMetrics{equity(1), ""});  // not cached
         u.push_back(StateUpdate::AccountSwitched{"A"});
         return u;
       },
       [](const AccountState& s) {
         EXPECT_FALSE(s.metrics);
         EXPECT_EQ(order_ids(s), (std::vector<std::string>{"1"}));
       }},
      {"account switched to another known account empties the lists",
       [] {
         std::vector<StateUpdate> u;
         u.push_back(accounts({"A", "B"}, "A"));
         u.push_back(StateUpdate::Orders{"A", {order("1")}});
         u.push_back(StateUpdate::AccountMetrics{equity(3), "B"});
         // A switch to a known account other than the current one empties the lists and shows B's
         // cached equity of 3.
         u.push_back(StateUpdate::AccountSwitched{"B"});
         return u;
       },
       [](const AccountState& s) {
         EXPECT_EQ(s.current_account_id(), "B");
         EXPECT_TRUE(s.orders.empty());
         ASSERT_TRUE(s.metrics);
         EXPECT_EQ(s.metrics->equity, 3.0);
       }},
      {"account switched to an unknown id changes nothing",
       [] {
         std::vector<StateUpdate> u;
         u.push_back(accounts({"A"}, "A"));
         u.push_back(StateUpdate::Orders{"A", {order("1")}});
         // Z is not in the available list, so the switch is ignored.
         u.push_back(StateUpdate::AccountSwitched{"Z"});
         return u;
       },
       [](const AccountState& s) {
         EXPECT_EQ(s.current_account_id(), "A");
         EXPECT_EQ(order_ids(s), (std::vector<std::string>{"1"}));
       }},
      {"metrics with an empty id are applied but not cached; without a current account they apply too",
       [] {
         std::vector<StateUpdate> u;
         u.push_back(StateUpdate::AccountMetrics{equity(1), ""});
         // With no current account both messages are shown, so equity 2 is visible. Only Q is
         // cached, because the first message had an empty id.
         u.push_back(StateUpdate::AccountMetrics{equity(2), "Q"});
         return u;
       },
       [](const AccountState& s) {
         ASSERT_TRUE(s.metrics);
         EXPECT_EQ(s.metrics->equity, 2.0);
         EXPECT_EQ(s.metrics_cache.size(), 1u);
         EXPECT_EQ(s.metrics_cache.at("Q").equity, 2.0);
       }},
      {"metrics for another account are cached but not shown; a later update replaces all twelve figures",
       [] {
         std::vector<StateUpdate> u;
         u.push_back(accounts({"A", "B"}, "A"));
         AccountMetrics full = equity(10);
         full.openPl = 4;
         u.push_back(StateUpdate::AccountMetrics{full, "A"});
         // Cached under B only; A's metrics stay the ones shown.
         u.push_back(StateUpdate::AccountMetrics{equity(99), "B"});
         // This update carries only equity, so openPl from the first A update is cleared: the
         // record is replaced, not merged.
         u.push_back(StateUpdate::AccountMetrics{equity(11), "A"});
         return u;
       },
       [](const AccountState& s) {
         ASSERT_TRUE(s.metrics);
         EXPECT_EQ(s.metrics->equity, 11.0);
         EXPECT_FALSE(s.metrics->openPl);
         EXPECT_EQ(s.metrics_cache.at("B").equity, 99.0);
       }},
      {"price updates merge slot by slot",
       [] {
         std::vector<StateUpdate> u;
         Quote q;
         q.symbol = "AAPL";
         q.bid = 1;
         q.ask = 2;
         q.last = 1.5;
         q.volume = 10;
         u.push_back(StateUpdate::PriceUpdate{q});
         Quote only_bid;
         only_bid.symbol = "AAPL";
         only_bid.bid = 1.1;
         // The second quote sets only bid, so ask, last and volume from the first must survive the
         // merge.
         u.push_back(StateUpdate::PriceUpdate{only_bid});
         return u;
       },
       [](const AccountState& s) {
         const Quote& q = s.quotes.at("AAPL");
         EXPECT_EQ(q.bid, 1.1);
         EXPECT_EQ(q.ask, 2.0);
         EXPECT_EQ(q.last, 1.5);
         EXPECT_EQ(q.volume, 10);
         EXPECT_EQ(q.symbol, "AAPL");
       }},
      {"a rejection marks every order matching the code, and REJECTED orders of the symbol",
       [] {
         std::vector<StateUpdate> u;
         // Order 1 has code C1, and order "C1" has no code but an id equal to C1; the expectation
         // marks both, so the code is matched against ids too. Order 3 is REJECTED on AAPL and is
         // marked; order 4 is FILLED and order 5 has nothing, so neither is marked.
         u.push_back(StateUpdate::Orders{"", {order("1", "C1"), order("C1"), order("3", "X", "AAPL", "REJECTED"),
                                              order("4", "Y", "AAPL", "FILLED"), order("5")}});
         u.push_back(StateUpdate::OrderRejection{"C1", "AAPL", "no funds"});
         return u;
       },
       [](const AccountState& s) {
         std::vector<std::optional<std::string>> reasons;
         for (const auto& o : s.orders) reasons.push_back(o.rejectReason);
         EXPECT_EQ(reasons, (std::vector<std::optional<std::string>>{"no funds", "no funds", "no funds",
                                                                      std::nullopt, std::nullopt}));
       }},
      {"a rejection with an unknown code marks only REJECTED orders of the symbol",
       [] {
         std::vector<StateUpdate> u;
         u.push_back(StateUpdate::Orders{"", {order("3", "X", "AAPL", "REJECTED"), order("4", "Y", "AAPL", "NEW"),
                                              order("5", "Z", "MSFT", "REJECTED")}});
         // No order has code nomatch, so only the AAPL order already REJECTED is marked; the NEW
         // AAPL order and the REJECTED MSFT order stay unmarked.
         u.push_back(StateUpdate::OrderRejection{"nomatch", "AAPL", "halted"});
         // A rejection with an empty code and symbol marks nothing.
         u.push_back(StateUpdate::OrderRejection{"", "", "ignored"});
         return u;
       },
       [](const AccountState& s) {
         EXPECT_EQ(s.orders[0].rejectReason, "halted");
         EXPECT_FALSE(s.orders[1].rejectReason);
         EXPECT_FALSE(s.orders[2].rejectReason);
       }},
      {"instruments replace by symbol; two without a symbol replace each other",
       [] {
         std::vector<StateUpdate> u;
         Instrument a, b, none1, none2;
         a.symbol = "A";
         a.id = "1";
         b.symbol = "A";
         b.id = "2";
         none1.id = "n1";
         none2.id = "n2";
         u.push_back(StateUpdate::Instruments{{a, none1}});
         // b shares symbol A with a and takes its place at index 0. none2 has no symbol and
         // replaces none1 instead of being appended, leaving two entries.
         u.push_back(StateUpdate::Instruments{{b, none2}});
         return u;
       },
       [](const AccountState& s) {
         ASSERT_EQ(s.instruments.size(), 2u);
         EXPECT_EQ(s.instruments[0].id, "2");
         EXPECT_EQ(s.instruments[1].id, "n2");
       }},
      {"positions get symbols from known instruments only",
       [] {
         std::vector<StateUpdate> u;
         Instrument i;
         i.id = "42";
         i.symbol = "AAPL";
         u.push_back(StateUpdate::Instruments{{i}});
         // Position 0 matches instrument 42 and gets AAPL. 77 is unknown and stays without a
         // symbol. KEEP already has a symbol and keeps it, and the last position has no key at
         // all.
         u.push_back(StateUpdate::Positions{"A", {position(std::nullopt, "42"), position(std::nullopt, "77"),
                                                  position("KEEP", "42"), position(std::nullopt)}});
         u.push_back(accounts({"A"}, "A"));  // installs the held list, filling symbols
         return u;
       },
       [](const AccountState& s) {
         ASSERT_EQ(s.positions.size(), 4u);
         EXPECT_EQ(s.positions[0].symbol, "AAPL");
         EXPECT_FALSE(s.positions[1].symbol);
         EXPECT_EQ(s.positions[2].symbol, "KEEP");
         EXPECT_FALSE(s.positions[3].symbol);
       }},
      {"short-locate requests replace by id; destinations, routes and settings are replaced whole",
       [] {
         std::vector<StateUpdate> u;
         ShortLocateRequest r1{"1", "AAPL", "D", "", std::nullopt, 100, ShortLocateStatus::Pending};
         ShortLocateRequest r2{"2", "MSFT", "D", "", std::nullopt, 5, ShortLocateStatus::Pending};
         // r1b differs from r1 only in status, so its update must replace r1 in place at index 0
         // instead of adding a third request.
         ShortLocateRequest r1b = r1;
         r1b.status = ShortLocateStatus::Quoted;
         u.push_back(StateUpdate::ShortLocateUpdate{r1});
         u.push_back(StateUpdate::ShortLocateUpdate{r2});
         u.push_back(StateUpdate::ShortLocateUpdate{r1b});
         u.push_back(StateUpdate::ShortLocateDestinations{{"X", "Y"}});
         // The second destinations list replaces the first whole, leaving only Z.
         u.push_back(StateUpdate::ShortLocateDestinations{{"Z"}});
         u.push_back(StateUpdate::DefaultRoutes{{{"A", {{"STOCK", "R1"}}}}});
         u.push_back(StateUpdate::UserSettings{{{"k", "v"}}});
         // user_settings ends as k2 alone, so the map is replaced, not merged.
         u.push_back(StateUpdate::UserSettings{{{"k2", "v2"}}});
         // Heartbeat, order book and time-and-sales messages are applied only to show that none of
         // the checked fields change.
         u.push_back(StateUpdate::Heartbeat{});
         u.push_back(StateUpdate::OrderBook{"AAPL", {BookLevel{1.0, 100, {}}}, {}});
         u.push_back(StateUpdate::TimeAndSales{"AAPL", "Q", 1, 1.0, 5.0});
         return u;
       },
       [](const AccountState& s) {
         ASSERT_EQ(s.short_locate_requests.size(), 2u);
         EXPECT_EQ(s.short_locate_requests[0].status, ShortLocateStatus::Quoted);
         EXPECT_EQ(s.short_locate_destinations, (std::vector<std::string>{"Z"}));
         EXPECT_EQ(s.default_routes.at("A").at("STOCK"), "R1");
         EXPECT_EQ(s.user_settings, (std::map<std::string, std::string>{{"k2", "v2"}}));
       }},
  };
  // Each row starts from new_state so no state leaks between rows, and SCOPED_TRACE labels any
  // failure with the row's name.
  for (const auto& sc : scenarios) {
    SCOPED_TRACE(sc.name);
    AccountState state = AccountState::new_state();
    // The order of application matters, because holding and switching depend on which account is
    // current at each step.
    for (auto& u : sc.updates()) state.apply(std::move(u));
    sc.check(state);
  }
}

// Instruments that come one message at a time are found again by symbol,
// also after the list was changed other than through apply.
TEST(AccountStateApply, InstrumentsOneMessageAtATime) {
  auto instrument = [](std::string symbol, std::string id) {
    Instrument i;
    i.symbol = std::move(symbol);
    i.id = std::move(id);
    return i;
  };
  // Renders each instrument as symbol=id, with - for a missing symbol, so both position and
  // replacement show in one comparison.
  auto ids = [](const AccountState& s) {
    std::vector<std::string> out;
    for (const auto& i : s.instruments) out.push_back(i.symbol.value_or("-") + "=" + i.id.value_or(""));
    return out;
  };
  AccountState s;
  // 300 single-instrument messages with distinct symbols. The S7 update then replaces index 7 in
  // place, keeping the count at 300.
  for (int i = 0; i < 300; ++i) s.apply(StateUpdate::Instruments{{instrument("S" + std::to_string(i), "1")}});
  s.apply(StateUpdate::Instruments{{instrument("S7", "2")}});
  ASSERT_EQ(s.instruments.size(), 300u);
  EXPECT_EQ(s.instruments[7].id, "2");

  // The vector is shrunk directly, outside apply. S1 must still be found and replaced at index 1,
  // and S9, no longer present, is appended.
  s.instruments.resize(2);
  s.apply(StateUpdate::Instruments{{instrument("S1", "3"), instrument("S9", "3")}});
  EXPECT_EQ(ids(s), (std::vector<std::string>{"S0=1", "S1=3", "S9=3"}));
  // Same length, other places: the one with the symbol is still the one replaced.
  std::swap(s.instruments[0], s.instruments[2]);
  // After the swap S0 sits at index 2, and the update must land there, not at its old index 0.
  s.apply(StateUpdate::Instruments{{instrument("S0", "4")}});
  EXPECT_EQ(ids(s), (std::vector<std::string>{"S9=3", "S1=3", "S0=4"}));
}

TEST(AccountStateQueries, CurrentAccountAndRoutes) {
  AccountState s;
  // With no current account the id is empty and any id counts as current.
  EXPECT_FALSE(s.current_account_id());
  EXPECT_TRUE(s.is_current_account("anything"));
  // The route key is built from the current account id, so with no account current this stored key
  // is not matched.
  s.user_settings["DEFAULT_ORDER_ROUTE_A STOCK"] = "R";
  EXPECT_FALSE(s.has_default_stock_route());  // no account is current

  s.apply(accounts({"A", "B"}, "A"));
  EXPECT_EQ(s.current_account_id(), "A");
  // An empty id still counts as current once A is; the comparison is case-sensitive, as "a" shows.
  EXPECT_TRUE(s.is_current_account(""));
  EXPECT_TRUE(s.is_current_account("A"));
  EXPECT_FALSE(s.is_current_account("a"));
  EXPECT_FALSE(s.is_current_account("B"));
  // A key that is present with an empty value still counts as having a route.
  s.user_settings = {{"DEFAULT_ORDER_ROUTE_A STOCK", ""}};
  EXPECT_TRUE(s.has_default_stock_route());
  // A's key with two spaces does not match, and B's key belongs to an account that is not current.
  s.user_settings = {{"DEFAULT_ORDER_ROUTE_A  STOCK", "R"}, {"DEFAULT_ORDER_ROUTE_B STOCK", "R"}};
  EXPECT_FALSE(s.has_default_stock_route());
}

}  // namespace
}  // namespace qorvane
