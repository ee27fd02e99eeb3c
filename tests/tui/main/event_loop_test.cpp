// The event loop: the connect-result path, draining broker events into the
// journal and the state, selections and the active symbol, waking on a
// broker event, the end of a stream, and quitting without losing journal rows.
#include "main/event_loop.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/scratch_dir.hpp"
#include "main/debug_log.hpp"
#include "main/keys.hpp"
#include "main/switch_account.hpp"
#include "toolkit/terminal/posix_backend.hpp"
#include "toolkit/terminal/test_backend.hpp"
#include "support/journal_query.hpp"
#include "tui/main/loop_fixture.hpp"
#include "tui/main/screen_probe.hpp"

namespace qorvane {
namespace {

using testing::eventually;
using testing::FakeStream;
using testing::make_app;
using testing::ScopedEnv;
using testing::ScratchDir;

// Every test runs with a scratch HOME so journals and logs stay inside it.
class EventLoop : public ::testing::Test {
 protected:
  void SetUp() override { env.set("HOME", home.path().string()); }
  void TearDown() override { close_debug_log_for_tests(); }

  // Sends `result` as the one message of a fresh connect-result queue.
  void deliver(App& app, ConnectResult result) {
    auto [tx, rx] = make_queue<ConnectResult>();
    tx.send(std::move(result));
    app.connecting = true;
    app.set_connect_rx(std::move(rx));
  }
  // The journal threads are detached: let them end before the test's
  // process does, as quitting the program does.
  static void finish(App& app) { quit_app(app); }
  std::filesystem::path journal() const { return home.path() / ".local" / "share" / "qorvane" / "orders.db"; }

