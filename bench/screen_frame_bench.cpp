// The cost of one main-screen frame: a 200x60 frame holding 1,000 positions
// and 1,000 to 100,000 orders against an empty frame of the same size, with
// no order changed since the last frame, with one order changed, and the
// first frame after the whole order list arrives (applied directly, and
// drained from the broker-event queue with a journal thread running); and
// the bytes sent to the terminal when a single quote changes.
#include <sys/resource.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "main/app.hpp"
#include "main/event_loop.hpp"
#include "main/screen.hpp"
#include "trading/journal/order_journal.hpp"
#include "base/queue.hpp"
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

// An order as a dxTrade "ORDERS" message brings it: identifiers, one leg and
// the `instruments` it names. A third is working; of the finished ones half
// open and half close a position, so the P&L has fills to match.
Order bench_order(int i) {
  Order o;
  const std::string symbol = fmt::format("SYM{}", i % 1000);
  o.account = "ACC-1";
  o.orderId = fmt::format("{}", 100000 + i);
  o.orderCode = fmt::format("OC-{}", i);
  o.version = i % 5;
  o.clientOrderId = fmt::format("gwt-uid-{}-{}", 1000 + i % 9000, i);
  o.actionCode = "NEW";
  o.legCount = 1;
  o.type = "LIMIT";
  o.instrument = symbol;
  o.status = i % 3 ? "FILLED" : "WORKING";
  o.finalStatus = i % 3 != 0;
  o.side = i % 2 ? "BUY" : "SELL";
  o.quantity = 100;
  o.filledQuantity = 100;
  o.remainingQuantity = 0;
  o.limitPrice = 10.0 + (i % 100) * 0.1;
  o.averagePrice = o.limitPrice;
  OrderLeg leg;
  leg.instrument = symbol;
  leg.positionEffect = i % 4 < 2 ? "OPENING" : "CLOSING";
  leg.price = o.limitPrice;
  leg.legRatio = 1;
  leg.quantity = 100;
  leg.filledQuantity = 100;
  leg.remainingQuantity = 0;
  leg.averagePrice = o.limitPrice;
  o.legs = std::vector<OrderLeg>{leg};
  o.transactionTime = fmt::format("2026-01-05T{:02}:{:02}:{:02}Z", 9 + i / 3600 % 8, i / 60 % 60, i % 60);
  o.orderChainId = o.orderId;
  o.timeInForce = "DAY";
  o.instruments = json::KeptJson(
      nlohmann::json{{symbol, {{"symbol", symbol}, {"type", "STOCK"}, {"currency", "USD"}, {"precision", 2}}}});
  o.createdTime = 1767600000000LL + i * 1000LL;
  o.modifiedTime = *o.createdTime + 500;
  return o;
}

std::vector<Order> bench_orders(int count) {
  std::vector<Order> orders;
  orders.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) orders.push_back(bench_order(i));
  return orders;
}

