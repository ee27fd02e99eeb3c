// Tick to screen: from a PriceUpdate put on the broker-event queue to the
// changed cells arriving at the terminal, through the real event loop on a
// pseudo-terminal at the default refresh of 100 ms. 1,000 updates, spaced
// so that each one is its own frame; prints p50, p99 and the worst.
#include <chrono>
#include <cstdio>
#include <thread>

#include "main/app.hpp"
#include "screen_latency.hpp"

using namespace qorvane;
using bench::Clock;

int main() {
  App app{Config()};
  app.active_symbol = "AAPL";
  auto [tx, rx] = make_queue<StateUpdate>();
  app.set_event_rx(std::move(rx));

  const auto latencies = bench::screen_latencies(app, [&, tx = std::move(tx)](bench::ScreenWatch& screen) mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first full frame
    for (int i = 0; i < 1000; ++i) {
      Quote q;
      q.symbol = "AAPL";
      q.bid = 100.0 + (i % 2 ? 0.01 : 0.02) + (i % 7) * 0.1;
      const auto sent = Clock::now();
      tx.send(StateUpdate::PriceUpdate{q});
      screen.wait_for_bytes_after(sent);
      // Off the refresh rhythm, so updates land at every point of the wait.
      std::this_thread::sleep_for(std::chrono::microseconds(3000 + (i * 7919) % 9000));
    }
  });
  if (!latencies) return 1;
  const auto f = bench::latency_figures(*latencies);
  if (!f) return 1;
  std::printf("tick to screen over %zu updates at refresh_ms=%llu: p50 %.3f ms, p99 %.3f ms, max %.3f ms "
              "(target p99 < 5 ms)\n",
              f->count, static_cast<unsigned long long>(app.refresh_ms), f->p50, f->p99, f->max);
  return 0;
}