  ScratchDir home;
  ScopedEnv env;
};

AccountState state_with_account(std::string id) {
  AccountState s;
  Account a;
  a.id = std::move(id);
  a.paper_money = true;
  s.accounts = {a};
  s.current_account = a;
  return s;
}

Order order(std::string id, std::string symbol, std::string time) {
  Order o;
  o.orderId = std::move(id);
  o.instrument = std::move(symbol);
  o.transactionTime = std::move(time);
  o.status = "NEW";
  return o;
}

Position position(std::optional<std::string> symbol) {
  Position p;
  p.symbol = std::move(symbol);
  p.quantity = 1.0;
  return p;
}

int journal_rows(const std::filesystem::path& db) {
  const auto rows = testing::journal_query(db, "SELECT COUNT(*) FROM orders");
  return rows.empty() ? -1 : std::stoi(rows[0][0].value_or("-1"));
}

using testing::JournalRows;

// Every column the journal fills (all but the row id and the time of
// writing), row by row in the order written.
JournalRows journal_table(const std::filesystem::path& db) {
  return testing::journal_query(db,
                                "SELECT account_id, order_id, order_chain_id, version, instrument, side, order_type, "
                                "status, final_status, quantity, limit_price, average_price, filled_quantity, tif, "
                                "issue_time, transaction_time, raw_json FROM orders ORDER BY id");
}

// What the journal writes for these lists when every batch owns a copy of
// its orders, each list a batch of its own: the rows to compare against.
JournalRows rows_of_copied_batches(const std::filesystem::path& db,
                                   const std::vector<std::pair<std::string, std::vector<Order>>>& lists) {
  auto [tx, rx] = make_queue<JournalMessage>();
  for (const auto& [account, orders] : lists) {
    tx.send(JournalMessage(OrderLogBatch{account, OrderList(orders).share_across_threads()}));
  }
  stop_journal(std::move(tx));
  EXPECT_TRUE(run_order_logger(db, std::move(rx)).ok());
  return journal_table(db);
}

// An order with every journalled column filled, as a broker reports it.
Order journalled_order(std::string id, std::optional<std::int64_t> version, std::string status) {
  Order o = order(id, "AAPL", "2026-01-05T10:00:0" + std::to_string(version.value_or(0)) + "Z");
  o.orderCode = "OC-" + id;
  o.orderChainId = "chain-" + id;
  o.version = version;
  o.status = std::move(status);
  o.finalStatus = o.status == "FILLED" || o.status == "REJECTED";
  o.side = "BUY";
  o.type = "LIMIT";
  o.quantity = 100.0;
  o.limitPrice = 187.25;
  o.averagePrice = 187.2;
  o.filledQuantity = 40.0;
  o.tif = "DAY";
  o.issueTime = "2026-01-05T09:59:00Z";
  return o;
}

TEST_F(EventLoop, ConnectResultPath) {
  struct Case {
    const char* name;
    int kind;  // 0 thread died, 1 error, 2 connected, 3 stream failed
    std::string status;
    bool broker;
    bool journal;
    std::string debug_line;
  };
  const std::vector<Case> cases = {
      {"thread died", 0, "Connection thread died", false, false, ""},
      {"connect failed", 1, "Connection failed: login failed: bad password", false, false,
       "connection failed: login failed: bad password"},
      {"connected", 2, "Connected to ibkr", true, true, "connected to ibkr"},
      {"stream failed", 3, "Stream failed: WebSocket error: handshake refused", false, true,
       "stream failed: WebSocket error: handshake refused"},
  };
  for (const Case& c : cases) {
    const auto log = home.path() / (std::string(c.name) + ".log");
    open_debug_log(log.string());
    App app = make_app();
    FakeStream stream;
    if (c.kind == 0) {
      auto [tx, rx] = make_queue<ConnectResult>();
      { auto gone = std::move(tx); }
      app.connecting = true;
      app.set_connect_rx(std::move(rx));
    } else if (c.kind == 1) {
      deliver(app, Error::Login("bad password"));
    } else {
      deliver(app, testing::fake_connection(stream, "ibkr", state_with_account("ACC-1"),
                                            c.kind == 3 ? std::optional<Error>(Error::WebSocket("handshake refused"))
                                                        : std::nullopt));
    }
    take_connect_result(app);
    EXPECT_EQ(app.status, c.status) << c.name;
    EXPECT_FALSE(app.connecting) << c.name;
    EXPECT_FALSE(app.connect_rx) << c.name;
    EXPECT_EQ(app.broker != nullptr, c.broker) << c.name;
    EXPECT_EQ(app.event_rx.has_value(), c.broker) << c.name;
    EXPECT_EQ(app.journal_tx.has_value(), c.journal) << c.name;
    if (c.kind >= 2) {
      // The connect's state and the broker's own name are installed even when the stream failed.
      EXPECT_EQ(app.broker_name, "ibkr") << c.name;
      ASSERT_TRUE(app.state.current_account) << c.name;
      EXPECT_EQ(app.state.current_account->id, "ACC-1") << c.name;
      // Nothing is disconnected on the way.
      EXPECT_TRUE(stream.broker->calls_of("disconnect").empty()) << c.name;
    }
    EXPECT_EQ(testing::read_file(log), c.debug_line.empty() ? "" : c.debug_line + "\n") << c.name;
    close_debug_log_for_tests();
    finish(app);
  }
}

TEST_F(EventLoop, NothingYetLeavesTheAttemptRunning) {
  App app = make_app();
  auto [tx, rx] = make_queue<ConnectResult>();
  app.connecting = true;
  app.set_connect_rx(std::move(rx));
  take_connect_result(app);
  EXPECT_TRUE(app.connecting);
  EXPECT_TRUE(app.connect_rx);
  EXPECT_EQ(app.status, "");
}

TEST_F(EventLoop, EventsOfANewConnectionAreDrainedInTheSameIteration) {
  App app = make_app();
  FakeStream stream;
  Quote q;
  q.symbol = "AAPL";
  q.bid = 1.5;
  std::vector<StateUpdate> queued;
  queued.emplace_back(StateUpdate::PriceUpdate{q});
  deliver(app, testing::fake_connection(stream, "dxtrade", {}, std::nullopt, std::move(queued)));
  testing::ScreenProbe probe(120, 30);
  auto quit = run_iteration(app, probe.terminal());
  ASSERT_TRUE(quit.ok());
  EXPECT_FALSE(quit.value());
  ASSERT_EQ(app.state.quotes.count("AAPL"), 1u);
  EXPECT_EQ(app.state.quotes.at("AAPL").bid, 1.5);
  EXPECT_NE(probe.row(0).find(" CONNECTED "), std::string::npos);
  finish(app);
}

TEST_F(EventLoop, OrderUpdatesGoToTheJournalAndTheState) {
  App app = make_app();
  auto [events_tx, events_rx] = make_queue<StateUpdate>();
  app.set_event_rx(std::move(events_rx));
  auto [journal_tx, journal_rx] = make_queue<JournalMessage>();
  app.journal_tx.emplace(std::move(journal_tx));

  events_tx.send(StateUpdate::Orders{"", {order("A1", "AAPL", "2026-01-05T10:00:00Z")}});
  events_tx.send(StateUpdate::Orders{"", {order("B1", "MSFT", "2026-01-05T11:00:00Z")}});
  take_broker_events(app);
  merge_and_clamp(app);

  JournalMessage first = std::nullopt, second = std::nullopt, none = std::nullopt;
  ASSERT_EQ(journal_rx.try_recv(first), RecvStatus::Value);
  ASSERT_EQ(journal_rx.try_recv(second), RecvStatus::Value);
  EXPECT_EQ(journal_rx.try_recv(none), RecvStatus::Empty);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->orders.size(), 1u);
  ASSERT_EQ(second->orders.size(), 1u);
  EXPECT_EQ(first->orders[0].orderId, "A1");
  EXPECT_EQ(second->orders[0].orderId, "B1");
  // The state holds the last list; the table holds both orders, newest first,
  // also when both one-order updates came in the same drain.
  ASSERT_EQ(app.state.orders.size(), 1u);
  ASSERT_EQ(app.orders_table.size(), 2u);
  EXPECT_EQ(app.sorted_orders()[0].order->orderId, "B1");

