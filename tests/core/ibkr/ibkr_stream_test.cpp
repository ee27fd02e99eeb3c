// The live stream against the fake TWS over loopback: positions polled
// (and a failed poll sending nothing), P&L ticks into metrics by server
// version, order changes merged whichever message comes first, and the end
// of all three threads on disconnect, a lost connection or a dropped queue.
#include "ibkr/ibkr_stream.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <limits>
#include <memory>
#include <optional>
#include <thread>

#include "core/ibkr/ibkr_fixture.hpp"
#include "ibkr/ibkr_connect.hpp"
#include "tws/tws_protocol.hpp"

namespace qorvane {
namespace {

using namespace std::chrono_literals;
using testing::ConnectedFake;
using testing::fake_tws_at;
using testservers::FakeOrder;
using testservers::FakeTwsOptions;
namespace msgs = testservers::fake_tws_messages;

// Polls every 10 ms; the other threads look at the flag every 10 ms.
IbkrTiming stream_timing() {
  IbkrTiming t = testing::fast_timing();
  t.position_poll_check = 5ms;
  t.position_poll_checks = 2;
  return t;
}

// The next update of kind T on `rx`, skipping the others (the account
// switches among them go to `switches`), within `timeout`.
template <class T>
std::optional<T> next_update(Receiver<StateUpdate>& rx, std::vector<std::string>& switches,
                             std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    StateUpdate u = StateUpdate::Heartbeat{};
    if (rx.try_recv(u) == RecvStatus::Value) {
      if (const T* t = u.get_if<T>()) return *t;
      if (const auto* s = u.get_if<StateUpdate::AccountSwitched>()) switches.push_back(s->account_id);
      continue;
    }
    std::this_thread::sleep_for(1ms);
  }
  return std::nullopt;
}

// A connected fake, a broker for DU111 with the connect's two
// subscriptions, and its started stream.
struct LiveStream {
  explicit LiveStream(FakeTwsOptions options, IbkrTiming timing = stream_timing()) : c(std::move(options)) {
    version = c.client->server_version();
    auto updates = c.client->order_updates();
    auto pnl = c.client->req_pnl("DU111", "");
    EXPECT_TRUE(updates.ok() && pnl.ok());
    broker = std::make_shared<IbkrBroker>(std::move(c.client), "DU111", timing);
    auto started =
        start_ibkr_stream({std::move(updates).value(), std::move(pnl).value(), broker});
    EXPECT_TRUE(started.ok());
    rx.emplace(std::move(started->events));
  }
  // No thread outlives its test to write its exit line into the next one's.
  ~LiveStream() {
    if (!broker) return;
    broker->disconnect();
    testing::eventually([&] { return broker.use_count() == 1; }, testing::kReplyBound);
  }

  // The next update of kind T, skipping the others, within `timeout`.
  template <class T>
  std::optional<T> next(std::chrono::milliseconds timeout = testing::kReplyBound) {
    return next_update<T>(*rx, switches, timeout);
  }

  void send(const std::vector<std::string>& fields) { c.fake.send_to_all(fields); }

