// Tick to screen: from a PriceUpdate put on the broker-event queue to the
// changed cells arriving at the terminal, through the real event loop on a
// pseudo-terminal at the default refresh of 100 ms. 1,000 updates, spaced
// so that each one is its own frame; prints p50, p99 and the worst.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "main/app.hpp"
#include "main/event_loop.hpp"
#include "toolkit/terminal/posix_backend.hpp"
#include "toolkit/terminal/terminal.hpp"

using namespace qorvane;
using Clock = std::chrono::steady_clock;

int main() {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 200;
  size.ws_row = 60;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    return 1;
  }

  App app{Config(), ConfigForm()};
  app.active_symbol = "AAPL";
  auto [tx, rx] = make_queue<StateUpdate>();
  app.set_event_rx(std::move(rx));

  // Whatever reaches the terminal, with the time it arrived.
  std::mutex mutex;
  std::condition_variable arrived;
  Clock::time_point last_bytes{};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    char buf[65536];
    while (!stop) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      if (::read(master, buf, sizeof buf) <= 0) break;
      {
        std::lock_guard<std::mutex> lock(mutex);
        last_bytes = Clock::now();
      }
      arrived.notify_all();
    }
  });

  std::vector<double> latencies_ms;
  std::thread feeder([&, tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the first full frame
    for (int i = 0; i < 1000; ++i) {
      Quote q;
      q.symbol = "AAPL";
      q.bid = 100.0 + (i % 2 ? 0.01 : 0.02) + (i % 7) * 0.1;
      const auto sent = Clock::now();
      tx.send(StateUpdate::PriceUpdate{q});
      std::unique_lock<std::mutex> lock(mutex);
      if (arrived.wait_for(lock, std::chrono::seconds(1), [&] { return last_bytes > sent; })) {
        latencies_ms.push_back(std::chrono::duration<double, std::milli>(last_bytes - sent).count());
      }
      lock.unlock();
      // Off the refresh rhythm, so updates land at every point of the wait.
      std::this_thread::sleep_for(std::chrono::microseconds(3000 + (i * 7919) % 9000));
    }
    stop = true;
  });

  {
    tk::PosixBackend backend(slave, slave);
    (void)backend.watch(app.waker->fd());
    (void)backend.enable_raw_mode();
    auto terminal = tk::Terminal::create(backend);
    if (!terminal.ok()) return 1;
    while (!stop) {
      auto r = run_iteration(app, terminal.value());
      if (!r.ok()) break;
    }
  }
  feeder.join();
  reader.join();
  ::close(master);
  ::close(slave);

  std::sort(latencies_ms.begin(), latencies_ms.end());
  if (latencies_ms.empty()) {
    std::printf("no update reached the terminal\n");
    return 1;
  }
  const auto at = [&](double q) { return latencies_ms[static_cast<std::size_t>(q * (latencies_ms.size() - 1))]; };
  std::printf("tick to screen over %zu updates at refresh_ms=%llu: p50 %.3f ms, p99 %.3f ms, max %.3f ms "
              "(target p99 < 5 ms)\n",
              latencies_ms.size(), static_cast<unsigned long long>(app.refresh_ms), at(0.5), at(0.99),
              latencies_ms.back());
  return 0;
}
