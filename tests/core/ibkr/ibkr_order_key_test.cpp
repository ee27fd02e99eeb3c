// Which TWS order a journal row names: two connections of one process to
// one fake TWS, each client numbering its orders from the same id, with
// every order update and refresh written through the real journal to a
// real SQLite file, as the terminal writes them.
#include "ibkr/ibkr_order_key.hpp"


#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/ibkr/ibkr_fixture.hpp"
#include "core/scratch_dir.hpp"
#include "ibkr/ibkr_broker.hpp"
#include "ibkr/ibkr_connect.hpp"
#include "support/journal_query.hpp"
#include "trading/journal/order_journal.hpp"
#include "tws/tws_protocol.hpp"

namespace qorvane {
namespace {

using namespace std::chrono_literals;
using testservers::FakeOrder;
using testservers::FakeTws;
namespace msgs = testservers::fake_tws_messages;

// A connect as c makes it, with its stream started. The test writes each
// order update to the journal as the terminal does, and r's fetch too.
class JournalledConnection {
 public:
  JournalledConnection(FakeTws& fake, std::int32_t client_id, JournalSender& journal) : journal_(journal) {
    Config config;
    config.broker.broker_type = BrokerType::Ibkr;
    config.broker.gateway_address = fake.address();
    // Each connect of a process adds its count of connects so far.
    config.broker.client_id = client_id - ibkr_connects_started();
    IbkrTiming timing = testing::fast_timing();
    timing.position_poll_check = 10ms;  // looks at the stop flag that often
    timing.position_poll_checks = 1'000'000;  // and polls no positions meanwhile
    auto connected = connect_ibkr(config, timing);
    EXPECT_TRUE(connected.ok()) << connected.error().message();
    if (!connected) return;
    broker_ = std::dynamic_pointer_cast<IbkrBroker>(connected->broker);
    EXPECT_EQ(broker_->own_client_id(), client_id);
    auto started = connected->start_stream();
    EXPECT_TRUE(started.ok());
    if (started) rx_.emplace(std::move(started->events));
  }
  ~JournalledConnection() {
    if (!broker_) return;
    broker_->disconnect();
    testing::eventually([&] { return broker_.use_count() == 1; }, testing::kReplyBound);
  }
  bool started() const { return broker_ && rx_; }
  IbkrBroker& broker() { return *broker_; }

  // Journals every order update until one holds an order for which `seen`
  // is true; false when none came within the bound.
  bool journal_until(const std::function<bool(const Order&)>& seen) {
    const auto deadline = std::chrono::steady_clock::now() + testing::kReplyBound;
    while (std::chrono::steady_clock::now() < deadline) {
      StateUpdate u = StateUpdate::Heartbeat{};
      if (rx_->try_recv(u) != RecvStatus::Value) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      const auto* orders = u.get_if<StateUpdate::Orders>();
      if (!orders) continue;
      record_orders(journal_, orders->account_id, orders->orders);
      for (const Order& o : orders->orders)
        if (seen(o)) return true;
    }
    return false;
  }
  // Until the order of this limit price has this status: the one order
  // with that price is the one that update is about. Its chain id, as the
  // row keyed by it holds it.
  std::optional<std::string> journal_until(double limit, const std::string& status) {
    std::optional<std::string> chain_id;
    journal_until([&](const Order& o) {
      if (o.limitPrice != limit || o.status != status) return false;
      chain_id = o.orderChainId.value_or("");
      return true;
    });
    return chain_id;
  }
  // r: every open order TWS reports, journalled under the current account.
  void refresh() {
    auto orders = broker_->fetch_orders();
    ASSERT_TRUE(orders.ok()) << orders.error().message();
    record_orders(journal_, broker_->current_account(), OrderList(std::move(orders).value()));
  }
  Result<std::string> buy_aapl(double quantity, double limit) {
    return broker_->place_order("AAPL", "BUY", "LIMIT", quantity, limit, std::nullopt, "DAY", std::nullopt,
                                std::nullopt);
  }