  ConnectedFake c;
  std::vector<std::string> switches;  // the AccountSwitched passed over by next(), in order
  int version = 0;
  std::shared_ptr<IbkrBroker> broker;
  std::optional<Receiver<StateUpdate>> rx;
};

TEST(IbkrStream, PositionsPolledForTheCurrentAccount) {
  auto o = fake_tws_at(176);
  o.positions = {{"DU111", 265598, "AAPL", 100, 150.25}, {"DU222", 272093, "MSFT", -50, 310.5}};
  {
    IbkrTiming timing = stream_timing();
    timing.position_poll_check = 10ms;
    timing.position_poll_checks = 40;
    const auto start = std::chrono::steady_clock::now();
    LiveStream s(o, timing);
    auto first = s.next<StateUpdate::Positions>();
    ASSERT_TRUE(first);
    // The connect gave the first positions; the first poll waits a whole interval.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 380ms);
    EXPECT_EQ(first->account_id, "DU111");
    ASSERT_EQ(first->positions.size(), 1u);
    EXPECT_EQ(first->positions[0].symbol, "AAPL");
  }
  // After a switch the new account's positions come at the next check, not
  // an interval later: with an interval of hours, only the switch can have
  // polled. The terminal is told of the switch before them.
  IbkrTiming timing = stream_timing();
  timing.position_poll_check = 10ms;
  timing.position_poll_checks = 1'000'000;
  LiveStream s(o, timing);
  ASSERT_TRUE(s.broker->switch_account("DU222").ok());
  auto after = s.next<StateUpdate::Positions>();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->account_id, "DU222");
  EXPECT_EQ(s.switches, std::vector<std::string>{"DU222"});
  ASSERT_EQ(after->positions.size(), 1u);
  EXPECT_EQ(after->positions[0].symbol, "MSFT");
}

TEST(IbkrStream, FailedPollSendsNothingWhileAnEmptyAccountClears) {
  // TWS reports no position for the account: an empty list that clears the table.
  auto empty = fake_tws_at(176);
  empty.positions = {{"DU999", 1, "TSLA", 10, 200}};
  {
    LiveStream s(empty);
    auto got = s.next<StateUpdate::Positions>();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->account_id, "DU111");
    EXPECT_TRUE(got->positions.empty());
  }
  // TWS does not answer: each poll fails after its bound and sends nothing.
  auto silent = fake_tws_at(176);
  silent.fault = testservers::FakeFault::SilentPositions;
  IbkrTiming timing = stream_timing();
  timing.positions = 20ms;
  ::testing::internal::CaptureStderr();
  {
    LiveStream s(silent, timing);
    ASSERT_TRUE(s.c.fake.wait_for_message(tws::out::kReqPositions, 3));
    EXPECT_FALSE(s.next<StateUpdate::Positions>(100ms));
    // The thread goes on polling.
    EXPECT_TRUE(s.c.fake.wait_for_message(tws::out::kReqPositions, 5));
    s.broker->disconnect();
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[ibkr] failed to fetch positions: timed out after 20 ms waiting for POSITION_END"),
            std::string::npos)
      << err;
}

TEST(IbkrStream, PnlTicksIntoMetricsByVersion) {
  struct Case {
    int version;
    std::optional<double> open_pl, day_closed_pl;
  };
  // The unrealized part comes from 129, the realized part from 135; before
  // that the realized P&L shows as 0, and the summary's figures are not used.
  const Case cases[] = {{127, std::nullopt, 0.0}, {129, 120.5, 0.0}, {134, 120.5, 0.0}, {135, 120.5, -30.0},
                        {176, 120.5, -30.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto o = fake_tws_at(c.version);
    o.pnl = {12.5, 120.5, -30};
    o.summary = {{"DU111", "NetLiquidation", "100250.5"}, {"DU111", "AvailableFunds", "95200"},
                 {"DU111", "UnrealizedPnL", "99"},         {"DU111", "RealizedPnL", "77"},
                 {"DU111", "SettledCash", "5"},            {"DU222", "BuyingPower", "1"}};
    LiveStream s(o);
    auto got = s.next<StateUpdate::AccountMetrics>();
    ASSERT_TRUE(got);
    AccountMetrics want;
    want.netLiquidation = 100250.5;
    want.availableFunds = 95200;
    want.openPl = c.open_pl;
    want.dayClosedPl = c.day_closed_pl;
    want.dayNetPl = 12.5;
    EXPECT_EQ(got->metrics, want);
    EXPECT_EQ(got->account_id, "DU111");
    // Each tick asks for a fresh summary, and names the connect-time account
    // even after a switch.
    ASSERT_TRUE(s.broker->switch_account("DU222").ok());
    s.c.fake.send_pnl({-4, 1, 2});
    auto second = s.next<StateUpdate::AccountMetrics>();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->account_id, "DU111");
    EXPECT_EQ(second->metrics.dayNetPl, -4);
    EXPECT_EQ(s.c.fake.received(tws::out::kReqAccountSummary).size(), 2u);
  }
}

