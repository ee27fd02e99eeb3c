// The shipped binary trading through the fake TWS, in a real terminal
// (tmux), as a trader meets it: connect, an order from order entry (the
// fake records what TWS would receive, the orders table shows it from the
// order-update thread), its cancel, a limit hotkey without a quote, an
// account switch, a refresh, and d ending all three threads; and the
// cancel of an order that was open before the connect.
#include <gtest/gtest.h>


#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/scratch_dir.hpp"
#include "tws/tws_protocol.hpp"
#include "support/binary_in_tmux.hpp"
#include "support/eventually.hpp"
#include "support/journal_query.hpp"
#include "testservers/tws/fake_tws.hpp"

namespace qorvane {
namespace {

using namespace std::chrono_literals;
using testing::BinaryInTmux;
using testing::eventually;
using testing::ScratchDir;

// The configuration that has the program trade through `fake`.
std::string ibkr_config(const testservers::FakeTws& fake) {
  return "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\ngateway_address = \"" + fake.address() + "\"\n";
}

testservers::FakeTwsOptions two_paper_accounts() {
  testservers::FakeTwsOptions o;
  o.managed_accounts = "DU111,DU222";
  o.positions = {{"DU111", 265598, "AAPL", 100, 150.25}, {"DU222", 272093, "MSFT", -50, 310.5}};
  o.summary = {{"DU111", "NetLiquidation", "100250.5"}, {"DU111", "EquityWithLoanValue", "100200"}};
  o.pnl = {12.5, 120.5, -30};
  return o;
}

TEST(IbkrTradingEndToEnd, OrderCancelHotkeySwitchRefreshDisconnect) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  testservers::FakeTws fake(two_paper_accounts());
  ScratchDir dir;
  BinaryInTmux program(dir, ibkr_config(fake), {});
  ASSERT_TRUE(program.started());
  auto& pane = program.pane();

  ASSERT_TRUE(pane.wait_for_all({"DISCONNECTED"})) << pane.last_screen();
  ASSERT_NE(program.pid(), "");
  const int idle_threads = program.thread_count();

  pane.keys("c");
  ASSERT_TRUE(pane.wait_for_all({"CONNECTED", "DU111", "Positions (1)", "Orders (0)"})) << pane.last_screen();

  // b on the selected AAPL position: quantity 3, Tab to the price, 123.45, Enter.
  pane.keys("j");
  pane.keys("b");
  ASSERT_TRUE(pane.wait_for_all({"Symbol AAPL", "no quote yet"})) << pane.last_screen();
  pane.keys("3 Tab 1 2 3 . 4 5 Enter");
  ASSERT_TRUE(pane.wait_for_all({"Sent: Order 1 submitted"})) << pane.last_screen();
  ASSERT_TRUE(fake.wait_for_message(tws::out::kPlaceOrder));
  const auto placed = fake.received(tws::out::kPlaceOrder)[0];
  EXPECT_EQ(placed.error, "");
  EXPECT_EQ(placed.field("orderId"), "1");
  EXPECT_EQ(placed.field("symbol"), "AAPL");
  EXPECT_EQ(placed.field("action"), "BUY");
  EXPECT_EQ(placed.field("orderType"), "LMT");
  EXPECT_EQ(placed.field("lmtPrice"), "123.45");
  EXPECT_EQ(placed.field("totalQuantity"), "3");
  EXPECT_EQ(placed.field("tif"), "DAY");
  EXPECT_EQ(placed.field("account"), "DU111");
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_gone(" Order Entry ")) << pane.screen();  // else Esc and Tab may read as Alt+Tab
  // The fake's echo reaches the table through the order-update thread.
  ASSERT_TRUE(pane.wait_for_all({"Orders (1)", "123.45", "WORKING"})) << pane.last_screen();

  // x on the orders table cancels it; TWS's confirmation turns the row.
  pane.keys("Tab");
  pane.keys("x");
  ASSERT_TRUE(pane.wait_for_all({"Cancelling 1", "CANCELLED"})) << pane.last_screen();
  ASSERT_TRUE(fake.wait_for_message(tws::out::kCancelOrder));
  EXPECT_EQ(fake.received(tws::out::kCancelOrder)[0].field("orderId"), "1");

  // A limit hotkey needs a quote, and the IBKR side subscribes none.
  pane.keys("!");
  ASSERT_TRUE(pane.wait_for_all({"No quote for AAPL — press r"})) << pane.last_screen();
  EXPECT_EQ(fake.received(tws::out::kPlaceOrder).size(), 1u);