// 1,000 positions, the quote of the selected one, and `orders` orders in the
// state (not yet merged into the orders table).
App full_app(int orders = 10000) {
  App app{Config()};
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
  app.state.orders = bench_orders(orders);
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
  App app{Config()};
  NullBackend backend;
  auto terminal = tk::Terminal::create(backend);
  frame(app, terminal.value());
  for (auto _ : state) frame(app, terminal.value());
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

// The order counts of the rows: one changed order should cost about the
// same at every size, as a frame with nothing changed does.
void order_counts(benchmark::internal::Benchmark* b) { b->Arg(1000)->Arg(10000)->Arg(100000); }

void BM_FullFrameNoOrderChanged(benchmark::State& state) {
  App app = full_app(static_cast<int>(state.range(0)));
  NullBackend backend;
  auto terminal = tk::Terminal::create(backend);
  frame(app, terminal.value());  // the first frame sorts and computes the P&L
  for (auto _ : state) frame(app, terminal.value());
}
BENCHMARK(BM_FullFrameNoOrderChanged)->Apply(order_counts)->Unit(benchmark::kMicrosecond);

// The rows below run twice: with a position selected (the orders table
// unfocused, nothing in it to follow), and with the orders table focused and
// a row in the middle of it selected, which every merge then follows to
// the chosen order's new place.
void order_counts_and_selection(benchmark::internal::Benchmark* b) {
  b->ArgNames({"orders", "order_selected"});
  for (int selected : {0, 1}) {
    for (int count : {1000, 10000, 100000}) b->Args({count, selected});
  }
}

void select_middle_order(App& app, const benchmark::State& state) {
  if (state.range(1) == 0) return;
  app.focus = Focus::OrdersTable;
  app.order_selection.select(app.orders_table.size() / 2);
}

// One order update in place: the oldest order (an opening fill, so the P&L
// of its instrument's closing orders changes) goes cancelled and back.
void BM_FullFrameOneOrderChanged(benchmark::State& state) {
  App app = full_app(static_cast<int>(state.range(0)));
  NullBackend backend;
  auto terminal = tk::Terminal::create(backend);
  frame(app, terminal.value());
  select_middle_order(app, state);
  frame(app, terminal.value());
  Order changed = app.state.orders.front();
  int n = 0;
  for (auto _ : state) {
    changed.status = ++n % 2 ? "CANCELLED" : "WORKING";
    app.apply(StateUpdate::Orders{"ACC-1", {changed}});
    frame(app, terminal.value());
  }
}
BENCHMARK(BM_FullFrameOneOrderChanged)->Apply(order_counts_and_selection)->Unit(benchmark::kMicrosecond);

// One order update that moves the row: each time another order, spread over
// the whole list, gets a later time than all others and a new status, so it
// leaves its place and becomes the top row.
void BM_FullFrameOneOrderMovedToTop(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  App app = full_app(count);
  const std::vector<Order> originals = app.state.orders.items();
  NullBackend backend;
  auto terminal = tk::Terminal::create(backend);
  frame(app, terminal.value());
  select_middle_order(app, state);
  frame(app, terminal.value());
  int n = 0;
  for (auto _ : state) {
    ++n;
    Order changed = originals[static_cast<std::size_t>((static_cast<long long>(n) * 7919) % count)];
    changed.status = n % 2 ? "CANCELLED" : "FILLED";
    changed.transactionTime = fmt::format("2026-01-{:02}T{:02}:{:02}:{:02}Z", 6 + n / 86400, n / 3600 % 24,
                                          n / 60 % 60, n % 60);
    app.apply(StateUpdate::Orders{"ACC-1", {std::move(changed)}});
    frame(app, terminal.value());
  }
}
BENCHMARK(BM_FullFrameOneOrderMovedToTop)->Apply(order_counts_and_selection)->Unit(benchmark::kMicrosecond);

// An update that leaves the orders alone (the account's metrics) while the
// state still holds the whole order list of the connect.
void BM_FullFrameMetricsChanged(benchmark::State& state) {
  App app = full_app(static_cast<int>(state.range(0)));
  NullBackend backend;
  auto terminal = tk::Terminal::create(backend);
  frame(app, terminal.value());
  int n = 0;
  for (auto _ : state) {
    AccountMetrics m;
    m.equity = 100000.0 + ++n;
    app.apply(StateUpdate::AccountMetrics{m, "ACC-1"});
    frame(app, terminal.value());
  }
}
BENCHMARK(BM_FullFrameMetricsChanged)->Apply(order_counts)->Unit(benchmark::kMicrosecond);

long minor_page_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// The frame that follows the arrival of the whole order list (a connect, or
// a stream's first "ORDERS" message): the update applied, the orders merged
// into the empty table, sorted, their P&L computed and the frame drawn.
// Memory the terminal's thread touches for the first time costs a page
// fault a page, which on this machine weighs as much as the work: the
// faults of the timed part are counted beside the time.
void BM_FirstFrameAfterOrdersArrive(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<Order> arriving = bench_orders(count);
  NullBackend backend;
  auto terminal = tk::Terminal::create(backend);
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto app = std::make_unique<App>(full_app(0));
    frame(*app, terminal.value());
    std::vector<Order> list = arriving;
    const long faults_before = minor_page_faults();
    state.ResumeTiming();
    app->apply(StateUpdate::Orders{"ACC-1", std::move(list)});
    frame(*app, terminal.value());
    state.PauseTiming();
    faults += minor_page_faults() - faults_before;
    app.reset();
    state.ResumeTiming();
  }
  state.counters["page_faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstFrameAfterOrdersArrive)->Apply(order_counts)->Unit(benchmark::kMillisecond);

// The same arrival as the running terminal meets it: the whole list comes
// over the broker-event queue, and the terminal's thread drains it (hands it
// to a running journal thread, applies it, merges it into the empty table)
// and draws the first frame. The journal thread writes the rows meanwhile,
// as it would; waiting for it to finish is not timed.
void BM_OrdersDrainedToFirstFrame(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::vector<Order> arriving = bench_orders(count);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / fmt::format("qorvane-drain-bench-{}", ::getpid());
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  NullBackend backend;
  auto terminal = tk::Terminal::create(backend);
  long faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove_all(dir / "orders.db", ec);
    std::filesystem::remove(dir / "orders.db-wal", ec);
    std::filesystem::remove(dir / "orders.db-shm", ec);
    auto app = std::make_unique<App>(full_app(0));
    auto logger = start_order_logger(dir / "orders.db");
    if (!logger.ok()) {
      state.SkipWithError("the journal thread did not start");
      break;
    }
    app->journal_tx.emplace(std::move(logger->sender));
    auto [events_tx, events_rx] = make_queue<StateUpdate>();
    app->set_event_rx(std::move(events_rx));
    frame(*app, terminal.value());
    (void)events_tx.send(StateUpdate::Orders{"ACC-1", arriving});
    const long faults_before = minor_page_faults();
    state.ResumeTiming();
    take_broker_events(*app);
    frame(*app, terminal.value());
    state.PauseTiming();
    faults += minor_page_faults() - faults_before;
    stop_journal(std::move(*app->journal_tx));
    app->journal_tx.reset();
    if (!logger->flush.wait_for(std::chrono::minutes(2))) state.SkipWithError("the journal thread did not finish");
    app.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir, ec);
  state.counters["page_faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OrdersDrainedToFirstFrame)->Apply(order_counts)->Unit(benchmark::kMillisecond);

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
  const double empty = mean_frame_us([] { return App(Config()); }, 2000);
  const double full = mean_frame_us([] { return full_app(10000); }, 2000);
  std::printf("frame 200x60: empty %.1f us, 1,000 positions + 10,000 orders %.1f us, ratio %.2f (target <= 3)\n",
              empty, full, full / empty);
  return 0;
}