TEST(IbkrStream, PnlWithoutSummaryOrWithUnsetFigures) {
  auto o = fake_tws_at(176);
  o.fault = testservers::FakeFault::SilentSummary;
  o.pnl_on_request = false;
  IbkrTiming timing = stream_timing();
  timing.account_summary = 20ms;
  LiveStream s(o, timing);
  ASSERT_TRUE(s.c.fake.wait_for_message(tws::out::kReqPnl));
  const std::int32_t req = std::stoi(s.c.fake.received(tws::out::kReqPnl)[0].field("reqId"));
  // TWS writes the largest double for a figure it does not have.
  const double unset = std::numeric_limits<double>::max();
  s.send(msgs::pnl(176, req, {3.5, unset, unset}));
  auto got = s.next<StateUpdate::AccountMetrics>();
  ASSERT_TRUE(got);
  AccountMetrics want;
  want.dayNetPl = 3.5;
  EXPECT_EQ(got->metrics, want);
}

FakeOrder order(std::int32_t id, const char* status_after, double filled, double remaining, double avg) {
  FakeOrder o;
  o.order_id = id;
  o.symbol = "AAPL";
  o.quantity = 10;
  o.limit_price = 149.5;
  o.account = "DU111";
  o.status = "PreSubmitted";
  if (status_after) o.status_after = status_after;
  o.filled = filled;
  o.remaining = remaining;
  o.avg_fill_price = avg;
  return o;
}

// What a test compares of a sent order.
struct Row {
  std::string account, id, status;
  std::optional<double> filled, remaining, average;
  bool operator==(const Row&) const = default;
};

std::optional<Row> next_row(LiveStream& s) {
  auto u = s.next<StateUpdate::Orders>();
  if (!u) return std::nullopt;
  EXPECT_EQ(u->orders.size(), 1u);
  if (u->orders.empty()) return std::nullopt;
  const Order& o = u->orders[0];
  EXPECT_EQ(o.instrument, "AAPL");
  EXPECT_EQ(o.limitPrice, 149.5);
  return Row{u->account_id, o.orderId.value_or(""), o.status.value_or(""), o.filledQuantity, o.remainingQuantity,
             o.averagePrice};
}

TEST(IbkrStream, OrderChangesMergedWhicheverComesFirst) {
  // P&L needs 127; the order messages' layouts change at 131 and 145.
  for (int version : {176, 145, 131, 127}) {
    SCOPED_TRACE(version);
    LiveStream s(fake_tws_at(version));
    const int v = s.version;
    // A status before its open order sends nothing; the open order then
    // carries it.
    s.send(msgs::order_status(v, order(20, "Submitted", 4, 6, 149.4), 2001));
    s.send(msgs::open_order(v, order(20, "Submitted", 4, 6, 149.4), 2001));
    EXPECT_EQ(next_row(s), (Row{"DU111", "20", "WORKING", 4, 6, 149.4}));
    // An open order alone takes its own state; each later status is merged
    // into it.
    s.send(msgs::open_order(v, order(21, nullptr, 0, 0, 0), 2001));
    EXPECT_EQ(next_row(s), (Row{"DU111", "21", "PENDING", std::nullopt, std::nullopt, std::nullopt}));
    s.send(msgs::order_status(v, order(21, "Submitted", 0, 10, 0), 2001));
    EXPECT_EQ(next_row(s), (Row{"DU111", "21", "WORKING", 0, 10, std::nullopt}));
    // Executions, commissions, errors and other messages change no row.
    s.send(msgs::execution(v, -1, 21, "AAPL", "0001.01", 10, 149.5));
    s.send(msgs::commission_report("0001.01", 1.0));
    s.send(msgs::error(v, 21, 399, "Order Message: warning"));
    s.send({"6", "2", "NetLiquidation", "1", "USD", "DU111"});
    ASSERT_TRUE(s.broker->switch_account("DU222").ok());
    s.send(msgs::order_status(v, order(21, "Filled", 10, 0, 149.5), 2001));
    // Named by the account current when the message is handled, after the
    // terminal was told of the switch.
    EXPECT_EQ(next_row(s), (Row{"DU222", "21", "FILLED", 10, 0, 149.5}));
    EXPECT_EQ(s.switches, std::vector<std::string>{"DU222"});
    // A status of an order never seen in an open order sends nothing.
    s.send(msgs::order_status(v, order(22, "Cancelled", 0, 10, 0), 2001));
    s.send(msgs::order_status(v, order(20, "Filled", 10, 0, 149.45), 2001));
    EXPECT_EQ(next_row(s), (Row{"DU222", "20", "FILLED", 10, 0, 149.45}));
  }
}