  // a: the second account; its positions follow the switch.
  pane.keys("a");
  ASSERT_TRUE(pane.wait_for_all({"DU222"})) << pane.last_screen();
  pane.keys("j Enter");
  ASSERT_TRUE(pane.wait_for_all({"DU222  PAPER", "MSFT", "Positions (1)"})) << pane.last_screen();
  EXPECT_EQ(pane.last_screen().find("DU111  PAPER"), std::string::npos) << pane.last_screen();

  const std::size_t position_requests = fake.received(tws::out::kReqPositions).size();
  pane.keys("r");
  ASSERT_TRUE(pane.wait_for_all({"Refreshed", "MSFT"})) << pane.last_screen();
  EXPECT_GT(fake.received(tws::out::kReqPositions).size(), position_requests);
  EXPECT_FALSE(fake.received(tws::out::kReqAllOpenOrders).empty());

  pane.keys("d");
  ASSERT_TRUE(pane.wait_for_all({"DISCONNECTED"})) << pane.last_screen();
  EXPECT_TRUE(eventually([&] { return program.thread_count() == idle_threads; }, 10s, 20ms))
      << program.thread_count() << " threads, " << idle_threads << " before connecting";
  pane.keys("q");
  ASSERT_TRUE(program.wait_exit(10s)) << pane.screen();
  EXPECT_EQ(program.exit_status(), "0\n");
  const std::string err = program.standard_error();
  for (const char* line : {"[ibkr] position polling thread exited\n", "[ibkr] order stream thread exited\n",
                           "[ibkr] P&L stream thread exited\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << " in:\n" << err;
}

// The rows `sql` reads from the journal the program wrote under `home`,
// oldest first, each column as text ("" for NULL); `param` is ?1.
std::vector<std::vector<std::string>> journal_rows(const ScratchDir& home, const char* sql,
                                                   const std::string& param = "") {
  return testing::journal_text(home.path() / ".local" / "share" / "qorvane" / "orders.db", sql, param, "");
}

// The statuses the journal holds for one order id, oldest first.
std::vector<std::string> journalled_statuses(const ScratchDir& home, const std::string& order_id) {
  std::vector<std::string> out;
  for (auto& row : journal_rows(home, "SELECT status FROM orders WHERE order_id = ?1 ORDER BY id", order_id))
    out.push_back(std::move(row[0]));
  return out;
}

// An order working before the connect comes in the connect's list; x on it
// and TWS's confirmation turn its row (and its journal row) to CANCELLED
// without r.
TEST(IbkrTradingEndToEnd, OrderOpenAtConnectTurnsCancelled) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  testservers::FakeTwsOptions o = two_paper_accounts();
  o.open_orders = {{.order_id = 7, .symbol = "MSFT", .action = "SELL", .quantity = 5, .limit_price = 330,
                    .tif = "GTC", .account = "DU111", .status_after = "Submitted", .remaining = 5}};
  testservers::FakeTws fake(o);
  ScratchDir dir;
  BinaryInTmux program(dir, ibkr_config(fake), {});
  ASSERT_TRUE(program.started());
  auto& pane = program.pane();

  ASSERT_TRUE(pane.wait_for_all({"DISCONNECTED"})) << pane.last_screen();
  pane.keys("c");
  ASSERT_TRUE(pane.wait_for_all({"CONNECTED", "Orders (1)", "330.00", "WORKING"})) << pane.last_screen();
  pane.keys("Tab");
  pane.keys("x");
  ASSERT_TRUE(pane.wait_for_all({"Cancelling 7", "CANCELLED"})) << pane.last_screen();
  EXPECT_EQ(pane.last_screen().find("WORKING"), std::string::npos) << pane.last_screen();
  EXPECT_EQ(fake.received(tws::out::kCancelOrder).at(0).field("orderId"), "7");
  EXPECT_EQ(fake.received(tws::out::kReqAllOpenOrders).size(), 1u) << "no refresh asked for it";

  pane.keys("q");
  ASSERT_TRUE(program.wait_exit(10s)) << pane.screen();
  EXPECT_EQ(program.exit_status(), "0\n");
  const auto statuses = journalled_statuses(dir, "7");
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "CANCELLED");
}

