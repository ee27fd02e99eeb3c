// The dxTrade stream and connect over real loopback sockets.
//
// BM_ReaderOverLoopback: the mixed stretch of the stream benchmark sent by
// the fake dxTrade server over a WebSocket and read by run_stream_reader
// into the broker-event queue, until the last update is taken off it.
// Beside it, in the same run, BM_PureDataPath: the same frames split and
// turned into updates in memory (the reader's work without the network).
//
// BM_DxTradeConnect: dxtrade_connect against the fake server with the waits
// shrunk to zero: login page, login, handshake and the initial read of one
// frame carrying the account picture with a 12,000-instrument list, the
// switch request and the settings message.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "trading/credentials/credentials.hpp"
#include "base/debug.hpp"
#include "dxtrade/dxtrade_connect.hpp"
#include "dxtrade/ws/atmosphere_frame.hpp"
#include "dxtrade/ws/stream_reader.hpp"
#include "dxtrade/ws/stream_updates.hpp"
#include "trading/credentials/memory_credential_store.hpp"
#include "stream_frames.hpp"
#include "testservers/dxtrade/fake_dxtrade_server.hpp"
#include "base/waker.hpp"

namespace {

using namespace std::chrono_literals;
using namespace qorvane::bench;
using qorvane::StateUpdate;
namespace dx = qorvane::dxtrade;
namespace ts = qorvane::testservers::dxtrade;

void count(benchmark::State& state, std::size_t frames, std::size_t bytes) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

bool is_end_marker(const StateUpdate& u, const std::string& marker) {
  const auto* price = std::get_if<StateUpdate::PriceUpdate>(&u.kind);
  return price && price->quote.symbol == marker;
}

void BM_ReaderOverLoopback(benchmark::State& state) {
  if (qorvane::debug_enabled()) state.SkipWithError("unset QORVANE_DEBUG to measure");
  const auto stream = mixed_stream();
  std::vector<std::string> texts;
  for (const Frame* f : stream) texts.push_back(f->text);

  ts::FakeDxTradeOptions options;
  options.stream_needs_login = false;
  options.stream.send_tracking_id = false;
  options.stream.send_picture = false;
  ts::FakeDxTradeServer server(options);
  std::string base = server.base_url();
  auto socket = qorvane::net::WebSocket::connect("ws" + base.substr(4) + "/client/connector", {}, {});
  if (!socket.ok()) {
    state.SkipWithError(socket.error().to_string().c_str());
    return;
  }
  (*socket)->set_read_timeout(5s);
  auto [tx, rx] = qorvane::make_queue<StateUpdate>();
  auto waker = std::make_shared<qorvane::Waker>();
  rx.set_waker(waker);
  qorvane::DxTradeTiming timing;
  std::thread reader([s = std::move(*socket), tx = std::move(tx), timing]() mutable {
    pthread_setname_np(pthread_self(), "stream-reader");  // for profilers
    dx::run_stream_reader(std::move(s), std::move(tx), std::nullopt, timing);
  });

  clockid_t reader_clock;
  pthread_getcpuclockid(reader.native_handle(), &reader_clock);
  auto cpu_seconds = [&] {
    timespec t{};
    clock_gettime(reader_clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  std::uint64_t round = 0;
  std::vector<StateUpdate> batch;
  // One stretch: every frame pushed, then the updates taken off in batches
  // when the waker fires (as the terminal's loop does) up to the marker.
  auto one_stretch = [&, &rx = rx] {
    const std::string marker = "END" + std::to_string(++round);
    for (const auto& t : texts) server.push(t);
    server.push(frame_of({envelope("QUOTE", "null", R"([{"symbol":")" + marker + R"(","bid":1}])")}));
    for (bool done = false; !done;) {
      pollfd wait{waker->fd(), POLLIN, 0};
      ::poll(&wait, 1, 1000);
      waker->clear();
      bool closed = false;
      rx.drain(batch, closed);
      for (const auto& u : batch) done = done || is_end_marker(u, marker);
      batch.clear();
      if (closed) break;
    }
  };
  // Warm-up: buffers, the parser and TCP windows grow on the first stretch.
  one_stretch();
  const double cpu_before = cpu_seconds();
  for (auto _ : state) one_stretch();
  count(state, stream.size(), bytes_of(stream));
  // The reader thread's own CPU time per stretch, beside the wall time.
  state.counters["reader_cpu_ms"] = (cpu_seconds() - cpu_before) * 1e3 / static_cast<double>(state.iterations());
  { auto gone = std::move(rx); }
  server.push(texts.front());  // the reader notices the receiver is gone at its next update
  reader.join();
}

// The reader's work for one frame, as run_stream_reader does it: split into
// a frame kept from one to the next, then every message's updates into one
// list.
void frame_to_updates(dx::StreamParser& parser, dx::AtmosphereFrame& frame, std::vector<StateUpdate>& updates,
                      const Frame& f) {
  parser.split(f.text, frame);
  updates.clear();
  for (auto& message : frame.messages) dx::append_stream_updates(std::move(message), updates);
}

void BM_PureDataPath(benchmark::State& state) {
  if (qorvane::debug_enabled()) state.SkipWithError("unset QORVANE_DEBUG to measure");
  const auto stream = mixed_stream();
  dx::StreamParser parser;
  dx::AtmosphereFrame frame;
  std::vector<StateUpdate> updates;
  for (auto _ : state) {
    for (const Frame* f : stream) {
      frame_to_updates(parser, frame, updates, *f);
      benchmark::DoNotOptimize(updates.data());
    }
  }
  count(state, stream.size(), bytes_of(stream));
}

// The pure path sending into the broker-event queue, drained by another
// thread as the terminal drains it: the reader's work without the socket.
void BM_PureDataPathIntoQueue(benchmark::State& state) {
  if (qorvane::debug_enabled()) state.SkipWithError("unset QORVANE_DEBUG to measure");
  const auto stream = mixed_stream();
  dx::StreamParser parser;
  dx::AtmosphereFrame frame;
  std::vector<StateUpdate> updates;
  auto [tx, rx] = qorvane::make_queue<StateUpdate>();
  auto waker = std::make_shared<qorvane::Waker>();
  rx.set_waker(waker);
  std::atomic<std::uint64_t> seen{0};
  std::thread consumer([&, rx = std::move(rx)]() mutable {
    std::vector<StateUpdate> batch;
    for (;;) {
      pollfd wait{waker->fd(), POLLIN, 0};
      ::poll(&wait, 1, 1000);
      waker->clear();
      bool closed = false;
      rx.drain(batch, closed);
      seen += batch.size();
      batch.clear();
      if (closed) return;
    }
  });
  std::uint64_t sent = 0;
  for (auto _ : state) {
    for (const Frame* f : stream) {
      frame_to_updates(parser, frame, updates, *f);
      sent += updates.size();
      if (!updates.empty()) tx.send_all(updates);
    }
    while (seen.load() < sent) std::this_thread::yield();
  }
  count(state, stream.size(), bytes_of(stream));
  { auto gone = std::move(tx); }
  consumer.join();
}

// Standard error to /dev/null while the connects write their "[connect]" lines.
class QuietStderr {
 public:
  QuietStderr() : saved_(::dup(2)) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_;
};

void BM_DxTradeConnect(benchmark::State& state) {
  if (qorvane::debug_enabled()) state.SkipWithError("unset QORVANE_DEBUG to measure");
  auto store = std::make_shared<qorvane::MemoryCredentialStore>();
  store->put("qorvane", "username", "trader");
  store->put("qorvane", "password", "s3cret");
  auto previous = qorvane::set_credential_store(store);
  const auto dir = std::filesystem::temp_directory_path() / ("qorvane-bench-" + std::to_string(::getpid()));
  ::setenv("APPDATA", dir.c_str(), 1);

  ts::FakeDxTradeOptions options;
  options.data.extra_instruments = 12000;
  options.stream.one_frame = true;
  ts::FakeDxTradeServer server(options);
  qorvane::Config config;
  config.broker.base_url = server.base_url();
  qorvane::DxTradeTiming timing;
  timing.switch_wait = 0ms;
  timing.drain = 0ms;
  timing.second_phase = 0ms;
  timing.settings_write_wait = 0ms;

  std::size_t instruments = 0;
  {
    QuietStderr quiet;
    for (auto _ : state) {
      auto connection = dx::dxtrade_connect(config, timing);
      if (!connection.ok()) {
        state.SkipWithError(connection.error().to_string().c_str());
        break;
      }
      instruments = connection->state.instruments.size();
    }
  }
  state.counters["instruments"] = static_cast<double>(instruments);
  qorvane::set_credential_store(previous);
  std::filesystem::remove_all(dir);
}

BENCHMARK(BM_ReaderOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PureDataPath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PureDataPathIntoQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DxTradeConnect)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