// The connect with the fake, its first state and its started stream: what
// a trader has after c. The fake is its own, or one that outlives it (the
// next connect of the same process).
struct ConnectedStream {
  explicit ConnectedStream(FakeTwsOptions options)
      : owned(std::make_unique<testservers::FakeTws>(std::move(options))), fake(*owned) {
    connect();
  }
  explicit ConnectedStream(testservers::FakeTws& shared) : fake(shared) { connect(); }
  void connect() {
    Config config;
    config.broker.broker_type = BrokerType::Ibkr;
    config.broker.gateway_address = fake.address();
    auto connected = connect_ibkr(config, stream_timing());
    EXPECT_TRUE(connected.ok()) << connected.error().message();
    if (!connected) return;
    first_state = connected->state;
    broker = std::dynamic_pointer_cast<IbkrBroker>(connected->broker);
    auto started = connected->start_stream();
    EXPECT_TRUE(started.ok());
    if (started) rx.emplace(std::move(started->events));
  }
  ~ConnectedStream() { disconnect(); }
  void disconnect() {
    if (!broker) return;
    broker->disconnect();
    testing::eventually([&] { return broker.use_count() == 1; }, testing::kReplyBound);
    broker.reset();
  }
  std::int32_t client_id() const { return broker->own_client_id(); }
  // The one order of the next Orders update.
  std::optional<Order> next_order() {
    std::vector<std::string> switches;
    auto u = next_update<StateUpdate::Orders>(*rx, switches, testing::kReplyBound);
    if (!u) return std::nullopt;
    EXPECT_EQ(u->account_id, "DU111");
    EXPECT_EQ(u->orders.size(), 1u);
    if (u->orders.size() != 1) return std::nullopt;
    return u->orders[0];
  }
  std::optional<Row> next_row() {
    auto o = next_order();
    if (!o) return std::nullopt;
    return Row{o->account.value_or(""), o->orderId.value_or(""), o->status.value_or(""), o->filledQuantity,
               o->remainingQuantity, o->averagePrice};
  }

  std::unique_ptr<testservers::FakeTws> owned;
  testservers::FakeTws& fake;
  AccountState first_state = AccountState::new_state();
  std::shared_ptr<IbkrBroker> broker;
  std::optional<Receiver<StateUpdate>> rx;
};