// The line of the screen that holds `text`, or "".
std::string line_with(const std::string& screen, const std::string& text) {
  const std::size_t at = screen.find(text);
  if (at == std::string::npos) return "";
  const std::size_t begin = screen.rfind('\n', at);
  const std::size_t end = screen.find('\n', at);
  return screen.substr(begin == std::string::npos ? 0 : begin + 1, end == std::string::npos ? end : end - begin - 1);
}

// TWS numbers orders per API client, and c after d connects as the next
// client id: its first order gets the id that the earlier connection's
// order has. Both are rows of their own, as are two orders entered in TWS
// (order id 0 each); x cancels exactly this connection's order, named as
// the trader placed it, and refuses the others before anything is sent.
// In the journal each order keeps one name across both connections.
TEST(IbkrTradingEndToEnd, OrdersOfAnEarlierConnectionAndOfTwsAreRowsOfTheirOwn) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  testservers::FakeTwsOptions o = two_paper_accounts();
  o.open_orders = {{.order_id = 0, .symbol = "TSLA", .quantity = 2, .limit_price = 201.5, .account = "DU111",
                    .status_after = "Submitted", .remaining = 2, .client_id = 0, .perm_id = 41},
                   {.order_id = 0, .symbol = "NVDA", .quantity = 3, .limit_price = 402.5, .account = "DU111",
                    .status_after = "Submitted", .remaining = 3, .client_id = 0, .perm_id = 42}};
  testservers::FakeTws fake(o);
  ScratchDir dir;
  BinaryInTmux program(dir, ibkr_config(fake), {.columns = 170});
  ASSERT_TRUE(program.started());
  auto& pane = program.pane();
  ASSERT_TRUE(pane.wait_for_all({"DISCONNECTED"})) << pane.last_screen();

  // The first connection (client id 2001): the two TWS orders, and its own order 1.
  pane.keys("c");
  ASSERT_TRUE(pane.wait_for_all({"CONNECTED", "Orders (2)", "TSLA", "NVDA"})) << pane.last_screen();
  pane.keys("j b");
  ASSERT_TRUE(pane.wait_for_all({"Symbol AAPL"})) << pane.last_screen();
  pane.keys("1 0 Tab 1 4 9 . 5 Enter");
  ASSERT_TRUE(pane.wait_for_all({"Sent: Order 1 submitted"})) << pane.last_screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for_all({"Orders (3)", "149.50"})) << pane.last_screen();
  pane.keys("d");
  ASSERT_TRUE(pane.wait_for_all({"DISCONNECTED"})) << pane.last_screen();

  // The second (client id 2002): the three open orders, then its own order 1.
  pane.keys("c");
  ASSERT_TRUE(pane.wait_for_all({"CONNECTED", "Orders (3)", "149.50"})) << pane.last_screen();
  pane.keys("j b");
  ASSERT_TRUE(pane.wait_for_all({"Symbol AAPL"})) << pane.last_screen();
  pane.keys("1 Tab 1 4 8 Enter");
  ASSERT_TRUE(pane.wait_for_all({"Sent: Order 1 submitted"})) << pane.last_screen();
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_for_all({"Orders (4)", "148.00", "149.50"})) << pane.last_screen();
  EXPECT_NE(line_with(pane.last_screen(), "149.50").find("WORKING"), std::string::npos) << pane.last_screen();

  // Rows in the order they came: TSLA, NVDA, the earlier 149.50, ours at 148.
  pane.keys("Tab j j x");
  ASSERT_TRUE(pane.wait_for_all({"Cancel error: config error: Order 1 was placed by API client 2001, not this connection "
                     "(client_id=2002): cancel it there or in TWS"}))
      << pane.last_screen();
  pane.keys("k k x");
  ASSERT_TRUE(pane.wait_for_all({"Cancel error: config error: Order perm:41 was entered in TWS, not through this connection: "
                     "cancel it in TWS"}))
      << pane.last_screen();
  EXPECT_TRUE(fake.received(tws::out::kCancelOrder).empty());

  pane.keys("j j j x");
  ASSERT_TRUE(pane.wait_for_all({"Cancelling 1", "CANCELLED"})) << pane.last_screen();
  const auto cancels = fake.received(tws::out::kCancelOrder);
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].field("orderId"), "1");
  EXPECT_EQ(cancels[0].connection, 2);
  EXPECT_NE(line_with(pane.last_screen(), "148.00").find("CANCELLED"), std::string::npos) << pane.last_screen();
  EXPECT_NE(line_with(pane.last_screen(), "149.50").find("WORKING"), std::string::npos) << pane.last_screen();

  // TWS agrees: the earlier order still works, ours is gone.
  pane.keys("r");
  ASSERT_TRUE(pane.wait_for_all({"Refreshed", "Orders (4)"})) << pane.last_screen();
  EXPECT_NE(line_with(pane.last_screen(), "149.50").find("WORKING"), std::string::npos) << pane.last_screen();
  EXPECT_NE(line_with(pane.last_screen(), "148.00").find("CANCELLED"), std::string::npos) << pane.last_screen();
  EXPECT_NE(line_with(pane.last_screen(), "TSLA").find("WORKING"), std::string::npos) << pane.last_screen();
  EXPECT_NE(line_with(pane.last_screen(), "NVDA").find("WORKING"), std::string::npos) << pane.last_screen();

  pane.keys("q");
  ASSERT_TRUE(program.wait_exit(10s)) << pane.screen();
  EXPECT_EQ(program.exit_status(), "0\n");

  // The orders told apart by their limit prices: the first connection wrote
  // its order's rows, the second its own and, at r, all four.
  std::map<std::string, std::set<std::pair<std::string, std::string>>> names;
  for (const auto& row : journal_rows(dir, "SELECT limit_price, order_id, order_chain_id FROM orders"))
    names[row[0]].insert({row[1], row[2]});
  const std::map<std::string, std::set<std::pair<std::string, std::string>>> want = {
      {"149.5", {{"1", "2001:1"}}},
      {"148.0", {{"1", "2002:1"}}},
      {"201.5", {{"0", "perm:41"}}},
      {"402.5", {{"0", "perm:42"}}},
  };
  EXPECT_EQ(names, want);
  const auto ours = journal_rows(dir, "SELECT status FROM orders WHERE order_chain_id = '2002:1' ORDER BY id");
  ASSERT_FALSE(ours.empty());
  EXPECT_EQ(ours.back(), std::vector<std::string>{"CANCELLED"});
}

