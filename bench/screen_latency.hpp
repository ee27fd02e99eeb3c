// The time from an update sent to its bytes reaching the terminal, for the
// to-screen benchmarks: the App's real event loop runs on a 200×60
// pseudo-terminal while a feeder thread sends one update at a time and
// waits for the bytes it makes the loop write.
#pragma once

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
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "main/app.hpp"
#include "main/event_loop.hpp"
#include "toolkit/terminal/posix_backend.hpp"
#include "toolkit/terminal/terminal.hpp"

namespace qorvane::bench {

using Clock = std::chrono::steady_clock;

// Whatever reaches the terminal, with the time it arrived.
class ScreenWatch {
 public:
  // Waits up to a second for bytes that arrive after `sent`, and keeps how
  // long after `sent` they came.
  void wait_for_bytes_after(Clock::time_point sent) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (arrived_.wait_for(lock, std::chrono::seconds(1), [&] { return last_bytes_ > sent; }))
      latencies_ms_.push_back(std::chrono::duration<double, std::milli>(last_bytes_ - sent).count());
  }

  void bytes_arrived() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_bytes_ = Clock::now();
    }
    arrived_.notify_all();
  }

  std::vector<double> take_latencies() { return std::move(latencies_ms_); }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  Clock::time_point last_bytes_{};
  std::vector<double> latencies_ms_;
};

// Runs `app`'s event loop on a pseudo-terminal until `feed(watch)` returns
// on its own thread. The latencies the feeder kept, sorted; nothing when
// the terminal could not be set up.
template <class Feed>
std::optional<std::vector<double>> screen_latencies(App& app, Feed&& feed) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_col = 200;
  size.ws_row = 60;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("openpty");
    return std::nullopt;
  }
  std::optional<std::vector<double>> latencies;
  {
    tk::PosixBackend backend(slave, slave);
    (void)backend.watch(app.waker->fd());
    (void)backend.enable_raw_mode();
    auto terminal = tk::Terminal::create(backend);
    if (terminal.ok()) {
      ScreenWatch watch;
      std::atomic<bool> stop{false};
      std::thread reader([&] {
        char buf[65536];
        while (!stop) {
          pollfd p{master, POLLIN, 0};
          if (::poll(&p, 1, 50) <= 0) continue;
          if (::read(master, buf, sizeof buf) <= 0) break;
          watch.bytes_arrived();
        }
      });
      std::thread feeder([&] {
        feed(watch);
        stop = true;
      });
      while (!stop) {
        auto r = run_iteration(app, terminal.value());
        if (!r.ok()) break;
      }
      feeder.join();
      reader.join();
      latencies = watch.take_latencies();
      std::sort(latencies->begin(), latencies->end());
    }
  }
  ::close(master);
  ::close(slave);
  return latencies;
}

struct LatencyFigures {
  std::size_t count = 0;
  double p50 = 0, p99 = 0, max = 0;
};

// Of sorted latencies; nothing (and a line saying so) when none arrived.
inline std::optional<LatencyFigures> latency_figures(const std::vector<double>& sorted_ms) {
  if (sorted_ms.empty()) {
    std::printf("no update reached the terminal\n");
    return std::nullopt;
  }
  const auto at = [&](double q) { return sorted_ms[static_cast<std::size_t>(q * (sorted_ms.size() - 1))]; };
  return LatencyFigures{sorted_ms.size(), at(0.5), at(0.99), sorted_ms.back()};
}

}  // namespace qorvane::bench