// An order open when the trader connected came in the connect's fetch, whose
// OPEN_ORDER the order-update thread never saw: TWS's later statuses update
// its row all the same, merged into the fetched order, until the order's
// own OPEN_ORDER replaces that.
TEST(IbkrStream, OrdersOpenAtConnectFollowTheirStatuses) {
  for (int version : {176, 145, 131, 127}) {
    SCOPED_TRACE(version);
    auto o = fake_tws_at(version);
    o.open_orders = {order(7, "Submitted", 4, 6, 149.4)};
    ConnectedStream s(o);
    ASSERT_TRUE(s.rx);
    ASSERT_EQ(s.first_state.orders.size(), 1u);
    EXPECT_EQ(s.first_state.orders[0].status, "WORKING");

    // x on it: TWS confirms the cancel, and the row says so without r.
    auto cancelled = s.broker->cancel_order("DU111", "7");
    ASSERT_TRUE(cancelled.ok()) << cancelled.error().message();
    EXPECT_EQ(*cancelled, "Order 7 cancelled");
    EXPECT_EQ(s.next_row(), (Row{"DU111", "7", "CANCELLED", 4, 6, 149.4}));
  }

  auto o = fake_tws_at(176);
  o.open_orders = {order(7, "Submitted", 4, 6, 149.4), order(8, "Submitted", 0, 10, 0)};
  ConnectedStream s(o);
  ASSERT_TRUE(s.rx);
  // An order's own OPEN_ORDER (a changed limit) keeps the fill of the fetch
  // and replaces the fetched record for the statuses after it.
  FakeOrder changed = order(7, nullptr, 0, 0, 0);
  changed.limit_price = 150.0;
  s.fake.send_to_all(msgs::open_order(176, changed, s.client_id()));
  auto with_fetched_fill = s.next_order();
  ASSERT_TRUE(with_fetched_fill);
  EXPECT_EQ(with_fetched_fill->limitPrice, 150.0);
  EXPECT_EQ(with_fetched_fill->status, "WORKING");
  EXPECT_EQ(with_fetched_fill->filledQuantity, 4.0);
  EXPECT_EQ(with_fetched_fill->averagePrice, 149.4);
  s.fake.send_to_all(msgs::order_status(176, order(7, "Filled", 10, 0, 149.8), s.client_id()));
  auto filled = s.next_order();
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->limitPrice, 150.0);
  EXPECT_EQ(filled->status, "FILLED");
  EXPECT_EQ(filled->averagePrice, 149.8);
  // The other order of the fetch, still with its fetched record.
  s.fake.send_to_all(msgs::order_status(176, order(8, "Cancelled", 0, 10, 0), s.client_id()));
  EXPECT_EQ(s.next_row(), (Row{"DU111", "8", "CANCELLED", 0, 10, std::nullopt}));
}

// A status TWS sends after the connect's open orders, while the connect
// still waits for the account summary, reaches the order's row: the
// order-update stream was open before the fetch. The fetch's own answer is
// not sent again; the first state holds it.
TEST(IbkrStream, AStatusSentWhileTheConnectWaitsForTheSummaryIsNotLost) {
  auto o = fake_tws_at(176);
  o.open_orders = {order(7, "Submitted", 4, 6, 149.4), order(8, "Submitted", 0, 10, 0)};
  o.summary = {{"DU111", "NetLiquidation", "100250.5"}};
  o.unanswered = {tws::out::kReqAccountSummary};
  testservers::FakeTws fake(o);
  // Answers the summary itself, after a fill of order 7 and a status of an
  // order the fetch did not list.
  std::jthread answer([&] {
    if (!fake.wait_for_message(tws::out::kReqAccountSummary)) return;
    const int client = fake.client_ids().back();
    fake.send_to_all(msgs::order_status(176, order(9, "Submitted", 0, 10, 0), client));
    fake.send_to_all(msgs::order_status(176, order(7, "Filled", 10, 0, 149.6), client));
    const std::string req = fake.received(tws::out::kReqAccountSummary).back().field("reqId");
    fake.send_to_all({"63", "1", req, "DU111", "NetLiquidation", "100250.5", "USD"});
    fake.send_to_all({"64", "1", req});
  });
  ConnectedStream s(fake);
  ASSERT_TRUE(s.rx);
  ASSERT_EQ(s.first_state.orders.size(), 2u);
  EXPECT_EQ(s.first_state.orders[0].status, "WORKING");
  ASSERT_TRUE(s.first_state.metrics);
  EXPECT_EQ(s.first_state.metrics->netLiquidation, 100250.5);
  // The fill is the first order update: neither fetched order comes again.
  EXPECT_EQ(s.next_row(), (Row{"DU111", "7", "FILLED", 10, 0, 149.6}));
  s.fake.send_to_all(msgs::order_status(176, order(8, "Cancelled", 0, 10, 0), s.client_id()));
  EXPECT_EQ(s.next_row(), (Row{"DU111", "8", "CANCELLED", 0, 10, std::nullopt}));
}

