// The TWS client's hot path and its connect: decoding OPEN_ORDER and
// ORDER_STATUS at server version 176 beside the bare cost of splitting the
// same bytes into fields, one message's whole way from its payload through
// the reader's routing to the order-update thread's record, and the time
// from connect to a filled first state against the fake TWS on loopback.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ibkr/ibkr_connect.hpp"
#include "tws/subscription.hpp"
#include "tws/tws_connection.hpp"
#include "tws/tws_decoders.hpp"
#include "tws/tws_message.hpp"
#include "testservers/tws/fake_tws.hpp"

namespace {

using namespace qorvane;
namespace msgs = testservers::fake_tws_messages;

testservers::FakeOrder sample_order() {
  return {.order_id = 7, .symbol = "AAPL", .quantity = 10, .limit_price = 150.25, .account = "DU111",
          .status_after = "Submitted", .filled = 4, .remaining = 6, .avg_fill_price = 149.4};
}

std::string payload_of(const std::vector<std::string>& fields) {
  std::string p;
  for (const auto& f : fields) {
    p += f;
    p.push_back('\0');
  }
  return p;
}

const std::string& open_order_payload() {
  static const std::string p = payload_of(msgs::open_order(176, sample_order(), 2001));
  return p;
}
const std::string& order_status_payload() {
  static const std::string p = payload_of(msgs::order_status(176, sample_order(), 2001));
  return p;
}

void BM_CountFields(benchmark::State& state, const std::string& payload) {
  for (auto _ : state) benchmark::DoNotOptimize(tws::count_fields(payload));
  state.SetItemsProcessed(state.iterations());
}

// What the reader thread does with each frame: keep the bytes and split them.
void BM_SplitMessage(benchmark::State& state, const std::string& payload) {
  for (auto _ : state) {
    auto m = tws::TwsMessage::from_payload(payload);
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations());
}

// What the terminal does with a message once split: `decode` it at version 176.
template <class Decode>
void decode_each_round(benchmark::State& state, const std::string& payload, Decode decode) {
  const auto m = *tws::TwsMessage::from_payload(payload);
  for (auto _ : state) {
    auto decoded = decode(m, 176);
    benchmark::DoNotOptimize(decoded);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DecodeOpenOrder(benchmark::State& state) {
  decode_each_round(state, open_order_payload(),
                    [](const tws::TwsMessage& m, int v) { return tws::decode_open_order(m, v); });
}

void BM_DecodeOrderStatus(benchmark::State& state) {
  decode_each_round(state, order_status_payload(),
                    [](const tws::TwsMessage& m, int v) { return tws::decode_order_status(m, v); });
}

// A payload as the reader thread takes it (split, routed to the order
// updates) until the order-update thread holds it as a record: where the
// OPEN_ORDER and ORDER_STATUS of every order change go.
template <class Record>
void route_each_round(benchmark::State& state, const std::string& payload) {
  using Route = tws::Subscription::Route;
  auto connection = std::make_shared<tws::Connection>(tws::TwsSocket(), 176, 2001, 1, std::chrono::milliseconds(0));
  auto channel = connection->add(Route::OrderUpdates, 0);
  tws::Subscription updates(std::move(channel).value(), connection, Route::OrderUpdates, 0, "");
  for (auto _ : state) {
    connection->route(*tws::TwsMessage::from_payload(payload));
    auto read = updates.poll();
    const Record* record = read.get_if<Record>();
    if (!record) state.SkipWithError("the reply did not arrive as its record");
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RouteOpenOrder(benchmark::State& state) { route_each_round<tws::OpenOrder>(state, open_order_payload()); }
void BM_RouteOrderStatus(benchmark::State& state) {
  route_each_round<tws::OrderStatus>(state, order_status_payload());
}

BENCHMARK_CAPTURE(BM_CountFields, open_order, open_order_payload());
BENCHMARK_CAPTURE(BM_SplitMessage, open_order, open_order_payload());
BENCHMARK(BM_DecodeOpenOrder);
BENCHMARK(BM_RouteOpenOrder);
BENCHMARK_CAPTURE(BM_CountFields, order_status, order_status_payload());
BENCHMARK_CAPTURE(BM_SplitMessage, order_status, order_status_payload());
BENCHMARK(BM_DecodeOrderStatus);
BENCHMARK(BM_RouteOrderStatus);

// Handshake, managed accounts, positions, open orders and summary, as the
// terminal's connect does them, then the two subscriptions.
void BM_ConnectToState(benchmark::State& state) {
  testservers::FakeTwsOptions o;
  for (int i = 0; i < 20; ++i)
    o.positions.push_back({i % 2 ? "DU111" : "DU222", 1000 + i, "SYM" + std::to_string(i), 100.0 + i, 10});
  for (int i = 0; i < 20; ++i) {
    auto order = sample_order();
    order.order_id = 100 + i;
    o.open_orders.push_back(order);
  }
  for (const char* tag : {"NetLiquidation", "TotalCashValue", "BuyingPower", "EquityWithLoanValue", "InitMarginReq",
                          "MaintMarginReq", "AvailableFunds", "UnrealizedPnL", "RealizedPnL"})
    o.summary.push_back({"DU111", tag, "1000.5"});
  testservers::FakeTws fake(o);
  Config config;
  config.broker.broker_type = BrokerType::Ibkr;
  config.broker.gateway_address = fake.address();
  // The connect's two progress lines per round would flood the report.
  const int saved = ::dup(2);
  const int null = ::open("/dev/null", O_WRONLY);
  ::dup2(null, 2);
  for (auto _ : state) {
    auto r = connect_ibkr(config);
    if (!r.ok() || r->state.orders.size() != 20) state.SkipWithError("connect failed");
    r->broker->disconnect();
  }
  ::dup2(saved, 2);
  ::close(null);
  ::close(saved);
}
BENCHMARK(BM_ConnectToState)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