  // Without a journal the updates are only applied.
  app.journal_tx.reset();
  events_tx.send(StateUpdate::Orders{"", {order("C1", "IBM", "2026-01-05T12:00:00Z")}});
  take_broker_events(app);
  merge_and_clamp(app);
  EXPECT_EQ(app.orders_table.size(), 3u);
}

// The journal keeps the list the state receives instead of a copy: the
// rows are those of batches that owned copies, for every kind of list (a
// version replaced within a list and by a later list, orders without a
// version or an id, an update without an account).
TEST_F(EventLoop, OrderUpdatesJournalTheRowsOfTheirOrders) {
  Order sparse;
  sparse.orderId = "S1";
  Order no_id = journalled_order("X", 1, "NEW");
  no_id.orderId.reset();
  const std::vector<std::pair<std::string, std::vector<Order>>> lists = {
      {"ACC-1",
       {journalled_order("O1", 1, "NEW"), journalled_order("O1", 2, "WORKING"), sparse,
        journalled_order("O1", 1, "REJECTED"), journalled_order("O2", std::nullopt, "NEW"), no_id}},
      {"ACC-1", {journalled_order("O1", 2, "FILLED"), journalled_order("O2", std::nullopt, "NEW")}},
      {"", {journalled_order("O3", 1, "NEW")}},
  };
  App app = make_app();
  app.state = state_with_account("ACC-1");
  auto [events_tx, events_rx] = make_queue<StateUpdate>();
  app.set_event_rx(std::move(events_rx));
  start_journal(app);
  ASSERT_TRUE(app.journal_tx);
  for (const auto& [account, orders] : lists) events_tx.send(StateUpdate::Orders{account, orders});
  take_broker_events(app);
  merge_and_clamp(app);
  quit_app(app, std::chrono::seconds(60));

  const JournalRows rows = journal_table(journal());
  ASSERT_EQ(rows.size(), 7u);  // O1 v1 and v2 once each (replaced), S1, O2 twice (no version), X, O3
  EXPECT_EQ(rows, rows_of_copied_batches(home.path() / "copied.db", lists));
}

// A batch still queued or being written when the state changes (a
// rejection changing an order of the list in place, a later one-order
// update and a rejection of that order) is written as it arrived: the state
// changes a copy, never the list the journal holds. With the journal
// thread running, the changes overlap its writing: run it under
// ThreadSanitizer too (a build with -DQORVANE_TSAN=ON, then
// `tui_tests --gtest_filter='EventLoop.*'`). The orders table keeps the
// list as well, so an edit after the journal has let the list go is
// checked by OrderLoggerThread.AListTheThreadLetGoIsStillCopiedOnItsNextEdit.
TEST_F(EventLoop, StateChangesLeaveTheJournalledListAsItArrived) {
  constexpr int kOrders = 2000;
  std::vector<Order> arrived;
  for (int i = 0; i < kOrders; ++i) {
    arrived.push_back(journalled_order("O" + std::to_string(i), 1, i % 2 ? "REJECTED" : "WORKING"));
  }
  const std::vector<Order> later = {journalled_order("O1", 2, "REJECTED")};
  const std::vector<std::pair<std::string, std::vector<Order>>> lists = {{"ACC-1", arrived}, {"ACC-1", later}};
  const JournalRows expected = rows_of_copied_batches(home.path() / "copied.db", lists);
  ASSERT_EQ(expected.size(), static_cast<std::size_t>(kOrders) + 1);

  for (const bool logger_running : {false, true}) {
    SCOPED_TRACE(logger_running ? "journal thread writing meanwhile" : "journal thread started afterwards");
    std::filesystem::remove_all(journal().parent_path());
    App app = make_app();
    app.state = state_with_account("ACC-1");
    auto [events_tx, events_rx] = make_queue<StateUpdate>();
    app.set_event_rx(std::move(events_rx));
    std::optional<JournalReceiver> waiting;
    if (logger_running) {
      start_journal(app);
    } else {
      auto [tx, rx] = make_queue<JournalMessage>();
      app.journal_tx.emplace(std::move(tx));
      waiting.emplace(std::move(rx));
    }
    ASSERT_TRUE(app.journal_tx);

    events_tx.send(StateUpdate::Orders{"ACC-1", arrived});
    take_broker_events(app);
    merge_and_clamp(app);
    events_tx.send(StateUpdate::OrderRejection{"OC-O1", "", "halted"});
    take_broker_events(app);
    merge_and_clamp(app);
    ASSERT_EQ(app.state.orders.size(), arrived.size());
    EXPECT_EQ(app.state.orders[1].rejectReason, "halted");
    events_tx.send(StateUpdate::Orders{"ACC-1", later});
    events_tx.send(StateUpdate::OrderRejection{"", "AAPL", "venue closed"});
    take_broker_events(app);
    merge_and_clamp(app);
    ASSERT_EQ(app.state.orders.size(), 1u);
    EXPECT_EQ(app.state.orders[0].rejectReason, "venue closed");

    if (waiting) {
      stop_journal(std::move(*app.journal_tx));
      app.journal_tx.reset();
      ASSERT_TRUE(run_order_logger(journal(), std::move(*waiting)).ok());
    }
    quit_app(app, std::chrono::seconds(60));
    EXPECT_EQ(journal_table(journal()), expected);
  }
}

TEST_F(EventLoop, EndedStreamDisconnects) {
  App app = make_app();
  FakeStream stream;
  deliver(app, testing::fake_connection(stream, "dxtrade", state_with_account("ACC-1")));
  take_connect_result(app);
  ASSERT_TRUE(app.broker);
  Quote q;
  q.symbol = "AAPL";
  stream.events->send(StateUpdate::PriceUpdate{q});
  stream.events.reset();  // every sender gone
  take_broker_events(app);
  EXPECT_FALSE(app.broker);
  EXPECT_FALSE(app.event_rx);
  EXPECT_FALSE(app.journal_tx);
  EXPECT_FALSE(app.state.current_account);
  EXPECT_EQ(app.status, "Disconnected: broker stream ended");
  EXPECT_EQ(stream.broker->calls(), std::vector<std::string>{"disconnect()"});
  testing::ScreenProbe probe(120, 30);
  probe.draw(app);
  EXPECT_NE(probe.row(0).find(" DISCONNECTED "), std::string::npos);
  EXPECT_NE(probe.row(29).find(" Disconnected: broker stream ended "), std::string::npos);
  finish(app);
}

TEST_F(EventLoop, SelectionsAreKeptInsideTheirTables) {
  App app = make_app();
  app.state.positions = {position("A"), position("B"), position("C")};
  app.position_selection.select(2);
  app.position_selection.set_offset(2);
  app.state.positions.pop_back();
  merge_and_clamp(app);
  EXPECT_EQ(app.position_selection.selected(), 1u);
  app.state.positions.clear();
  merge_and_clamp(app);
  EXPECT_FALSE(app.position_selection.selected());
  EXPECT_EQ(app.position_selection.offset(), 0u);

  app.state.orders = {order("A1", "AAPL", "T1")};
  app.order_selection.select(5);
  merge_and_clamp(app);
  EXPECT_EQ(app.order_selection.selected(), 0u);

  Account a, b;
  a.id = "A";
  b.id = "B";
  app.state.accounts = {a, b};
  app.switch_selection = 7;
  merge_and_clamp(app);
  EXPECT_EQ(app.switch_selection, 1u);
  app.state.accounts.clear();
  app.switch_selection = 7;
  merge_and_clamp(app);
  EXPECT_EQ(app.switch_selection, 7u);
}

// What the trader chose stays chosen while rows move: the orders table is
// newest first, so a new order, or a new version of any order, moves rows
// under the highlight. Each step sends updates on the stream, runs the
// iteration up to the draw, and names the order the highlight must be on.
TEST_F(EventLoop, SelectionStaysOnTheChosenOrderWhenRowsMove) {
  App app = make_app();
  auto broker = std::make_shared<testing::FakeBroker>();
  app.broker = broker;
  auto queue = make_queue<StateUpdate>();
  Sender<StateUpdate>& tx = queue.first;  // a name the lambdas below can capture
  app.set_event_rx(std::move(queue.second));
  app.state = state_with_account("A1");
  Account a2;
  a2.id = "A2";
  a2.paper_money = true;
  app.state.accounts.push_back(a2);
  const auto versioned = [](std::string id, std::string symbol, std::string time, std::string status) {
    Order o = order(std::move(id), std::move(symbol), std::move(time));
    o.orderChainId = o.orderId;
    o.orderId = *o.orderId + "-" + status;
    o.status = std::move(status);
    return o;
  };
  const auto iterate = [&](std::vector<StateUpdate> updates) {
    for (auto& u : updates) tx.send(std::move(u));
    take_broker_events(app);
    merge_and_clamp(app);
    follow_active_symbol(app);
  };
  const auto chosen = [&]() -> std::string {
    const auto row = app.order_selection.selected();
    if (!row) return "(none)";
    const auto rows = app.sorted_orders();
    return *row < rows.size() ? *rows[*row].order->orderChainId : "(past the end)";
  };
  const auto orders = [](std::string account, std::vector<Order> list) {
    std::vector<StateUpdate> u;
    u.emplace_back(StateUpdate::Orders{std::move(account), std::move(list)});
    return u;
  };

  iterate(orders("A1", {versioned("TSLA-1", "TSLA", "2026-01-05T11:00:00Z", "WORKING"),
                        versioned("AAPL-1", "AAPL", "2026-01-05T10:00:00Z", "WORKING")}));
  app.focus = Focus::OrdersTable;
  handle_main_key(app, tk::KeyCode::character(U'k'), {});  // from nothing selected to the last row
  iterate({});
  ASSERT_EQ(chosen(), "AAPL-1");
  ASSERT_EQ(app.active_symbol, "AAPL");

  struct Step {
    const char* what;
    std::vector<StateUpdate> updates;
    std::string on;
    std::size_t row;
  };
  std::vector<Step> steps;
  steps.push_back({"an order comes in above it",
                   orders("A1", {versioned("MSFT-1", "MSFT", "2026-01-05T12:00:00Z", "WORKING")}), "AAPL-1", 2});
  steps.push_back({"its own cancelled version moves to the top",
                   orders("A1", {versioned("AAPL-1", "AAPL", "2026-01-05T13:00:00Z", "CANCELLED")}), "AAPL-1", 0});
  {
    // One order per update, as IBKR sends them: a burst drained at once.
    std::vector<StateUpdate> burst = orders("A1", {versioned("IBM-1", "IBM", "2026-01-05T14:00:00Z", "WORKING")});
    burst.emplace_back(StateUpdate::Orders{"A1", {versioned("TSLA-1", "TSLA", "2026-01-05T15:00:00Z", "FILLED")}});
    burst.emplace_back(StateUpdate::Orders{"A1", {versioned("AAPL-1", "AAPL", "2026-01-05T13:00:00Z", "CANCELLED")}});
    steps.push_back({"a burst moves two others above it", std::move(burst), "AAPL-1", 2});
  }
  steps.push_back({"an update of another row below it",
                   orders("A1", {versioned("MSFT-1", "MSFT", "2026-01-05T12:00:00Z", "PARTIAL")}), "AAPL-1", 2});
  for (Step& step : steps) {
    iterate(std::move(step.updates));
    EXPECT_EQ(chosen(), step.on) << step.what;
    EXPECT_EQ(app.order_selection.selected(), step.row) << step.what;
    EXPECT_EQ(app.active_symbol, "AAPL") << step.what;
  }

  // "x" acts on the chosen order, wherever it went.
  handle_main_key(app, tk::KeyCode::character(U'x'), {});
  EXPECT_EQ(app.status, "Order already CANCELLED");
  handle_main_key(app, tk::KeyCode::character(U'j'), {});
  ASSERT_EQ(chosen(), "MSFT-1");
  handle_main_key(app, tk::KeyCode::character(U'x'), {});
  EXPECT_EQ(broker->calls_of("cancel_order"), std::vector<std::string>{"cancel_order(A1,MSFT-1)"});
  EXPECT_EQ(app.status, "Cancelling MSFT-1");

  // The chosen order leaves the table (an account switch empties it): the
  // selection then falls back on the index rules, past the end to the last row.
  ASSERT_EQ(app.order_selection.selected(), 3u);
  app.mode = Mode::SwitchAccount;
  app.switch_selection = 1;
  handle_switch_account_key(app, tk::Key::Enter);
  ASSERT_EQ(app.status, "Switching to A2");
  std::vector<StateUpdate> switched;
  switched.emplace_back(StateUpdate::AccountSwitched{"A2"});
  switched.emplace_back(StateUpdate::Orders{"A2", {versioned("NVDA-1", "NVDA", "2026-01-05T10:00:00Z", "WORKING"),
                                                  versioned("AMD-1", "AMD", "2026-01-05T09:00:00Z", "WORKING")}});
  iterate(std::move(switched));
  EXPECT_EQ(app.order_selection.selected(), 1u);
  EXPECT_EQ(chosen(), "AMD-1");
  EXPECT_EQ(app.active_symbol, "AMD");
}

// The same for the positions table, a position named by its position key
// (else its uid) from one list of the account's positions to the next.
TEST_F(EventLoop, SelectionStaysOnTheChosenPosition) {
  App app = make_app();
  app.state = state_with_account("A1");
  const auto keyed = [](std::string symbol, std::optional<std::string> code, std::optional<std::string> uid) {
    Position p = position(symbol);
    if (code) p.positionKey = PositionKey{"id-" + symbol, code};
    p.uid = std::move(uid);
    return p;
  };
  const Position a = keyed("AAPL", "PC-AAPL", std::nullopt), b = keyed("IBM", "PC-IBM", std::nullopt),
                 c = keyed("TSLA", "PC-TSLA", std::nullopt), d = keyed("MSFT", std::nullopt, "U-MSFT"),
                 bare = keyed("NVDA", std::nullopt, std::nullopt);
  struct Step {
    const char* what;
    std::vector<Position> list;
    std::optional<std::size_t> select;  // put the selection here first
    std::optional<std::size_t> row;     // where it is after the update and the clamp
  };
  const std::vector<Step> steps = {
      {"the list arrives", {b, c}, std::nullopt, std::nullopt},
      {"a position comes in above the selected one", {a, b, c}, 1, 2},
      {"the selected one moves down further", {a, b, bare, d, c}, std::nullopt, 4},
      {"a position without a key or uid, chosen", {a, b, bare, d, c}, 2, 2},
      {"...is not followed: the index stays", {a, bare, b, d, c}, std::nullopt, 2},
      {"one keyed by its uid", {a, b, d, c}, 3, 2},
      {"...follows it", {d, a, b, c}, std::nullopt, 0},
      {"the chosen one leaves: the index stays", {d, b, c}, 1, 1},
      {"...past the end, to the last row", {d, b}, 2, 1},
  };
  for (const Step& step : steps) {
    if (step.select) app.position_selection.select(*step.select);
    app.apply(StateUpdate::Positions{"A1", step.list});
    merge_and_clamp(app);
    EXPECT_EQ(app.position_selection.selected(), step.row) << step.what;
  }
}

TEST_F(EventLoop, ActiveSymbolFollowsTheSelectedRow) {
  const auto log = home.path() / "debug.log";
  open_debug_log(log.string());
  App app = make_app();
  auto broker = std::make_shared<testing::FakeBroker>();
  app.broker = broker;
  app.state.positions = {position("AAPL"), position("AAPL"), position(std::nullopt), position("MSFT")};
  app.state.orders = {order("O1", "IBM", "T1")};
  app.merge_orders();

  const auto step = [&](Focus focus, std::optional<std::size_t> pos, std::optional<std::size_t> ord) {
    app.focus = focus;
    app.position_selection.select(pos);
    app.order_selection.select(ord);
    merge_and_clamp(app);
    follow_active_symbol(app);
  };
  step(Focus::PositionsTable, std::nullopt, std::nullopt);
  EXPECT_FALSE(app.active_symbol);
  step(Focus::PositionsTable, 0, std::nullopt);
  step(Focus::PositionsTable, 1, std::nullopt);  // same symbol: nothing
  step(Focus::PositionsTable, 2, std::nullopt);  // no symbol: unchanged
  EXPECT_EQ(app.active_symbol, "AAPL");
  step(Focus::OrdersTable, 2, 0);
  EXPECT_EQ(app.active_symbol, "IBM");
  step(Focus::PositionsTable, 3, 0);
  EXPECT_EQ(app.active_symbol, "MSFT");
  EXPECT_EQ(broker->calls(), (std::vector<std::string>{"subscribe_quotes(AAPL)", "subscribe_quotes(IBM)",
                                                        "subscribe_quotes(MSFT)"}));
  EXPECT_EQ(testing::read_file(log), "active symbol → AAPL\nactive symbol → IBM\nactive symbol → MSFT\n");

  // Without a broker the symbol still follows; a failing subscription is ignored.
  broker->subscribe_quotes_error = Error::Http("down");
  step(Focus::PositionsTable, 0, 0);
  EXPECT_EQ(app.active_symbol, "AAPL");
}

TEST_F(EventLoop, RunAppQuitsOnQAndPutsTheConsoleBack) {
  App app = make_app();
  tk::TestBackend backend(100, 30);
  // A release, a repeat and a resize do nothing; the press of q quits.
  backend.push_event(tk::KeyEvent{tk::KeyCode::character('q'), tk::KeyModifiers::None, tk::KeyEventKind::Release});
  backend.push_event(tk::KeyEvent{tk::KeyCode::character('q'), tk::KeyModifiers::None, tk::KeyEventKind::Repeat});
  backend.push_event(tk::ResizeEvent{80, 24});
  backend.push_event(tk::KeyEvent{tk::KeyCode::character('q'), tk::KeyModifiers::Ctrl, tk::KeyEventKind::Press});
  ASSERT_TRUE(run_app(app, backend).ok());
  EXPECT_FALSE(backend.raw_mode());
  EXPECT_FALSE(backend.alternate_screen());
  EXPECT_TRUE(backend.cursor_visible());
  EXPECT_EQ(app.status, "Disconnected");
}

TEST_F(EventLoop, DrawingErrorEndsTheLoop) {
  App app = make_app();
  tk::TestBackend backend(100, 30);
  auto created = tk::Terminal::create(backend);
  ASSERT_TRUE(created.ok());
  backend.fail_next_write("disk on fire");
  auto result = run_iteration(app, created.value());
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("disk on fire"), std::string::npos);
}

