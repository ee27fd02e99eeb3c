// Order update to screen on Interactive Brokers: from the fake TWS writing
// an ORDER_STATUS for a known order to the changed row arriving at the
// terminal, over loopback, through our TWS client, the order-update thread
// and the real event loop on a pseudo-terminal. 1,000 updates, spaced so
// that each is its own frame and lands at any point of a 100 ms poll (the
// run takes about three minutes); p50, p99 and the worst.
//
// Run twice: with our order-update thread, which wakes when a message
// arrives, and with a thread that polls the subscription and sleeps 100 ms
// whenever it is empty, for comparison. Argument "ours" or "polling" runs
// one of them.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "ibkr/ibkr_broker.hpp"
#include "ibkr/ibkr_orders.hpp"
#include "ibkr/ibkr_stream.hpp"
#include "ibkr/order_pairs.hpp"
#include "tws/tws_client.hpp"
#include "main/app.hpp"
#include "screen_latency.hpp"
#include "testservers/tws/fake_tws.hpp"
#include "base/worker_thread.hpp"

using namespace qorvane;
using bench::Clock;
namespace msgs = testservers::fake_tws_messages;

namespace {

constexpr int kUpdates = 1000;

// The order-update loop as a poll with 100 ms sleeps, the way it would run
// without a wake on arrival: the figure ours is compared with.
void polling_order_stream(Sender<StateUpdate> tx, tws::Subscription updates, std::shared_ptr<IbkrBroker> broker) {
  OrderPairs pairs;
  while (!broker->stop_requested()) {
    auto read = updates.poll();
    if (read.status != tws::Subscription::Status::Message) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    auto taken = pairs.take(read.reply);
    if (taken.what != OrderPairs::Taken::What::Other && taken.open)
      tx.send(StateUpdate::Orders{broker->current_account(), {order_from_ibkr(*taken.open, taken.status)}});
  }
}

testservers::FakeOrder order_7(int i) {
  return {.order_id = 7, .symbol = "AAPL", .quantity = 2000, .limit_price = 150, .account = "DU111",
          .status = "Submitted", .status_after = "Submitted", .filled = static_cast<double>(i),
          .remaining = 2000.0 - i, .avg_fill_price = 149.0 + (i % 97) * 0.01};
}

bool run(bool ours) {
  testservers::FakeTwsOptions options;
  options.managed_accounts = "DU111";
  testservers::FakeTws fake(options);
  auto connected = tws::TwsClient::connect(fake.address(), 2001);
  if (!connected) {
    std::printf("connect failed: %s\n", connected.error().message().c_str());
    return false;
  }
  std::shared_ptr<tws::TwsClient> client = std::move(connected).value();
  const int version = client->server_version();
  auto updates = client->order_updates();
  auto pnl = client->req_pnl("DU111", "");
  if (!updates || !pnl) return false;
  // No positions poll during the run: its redraw would count as the row's.
  IbkrTiming timing;
  timing.position_poll_checks = 1'000'000;
  auto broker = std::make_shared<IbkrBroker>(std::move(client), "DU111", timing);

  App app{Config()};
  app.state.apply(StateUpdate::Accounts{{ibkr_account("DU111")}, ibkr_account("DU111")});
  if (ours) {
    auto started = start_ibkr_stream({std::move(updates).value(), std::move(pnl).value(), broker});
    if (!started) return false;
    app.set_event_rx(std::move(started->events));
  } else {
    auto [tx, rx] = make_queue<StateUpdate>();
    app.set_event_rx(std::move(rx));
    start_worker_thread("polling order stream", [tx = std::move(tx), sub = std::make_shared<tws::Subscription>(
                                                                            std::move(updates).value()),
                                                 broker]() mutable { polling_order_stream(tx, std::move(*sub), broker); })
        .detach();
  }

  const auto latencies = bench::screen_latencies(app, [&](bench::ScreenWatch& screen) {
    // The order is known first (OPEN_ORDER), then only its status changes.
    fake.send_to_all(msgs::open_order(version, order_7(0), 2001));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 1; i <= kUpdates; ++i) {
      const auto fields = msgs::order_status(version, order_7(i), 2001);
      const auto sent = Clock::now();
      fake.send_to_all(fields);
      screen.wait_for_bytes_after(sent);
      // Spread over a whole 100 ms sleep, so that a polling thread's wake is
      // not in step with the updates: they land at every point of its wait.
      std::this_thread::sleep_for(std::chrono::microseconds(3000 + (i * 7919) % 100000));
    }
  });
  broker->disconnect();
  app.event_rx.reset();
  if (!latencies) return false;
  const auto f = bench::latency_figures(*latencies);
  if (!f) return false;
  std::printf("order update to screen, %s, over %zu updates: p50 %.3f ms, p99 %.3f ms, max %.3f ms%s\n",
              ours ? "woken on arrival" : "polled with 100 ms sleeps", f->count, f->p50, f->p99, f->max,
              ours ? " (target p99 < 5 ms)" : "");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool only_ours = argc > 1 && std::strcmp(argv[1], "ours") == 0;
  const bool only_polling = argc > 1 && std::strcmp(argv[1], "polling") == 0;
  bool ok = true;
  if (!only_polling) ok = run(true) && ok;
  if (!only_ours) ok = run(false) && ok;
  return ok ? 0 : 1;
}