// TWS numbers orders per API client: after d and c (a new client id) the
// next order gets an id that an order of the earlier connection has. They
// are two orders, with rows of their own; only ours can be cancelled here,
// and a status of one never reaches the other.
TEST(IbkrStream, AnEarlierConnectionsOrderAndOursShareAnIdButNotARow) {
  testservers::FakeTws fake(fake_tws_at(176));
  std::int32_t first_client = 0;
  {
    ConnectedStream first(fake);
    ASSERT_TRUE(first.rx);
    first_client = first.client_id();
    auto placed = first.broker->place_order("AAPL", "BUY", "LIMIT", 10, 149.5, std::nullopt, "DAY", std::nullopt,
                                            std::nullopt);
    ASSERT_TRUE(placed.ok()) << placed.error().message();
    EXPECT_EQ(*placed, "Order 1 submitted");
    auto row = first.next_order();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->orderChainId, fmt::format("{}:1", first_client));
  }
  ConnectedStream second(fake);
  ASSERT_TRUE(second.rx);
  const std::int32_t client = second.client_id();
  ASSERT_NE(client, first_client);
  const std::string earlier = fmt::format("{}:1", first_client);
  const std::string ours_chain = fmt::format("{}:1", client);
  ASSERT_EQ(second.first_state.orders.size(), 1u);
  EXPECT_EQ(second.first_state.orders[0].orderId, "1");
  EXPECT_EQ(second.first_state.orders[0].orderChainId, earlier);

  auto placed = second.broker->place_order("AAPL", "BUY", "LIMIT", 1, 148.0, std::nullopt, "DAY", std::nullopt,
                                           std::nullopt);
  ASSERT_TRUE(placed.ok()) << placed.error().message();
  EXPECT_EQ(*placed, "Order 1 submitted");
  auto ours = second.next_order();
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->orderId, "1");
  EXPECT_EQ(ours->orderChainId, ours_chain);
  EXPECT_EQ(ours->limitPrice, 148.0);
  ours = second.next_order();  // its status after the open order
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->status, "WORKING");

  // The earlier connection's order: refused before anything is sent.
  auto refused = second.broker->cancel_order("DU111", earlier);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            fmt::format("Order 1 was placed by API client {}, not this connection (client_id={}): cancel it there or "
                        "in TWS",
                        first_client, client));
  EXPECT_TRUE(fake.received(tws::out::kCancelOrder).empty());

  // Another client's status for its order 1 changes nothing of ours; our
  // cancel, by our row's chain id, is confirmed by our order's status alone.
  FakeOrder theirs = order(1, "Filled", 10, 0, 149.5);
  theirs.limit_price = 149.5;
  fake.send_to_all(msgs::order_status(176, theirs, first_client));
  auto cancelled = second.broker->cancel_order("DU111", ours_chain);
  ASSERT_TRUE(cancelled.ok()) << cancelled.error().message();
  EXPECT_EQ(*cancelled, "Order 1 cancelled");
  const auto cancels = fake.received(tws::out::kCancelOrder);
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].field("orderId"), "1");
  EXPECT_EQ(cancels[0].connection, 2);
  auto after = second.next_order();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->orderChainId, earlier);
  EXPECT_EQ(after->status, "FILLED");
  after = second.next_order();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->orderChainId, ours_chain);
  EXPECT_EQ(after->status, "CANCELLED");
  EXPECT_EQ(after->limitPrice, 148.0);

  // TWS still holds the earlier connection's order: the cancel reached ours only.
  auto open = second.broker->fetch_orders();
  ASSERT_TRUE(open.ok());
  ASSERT_EQ(open->size(), 1u);
  EXPECT_EQ((*open)[0].orderChainId, earlier);
  EXPECT_EQ((*open)[0].limitPrice, 149.5);
}