TEST_F(EventLoop, KeyCConnectsThroughTheConnectionThread) {
  App app = make_app();
  FakeStream stream;
  auto connection = std::make_shared<std::optional<BrokerConnection>>(
      testing::fake_connection(stream, "dxtrade", state_with_account("ACC-9")));
  Connectors connectors;
  connectors.dxtrade = [connection](const Config& config) -> ConnectResult {
    if (config.broker.base_url != "https://example.test") return Error::Config("config not copied");
    return std::move(**connection);
  };
  app.connectors = std::make_shared<const Connectors>(std::move(connectors));
  app.config.broker.base_url = "https://example.test";
  testing::ScreenProbe probe(120, 30);

  EXPECT_FALSE(handle_key(app, tk::KeyEvent{tk::KeyCode::character('c')}));
  EXPECT_EQ(app.status, "Connecting to dxTrade…");
  EXPECT_TRUE(app.connecting);
  EXPECT_FALSE(handle_key(app, tk::KeyEvent{tk::KeyCode::character('c')}));
  EXPECT_EQ(app.status, "Already connected — press d to disconnect");
  ASSERT_TRUE(eventually([&] {
    (void)run_iteration(app, probe.terminal());
    return app.broker != nullptr;
  })) << app.status;
  EXPECT_EQ(app.status, "Connected to dxtrade");
  EXPECT_NE(probe.row(0).find("ACC-9  PAPER"), std::string::npos) << probe.row(0);

  EXPECT_FALSE(handle_key(app, tk::KeyEvent{tk::KeyCode::character('d')}));
  EXPECT_EQ(app.status, "Disconnected");
  EXPECT_EQ(stream.broker->calls(), std::vector<std::string>{"disconnect()"});
  EXPECT_FALSE(handle_key(app, tk::KeyEvent{tk::KeyCode::character('d')}));
  EXPECT_EQ(app.status, "Not connected");
  finish(app);
}