// A fill TWS reports while the connect still waits for the account summary
// shows on its row, and in the journal, without r.
TEST(IbkrTradingEndToEnd, AFillDuringTheConnectShowsWithoutRefresh) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  testservers::FakeTwsOptions o = two_paper_accounts();
  o.open_orders = {{.order_id = 7, .symbol = "MSFT", .action = "SELL", .quantity = 5, .limit_price = 330,
                    .tif = "GTC", .account = "DU111", .status_after = "Submitted", .remaining = 5}};
  o.unanswered = {tws::out::kReqAccountSummary};
  testservers::FakeTws fake(o);
  std::jthread answer([&] {
    if (!fake.wait_for_message(tws::out::kReqAccountSummary, 1, 20s)) return;
    testservers::FakeOrder filled = o.open_orders[0];
    filled.status_after = "Filled";
    filled.filled = 5;
    filled.remaining = 0;
    filled.avg_fill_price = 330.25;
    fake.send_to_all(testservers::fake_tws_messages::order_status(176, filled, fake.client_ids().back()));
    const std::string req = fake.received(tws::out::kReqAccountSummary).back().field("reqId");
    fake.send_to_all({"63", "1", req, "DU111", "NetLiquidation", "100250.5", "USD"});
    fake.send_to_all({"64", "1", req});
  });
  ScratchDir dir;
  BinaryInTmux program(dir, ibkr_config(fake), {});
  ASSERT_TRUE(program.started());
  auto& pane = program.pane();
  ASSERT_TRUE(pane.wait_for_all({"DISCONNECTED"})) << pane.last_screen();
  pane.keys("c");
  ASSERT_TRUE(pane.wait_for_all({"CONNECTED", "Orders (1)", "330.25", "FILLED"})) << pane.last_screen();
  EXPECT_EQ(pane.last_screen().find("WORKING"), std::string::npos) << pane.last_screen();
  EXPECT_EQ(fake.received(tws::out::kReqAllOpenOrders).size(), 1u) << "no refresh asked for it";
  pane.keys("q");
  ASSERT_TRUE(program.wait_exit(10s)) << pane.screen();
  EXPECT_EQ(program.exit_status(), "0\n");
  EXPECT_EQ(journalled_statuses(dir, "7"), (std::vector<std::string>{"FILLED"}));
}

}  // namespace
}  // namespace qorvane