// Every order entered in TWS has order id 0: each is its own row, by its
// perm id, and none can be cancelled through the API connection.
TEST(IbkrStream, OrdersEnteredInTwsAreRowsOfTheirOwnAndNotOursToCancel) {
  auto o = fake_tws_at(176);
  FakeOrder a = order(0, "Submitted", 0, 10, 0);
  a.client_id = 0;
  a.perm_id = 41;
  FakeOrder b = a;
  b.perm_id = 42;
  b.limit_price = 151.0;
  o.open_orders = {a, b};
  ConnectedStream s(o);
  ASSERT_TRUE(s.rx);
  ASSERT_EQ(s.first_state.orders.size(), 2u);
  EXPECT_EQ(s.first_state.orders[0].orderChainId, "perm:41");
  EXPECT_EQ(s.first_state.orders[1].orderChainId, "perm:42");
  EXPECT_EQ(s.first_state.orders[1].orderId, "0");

  auto refused = s.broker->cancel_order("DU111", "perm:42");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "Order perm:42 was entered in TWS, not through this connection: cancel it in TWS");
  EXPECT_TRUE(s.fake.received(tws::out::kCancelOrder).empty());

  // A status of one reaches its own row only.
  FakeOrder filled = b;
  filled.status_after = "Filled";
  filled.filled = 10;
  filled.remaining = 0;
  filled.avg_fill_price = 150.9;
  s.fake.send_to_all(msgs::order_status(176, filled, 0));
  auto row = s.next_order();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->orderChainId, "perm:42");
  EXPECT_EQ(row->status, "FILLED");
  EXPECT_EQ(row->limitPrice, 151.0);
}

TEST(IbkrStream, AllThreadsEndOnDisconnectLostConnectionOrDroppedQueue) {
  enum class End { Disconnect, ConnectionLost, QueueDropped };
  // Nearer the production pace: one-second checks would make this test
  // slow. A positions poll comes only after hours, so a thread that ends
  // within the bound below ended on what it watches, not on a poll's turn.
  IbkrTiming timing = stream_timing();
  timing.position_poll_check = 200ms;
  timing.position_poll_checks = 100'000;
  timing.order_stream_idle = 100ms;
  for (End end : {End::Disconnect, End::ConnectionLost, End::QueueDropped}) {
    SCOPED_TRACE(static_cast<int>(end));
    LiveStream s(fake_tws_at(176), timing);
    ASSERT_TRUE(s.next<StateUpdate::AccountMetrics>());  // the P&L thread is running
    ::testing::internal::CaptureStderr();
    switch (end) {
      case End::Disconnect: s.broker->disconnect(); break;
      case End::ConnectionLost: s.c.fake.drop_connections(); break;
      case End::QueueDropped: s.rx.reset(); break;
    }
    // Each thread holds the broker until it ends.
    const bool ended = testing::eventually([&] { return s.broker.use_count() == 1; }, testing::kReplyBound);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << err;
    for (const char* line : {"[ibkr] position polling thread exited\n", "[ibkr] order stream thread exited\n",
                             "[ibkr] P&L stream thread exited\n"})
      EXPECT_NE(err.find(line), std::string::npos) << line << " in:\n" << err;
    // The terminal sees the queue close once every thread is gone.
    if (s.rx) {
      StateUpdate u = StateUpdate::Heartbeat{};
      while (s.rx->try_recv(u) == RecvStatus::Value) {
      }
      EXPECT_TRUE(s.rx->closed());
    }
    // With TWS still there, the P&L subscription is cancelled on leaving.
    if (end == End::QueueDropped) {
      EXPECT_TRUE(s.c.fake.wait_for_message(tws::out::kCancelPnl));
    }
  }
}

}  // namespace
}  // namespace qorvane