TEST_F(EventLoop, WithoutAdaptersAConnectFailsWithAConfigError) {
  App app = make_app();
  testing::ScreenProbe probe(120, 30);
  start_connect(app);
  ASSERT_TRUE(eventually([&] {
    take_connect_result(app);
    return !app.connecting;
  }));
  EXPECT_EQ(app.status.rfind("Connection failed: config error: ", 0), 0u) << app.status;
}

TEST_F(EventLoop, QuitWritesEveryQueuedJournalRowFirst) {
  App app = make_app();
  FakeStream stream;
  deliver(app, testing::fake_connection(stream, "dxtrade", state_with_account("ACC-1")));
  take_connect_result(app);
  ASSERT_TRUE(app.journal_tx);
  // A burst of order versions the trader quits right after.
  for (int i = 0; i < 200; ++i) {
    stream.events->send(StateUpdate::Orders{"ACC-1", {order("O" + std::to_string(i), "AAPL", "T")}});
  }
  take_broker_events(app);
  quit_app(app);
  EXPECT_EQ(journal_rows(journal()), 200);
}

TEST_F(EventLoop, BrokerEventEndsTheInputWaitAtOnce) {
  App app = make_app();
  app.refresh_ms = 5000;
  auto [tx, rx] = make_queue<StateUpdate>();
  app.set_event_rx(std::move(rx));
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);  // a console that never types
  {
    const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    tk::PosixBackend backend(fds[0], null_out);
    ASSERT_TRUE(backend.watch(app.waker->fd()).ok());
    std::thread sender([tx = tx]() mutable {  // a copy: the stream stays open
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Quote q;
      q.symbol = "AAPL";
      q.last = 2.0;
      tx.send(StateUpdate::PriceUpdate{q});
    });
    const auto start = std::chrono::steady_clock::now();
    auto event = backend.poll_event(std::chrono::milliseconds(app.refresh_ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    sender.join();
    ASSERT_TRUE(event.ok());
    ASSERT_TRUE(event.value());
    ASSERT_TRUE(std::holds_alternative<tk::WakeEvent>(*event.value()));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    app.waker->clear();
    take_broker_events(app);
    EXPECT_EQ(app.state.quotes.at("AAPL").last, 2.0);
    // Drained and cleared: the next wait times out again.
    auto idle = backend.poll_event(std::chrono::milliseconds(20));
    ASSERT_TRUE(idle.ok());
    EXPECT_FALSE(idle.value());
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

// While only quotes move, the loop redraws only the quote line; whatever
// else came in between, every frame must leave the console showing what a
// whole redraw of the same App shows, and only quotes, heartbeats, depth
// and prints may keep the redraw to the quote line.
TEST_F(EventLoop, QuoteLineFramesShowWhatAWholeFrameShows) {
  App app = make_app();
  app.state = state_with_account("ACC-1");
  app.state.positions = {position("AAPL"), position("MSFT")};
  app.position_selection.select(0);
  auto [tx, rx] = make_queue<StateUpdate>();
  app.set_event_rx(std::move(rx));
  testing::ScreenProbe shown(120, 30);  // what the loop draws
  testing::ScreenProbe whole(120, 30);  // the same App drawn whole each time

  auto quote = [](std::string symbol, double bid) {
    Quote q;
    q.symbol = std::move(symbol);
    q.bid = bid;
    q.ask = bid + 0.02;
    return StateUpdate(StateUpdate::PriceUpdate{q});
  };
  auto metrics = [](double equity) {
    AccountMetrics m;
    m.equity = equity;
    return StateUpdate(StateUpdate::AccountMetrics{m, "ACC-1"});
  };
  struct Step {
    const char* what;
    std::vector<StateUpdate> updates;
    std::optional<tk::KeyEvent> key;  // pressed after the frame
    bool whole_frame;                 // what the frame after the updates must be
  };
  std::vector<Step> steps;
  steps.push_back({"first frame", {}, std::nullopt, true});
  steps.push_back({"a quote of the active symbol", {}, std::nullopt, false});
  steps.back().updates.push_back(quote("AAPL", 187.25));
  steps.push_back({"three quotes in one drain", {}, std::nullopt, false});
  for (double bid : {187.5, 187.75, 188.0}) steps.back().updates.push_back(quote("AAPL", bid));
  steps.push_back({"a quote of another symbol, depth, prints and a heartbeat", {}, std::nullopt, false});
  steps.back().updates.push_back(quote("MSFT", 410.0));
  steps.back().updates.push_back(StateUpdate(StateUpdate::OrderBook{}));
  steps.back().updates.push_back(StateUpdate(StateUpdate::TimeAndSales{}));
  steps.back().updates.push_back(StateUpdate(StateUpdate::Heartbeat{}));
  steps.push_back({"a quote beside new metrics", {}, std::nullopt, true});
  steps.back().updates.push_back(quote("AAPL", 188.25));
  steps.back().updates.push_back(metrics(25'000.0));
  steps.push_back({"a quote after the metrics", {}, std::nullopt, false});
  steps.back().updates.push_back(quote("AAPL", 188.5));
  steps.push_back({"new positions", {}, std::nullopt, true});
  steps.back().updates.push_back(
      StateUpdate(StateUpdate::Positions{"ACC-1", {position("AAPL"), position("MSFT"), position("IBM")}}));
  steps.push_back({"an order", {}, std::nullopt, true});
  steps.back().updates.push_back(StateUpdate::Orders{"ACC-1", {order("A1", "AAPL", "2026-01-05T10:00:00Z")}});
  steps.push_back({"a quote, then the selection moves to MSFT", {}, tk::KeyEvent{tk::KeyCode::character('j')}, false});
  steps.back().updates.push_back(quote("AAPL", 189.0));
  steps.push_back({"a quote of the new active symbol", {}, std::nullopt, false});
  steps.back().updates.push_back(quote("MSFT", 411.0));

  for (Step& step : steps) {
    for (StateUpdate& u : step.updates) ASSERT_TRUE(tx.send(std::move(u)));
    take_connect_result(app);
    take_broker_events(app);
    merge_and_clamp(app);
    follow_active_symbol(app);
    EXPECT_EQ(app.whole_frame_due, step.whole_frame) << step.what;
    if (step.key) shown.backend().push_event(*step.key);
    // The waker's event ends the wait, as a queue's send does.
    shown.backend().push_event(tk::WakeEvent{app.waker->fd()});
    auto quit = run_iteration(app, shown.terminal());
    ASSERT_TRUE(quit.ok()) << step.what;
    ASSERT_FALSE(quit.value()) << step.what;
    if (step.key) {
      // The key came after the frame: the next frame shows what it did, whole.
      EXPECT_TRUE(app.whole_frame_due) << step.what;
      quit = run_iteration(app, shown.terminal());
      ASSERT_TRUE(quit.ok() && !quit.value()) << step.what;
    }
    EXPECT_FALSE(app.whole_frame_due) << step.what;
    whole.draw(app);
    for (std::uint16_t y = 0; y < 30; ++y) {
      ASSERT_EQ(shown.row(y), whole.row(y)) << step.what << ", row " << y;
      for (std::uint16_t x = 0; x < 120; ++x) {
        ASSERT_TRUE(shown.cell(x, y) == whole.cell(x, y)) << step.what << ", cell " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(app.active_symbol, "MSFT");
  EXPECT_NE(shown.row(5).find("MSFT  Bid 411.00  Ask 411.02"), std::string::npos) << shown.row(5);

  // A time-out and a resize each lead to a whole frame.
  shown.backend().push_event(tk::WakeEvent{app.waker->fd()});
  ASSERT_TRUE(run_iteration(app, shown.terminal()).ok());  // nothing pushed next: the wait times out
  ASSERT_TRUE(run_iteration(app, shown.terminal()).ok());
  EXPECT_TRUE(app.whole_frame_due);
  shown.backend().push_event(tk::ResizeEvent{120, 30});
  ASSERT_TRUE(run_iteration(app, shown.terminal()).ok());
  EXPECT_TRUE(app.whole_frame_due);
  finish(app);
}

}  // namespace
}  // namespace qorvane
