// The cost of one main-screen frame: a 200x60 frame holding 1,000 positions
// and 10,000 orders (no order changed since the last frame) against an
// empty frame of the same size, and the bytes sent to the terminal when a
// single quote changes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "main/app.hpp"
#include "main/event_loop.hpp"
#include "main/screen.hpp"
#include "toolkit/terminal/terminal.hpp"

namespace {

using namespace qorvane;

// A console of fixed size that throws the bytes away.
class NullBackend final : public tk::Backend {
 public:
  tk::IoResult<tk::Size> size() override { return tk::Size{200, 60}; }
  tk::IoResult<> write(std::string_view bytes) override {
    written += bytes.size();
    return {};
  }
  tk::IoResult<> flush() override { return {}; }
  tk::IoResult<> hide_cursor() override { return {}; }
  tk::IoResult<> show_cursor() override { return {}; }
  tk::IoResult<> enable_raw_mode() override { return {}; }
  tk::IoResult<> disable_raw_mode() override { return {}; }
  tk::IoResult<> enter_alternate_screen() override { return {}; }
  tk::IoResult<> leave_alternate_screen() override { return {}; }
  tk::IoResult<std::optional<tk::Event>> poll_event(std::chrono::milliseconds) override {
    return std::optional<tk::Event>();
  }
  std::size_t written = 0;
};

App full_app() {
  App app{Config(), ConfigForm()};
  Account a;
  a.id = "ACC-1";
  a.paper_money = true;
  app.state.accounts = {a};
  app.state.current_account = a;
  AccountMetrics m;
  m.equity = 100000;
  m.openPl = -12.5;
  app.state.metrics = m;
  for (int i = 0; i < 1000; ++i) {
    Position p;
    p.symbol = fmt::format("SYM{}", i);
    p.quantity = (i % 2 ? 100.0 : -50.0);
    p.cost = 1000.0 + i;
    p.costBasis = 10.0 + i * 0.01;
    app.state.positions.push_back(std::move(p));
  }
  for (int i = 0; i < 10000; ++i) {
    Order o;
    o.orderId = fmt::format("O{}", i);
    o.instrument = fmt::format("SYM{}", i % 1000);
    o.side = i % 2 ? "BUY" : "SELL";
    o.type = "LIMIT";
    o.status = i % 3 ? "FILLED" : "WORKING";
    o.quantity = 100;
    o.filledQuantity = 100;
    o.limitPrice = 10.0 + (i % 100) * 0.1;
    o.averagePrice = o.limitPrice;
    o.legs = std::vector<OrderLeg>{OrderLeg{}};
    o.legs->front().positionEffect = i % 4 < 2 ? "OPENING" : "CLOSING";
    o.transactionTime = fmt::format("2026-01-05T{:02}:{:02}:{:02}Z", 9 + i / 3600 % 8, i / 60 % 60, i % 60);
    app.state.orders.push_back(std::move(o));
  }
  app.note_orders_changed();
  app.position_selection.select(500);
  app.active_symbol = "SYM500";
  Quote q;
  q.symbol = "SYM500";
  q.bid = 10.01;
  q.ask = 10.03;
  q.last = 10.02;
  app.state.quotes["SYM500"] = q;
  return app;
}

// One iteration's work up to and including the draw (no input wait).
void frame(App& app, tk::Terminal& terminal) {
  merge_and_clamp(app);
  follow_active_symbol(app);
  auto drawn = terminal.draw([&](tk::Frame& f) { draw(f, app); });
  benchmark::DoNotOptimize(drawn.ok());
}

void BM_EmptyFrame(benchmark::State& state) {
  App app{Config(), ConfigForm()};
  NullBackend backend;
  auto terminal = tk::Terminal::create(backend);
  frame(app, terminal.value());
  for (auto _ : state) frame(app, terminal.value());
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void BM_FullFrameNoOrderChanged(benchmark::State& state) {
  App app = full_app();
  NullBackend backend;
  auto terminal = tk::Terminal::create(backend);
  frame(app, terminal.value());  // the first frame sorts and computes the P&L
  for (auto _ : state) frame(app, terminal.value());
}
BENCHMARK(BM_FullFrameNoOrderChanged)->Unit(benchmark::kMicrosecond);

void BM_FullFrameOneOrderChanged(benchmark::State& state) {
  App app = full_app();
  NullBackend backend;
  auto terminal = tk::Terminal::create(backend);
  frame(app, terminal.value());
  Order changed = app.state.orders.front();
  int n = 0;
  for (auto _ : state) {
    // One order update: the table re-sorts and the P&L is recomputed once.
    changed.status = ++n % 2 ? "CANCELLED" : "WORKING";
    app.apply(StateUpdate::Orders{"ACC-1", {changed}});
    frame(app, terminal.value());
  }
}
BENCHMARK(BM_FullFrameOneOrderChanged)->Unit(benchmark::kMillisecond);

void BM_BytesForOneQuoteChange(benchmark::State& state) {
  App app = full_app();
  NullBackend backend;
  auto terminal = tk::Terminal::create(backend);
  frame(app, terminal.value());
  frame(app, terminal.value());
  std::size_t bytes = 0;
  int n = 0;
  for (auto _ : state) {
    app.apply(StateUpdate::PriceUpdate{Quote{10.01 + (++n % 50) * 0.01, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, "SYM500"}});
    frame(app, terminal.value());
    bytes = std::max(bytes, terminal.value().last_frame_bytes());
  }
  state.counters["max_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_BytesForOneQuoteChange)->Unit(benchmark::kMicrosecond);

template <class Setup>
double mean_frame_us(Setup setup, int frames) {
  App app = setup();
  NullBackend backend;
  auto terminal = tk::Terminal::create(backend);
  frame(app, terminal.value());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) frame(app, terminal.value());
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / frames;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double empty = mean_frame_us([] { return App(Config(), ConfigForm()); }, 2000);
  const double full = mean_frame_us(full_app, 2000);
  std::printf("frame 200x60: empty %.1f us, 1,000 positions + 10,000 orders %.1f us, ratio %.2f (target <= 3)\n",
              empty, full, full / empty);
  return 0;
}