 private:
  JournalSender& journal_;
  std::shared_ptr<IbkrBroker> broker_;
  std::optional<Receiver<StateUpdate>> rx_;
};

std::string text_of(const Result<std::string>& r) { return r ? *r : r.error().to_string(); }

FakeOrder entered_in_tws(std::int64_t perm_id, const char* symbol, double quantity, double limit) {
  return {.order_id = 0, .symbol = symbol, .quantity = quantity, .limit_price = limit, .account = "DU111",
          .status_after = "Submitted", .remaining = quantity, .client_id = 0, .perm_id = perm_id};
}

// Every row of the journal: limit price, order id, chain id, status, filled quantity.
std::vector<std::vector<std::string>> journal_rows(const std::filesystem::path& db) {
  return testing::journal_text(
      db, "SELECT limit_price, order_id, order_chain_id, status, filled_quantity FROM orders ORDER BY id");
}

// Client 7 places an order and gets order id 1000; after d and c, client 8
// places one and gets 1000 as well. Each connection also reports the other
// orders it sees: the earlier client's, and two entered in TWS (order id 0
// each). However often and by whichever connection an order is written,
// its rows carry one (order_id, order_chain_id), and no other order's.
TEST(IbkrOrderKey, EveryJournalRowNamesOneOrderOnEveryConnection) {
  testservers::FakeTwsOptions options;
  options.next_valid_id = 1000;
  options.open_orders = {entered_in_tws(41, "TSLA", 2, 201.5), entered_in_tws(42, "NVDA", 3, 402.5)};
  FakeTws fake(options);
  testing::ScratchDir dir;
  const auto db = dir / "orders.db";
  auto logger = start_order_logger(db);
  ASSERT_TRUE(logger.ok()) << logger.error().message();

  {
    JournalledConnection first(fake, 7, logger->sender);
    ASSERT_TRUE(first.started());
    EXPECT_EQ(text_of(first.buy_aapl(10, 150.5)), "Order 1000 submitted");
    ASSERT_TRUE(first.journal_until(150.5, "WORKING"));
    FakeOrder part_filled = options.open_orders[0];
    part_filled.filled = 1;
    part_filled.remaining = 1;
    fake.send_to_all(msgs::order_status(176, part_filled, 0));
    ASSERT_TRUE(first.journal_until([](const Order& o) { return o.limitPrice == 201.5 && o.filledQuantity == 1; }));
    first.refresh();
  }
  {
    JournalledConnection second(fake, 8, logger->sender);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(text_of(second.buy_aapl(20, 149.25)), "Order 1000 submitted");
    const auto ours = second.journal_until(149.25, "WORKING");
    ASSERT_TRUE(ours);
    // A fill of the earlier client's order, which this connection reports too.
    FakeOrder earlier{.order_id = 1000, .symbol = "AAPL", .quantity = 10, .limit_price = 150.5, .account = "DU111",
                      .status_after = "Submitted", .filled = 4, .remaining = 6, .avg_fill_price = 150.4};
    fake.send_to_all(msgs::order_status(176, earlier, 7));
    ASSERT_TRUE(second.journal_until([](const Order& o) { return o.limitPrice == 150.5 && o.filledQuantity == 4; }));
    second.refresh();
    // x on its own row: cancelled by the row's chain id, shown by TWS's order id.
    EXPECT_EQ(second.broker().shown_order_id(*ours), "1000");
    EXPECT_EQ(text_of(second.broker().cancel_order("DU111", *ours)), "Order 1000 cancelled");
    EXPECT_EQ(second.journal_until(149.25, "CANCELLED"), ours);
    EXPECT_EQ(fake.received(tws::out::kCancelOrder).size(), 1u);
  }
  stop_journal(std::move(logger->sender));
  ASSERT_TRUE(logger->flush.wait_for(testing::kReplyBound));

  // The orders told apart by their limit prices.
  using Identity = std::pair<std::string, std::string>;
  std::map<std::string, std::set<Identity>> identities;
  std::set<std::string> first_order_statuses, first_order_fills;
  for (const auto& row : journal_rows(db)) {
    identities[row[0]].insert({row[1], row[2]});
    if (row[0] == "150.5") {
      first_order_statuses.insert(row[3]);
      first_order_fills.insert(row[4]);
    }
  }
  const std::map<std::string, std::set<Identity>> want = {
      {"150.5", {{"1000", "7:1000"}}},
      {"149.25", {{"1000", "8:1000"}}},
      {"201.5", {{"0", "perm:41"}}},
      {"402.5", {{"0", "perm:42"}}},
  };
  EXPECT_EQ(identities, want);
  // The first order was written by both connections: pending only on its
  // own, the fill of 4 only on the second.
  EXPECT_TRUE(first_order_statuses.contains("PENDING"));
  EXPECT_TRUE(first_order_fills.contains("4.0"));
}

}  // namespace
}  // namespace qorvane
