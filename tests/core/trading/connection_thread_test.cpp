/*
 * Checks connection_thread, which runs the connect function chosen by the config's broker type and
 * sends its single result on a queue. A broker stub with no-op trading calls counts disconnects
 * and its own destruction, so a test can see what happens to a successful connection when the
 * receiving end is already gone. A further test runs the thread through start_worker_thread to
 * check how a throwing connect is reported, and the last test checks that a StreamStarter runs its
 * function only once.
 */
#include "trading/connection_thread.hpp"

#include "base/worker_thread.hpp"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace qorvane {
namespace {

// A broker that only counts disconnects and its own releases.
class CountingBroker : public Broker {
 public:
  CountingBroker(std::atomic<int>& disconnects, std::atomic<int>& released)
      : disconnects_(disconnects), released_(released) {}
  // Counts destruction so a test can see that the last shared owner released the broker.
  ~CountingBroker() override { ++released_; }

  Result<std::string> place_order(std::string_view, std::string_view, std::string_view, double, std::optional<double>,
                                  std::optional<double>, std::string_view, std::optional<std::string_view>,
                                  std::optional<std::string_view>) override {
    return std::string();
  }
  Result<std::string> cancel_order(std::string_view, std::string_view) override { return std::string(); }
  Result<std::string> close_position(std::string_view, std::string_view) override { return std::string(); }
  Result<std::vector<SymbolMatch>> search_symbols(std::string_view) override { return std::vector<SymbolMatch>{}; }
  Result<Instrument> instrument_info(std::string_view) override { return Instrument{}; }
  Result<void> switch_account(std::string_view) override { return {}; }
  Result<void> subscribe_quotes(const std::vector<std::string>&) override { return {}; }
  Result<void> subscribe_depth(const std::vector<std::string>&, const std::vector<std::string>&) override {
    return {};
  }
  Result<void> subscribe_time_and_sales(const std::vector<std::string>&, const std::vector<std::string>&) override {
    return {};
  }
  Result<std::vector<Position>> fetch_positions() override { return std::vector<Position>{}; }
  Result<std::vector<Order>> fetch_orders() override { return std::vector<Order>{}; }
  std::string_view name() const override { return "fake"; }
  Result<void> request_order_history(std::int64_t, std::int64_t) override { return {}; }
  Result<void> short_locate_issue(std::string_view, std::int64_t) override { return {}; }
  Result<void> short_locate_accept(std::string_view) override { return {}; }
  Result<void> short_locate_decline(std::string_view) override { return {}; }
  // The one call with an effect beyond its return value; it is counted so a test can assert it was
  // never made.
  void disconnect() override { ++disconnects_; }

 private:
  std::atomic<int>& disconnects_;
  std::atomic<int>& released_;
};

TEST(ConnectionThread, RunsTheConnectOfTheConfiguredBrokerWithTheWholeConfig) {
  for (BrokerType type : {BrokerType::DxTrade, BrokerType::Ibkr}) {
    std::vector<std::string> called;
    Config seen;
    // The first function is used for DxTrade and the second for Ibkr. Each records its name and a
    // copy of the config, and returns a distinct error so the message shows which one ran.
    Connectors connectors{
        [&](const Config& c) -> ConnectResult {
          called.push_back("dxtrade");
          seen = c;
          return Error::Login("dx");
        },
        [&](const Config& c) -> ConnectResult {
          called.push_back("ibkr");
          seen = c;
          return Error::Config("ib");
        },
    };
    Config config;
    config.broker.broker_type = type;
    config.account.id = "ACC";
    config.tui.refresh_ms = 250;
    config.theme = "dark";
    // Non-default fields, including an emptied hotkeys list, let the equality check show that the
    // whole config reached the connector.
    config.hotkeys.clear();
    auto [tx, rx] = make_queue<ConnectResult>();
    // std::cref makes the thread use this connectors object, whose lambdas write to called and
    // seen; join makes both and the queue final before the checks.
    std::thread(connection_thread, std::move(tx), config, std::cref(connectors)).join();
    ASSERT_EQ(called.size(), 1u);
    EXPECT_EQ(called[0], type == BrokerType::Ibkr ? "ibkr" : "dxtrade");
    EXPECT_EQ(seen, config);
    auto result = rx.recv();
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error().to_string(), type == BrokerType::Ibkr ? "config error: ib" : "login failed: dx");
    // A second recv returns empty once the sender is gone: exactly one message, then closed.
    EXPECT_FALSE(rx.recv());  // exactly one message, then closed
  }
}

TEST(ConnectionThread, ResultNobodyWaitsForIsReleasedWithoutDisconnect) {
  std::atomic<int> disconnects{0}, released{0}, starter_released{0};
  auto [tx, rx] = make_queue<ConnectResult>();
  { auto gone = std::move(rx); }  // the trader pressed d while connecting
  struct StarterResource {
    std::atomic<int>* counter;
    ~StarterResource() {
      if (counter) ++*counter;
    }
  };
  // The connect succeeds with a broker and a stream starter that holds a shared resource. Because
  // the receiver was dropped first, the result cannot be delivered, and the test expects it to be
  // destroyed without a disconnect call.
  Connectors connectors{[&](const Config&) -> ConnectResult {
                          auto resource = std::make_shared<StarterResource>();
                          resource->counter = &starter_released;
                          BrokerConnection c{AccountState::new_state(),
                                             std::make_shared<CountingBroker>(disconnects, released),
                                             StreamStarter([resource]() -> Result<StreamStart> {
                                               return Error::WebSocket("unused");
                                             })};
                          return c;
                        },
                        nullptr};
  std::thread(connection_thread, std::move(tx), Config{}, std::cref(connectors)).join();
  EXPECT_EQ(disconnects, 0);
  // Each count at 1 shows that the broker and the resource captured by the starter were both freed
  // along with the undelivered result.
  EXPECT_EQ(released, 1);
  EXPECT_EQ(starter_released, 1);
}

// Run as the terminal runs it: the worker reports the failure in one line,
// and the queue closes without a message.
TEST(ConnectionThread, AThrowingConnectClosesTheQueueWithoutAMessage) {
  // The exception reaches start_worker_thread, which the test expects to print one line to stderr.
  Connectors connectors{[](const Config&) -> ConnectResult { throw std::runtime_error("boom"); }, nullptr};
  auto [tx, rx] = make_queue<ConnectResult>();
  ::testing::internal::CaptureStderr();
  start_worker_thread("connection", [tx = std::move(tx), &connectors]() mutable {
    connection_thread(std::move(tx), Config{}, connectors);
  }).join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "connection thread failed: boom\n");
  // The sender was moved into the lambda and destroyed with it, so recv returns empty and the
  // queue reports closed.
  EXPECT_FALSE(rx.recv());
  EXPECT_TRUE(rx.closed());
}

TEST(StreamStarterType, IsOneShot) {
  int calls = 0;
  StreamStarter starter([&]() -> Result<StreamStart> {
    ++calls;
    auto [tx, rx] = make_queue<StateUpdate>();
    // The tx end is dropped when the lambda returns; only a StreamStart value is needed here.
    return StreamStart{std::move(rx), ThreadHandle()};
  });
  // The starter tests true before its call and false after it. A second call returns an error
  // without running the function again, so calls stays at 1.
  ASSERT_TRUE(starter);
  EXPECT_TRUE(starter());
  EXPECT_FALSE(starter);
  auto second = starter();
  ASSERT_FALSE(second);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace qorvane
