// One stream frame of N envelopes ("QUOTE" with one quote, "ORDERS" with
// one order, "INSTRUMENTS" with one instrument each) through the reader's
// data path: split, updates, AccountState::apply. Run on a thread of its
// own, as the reader runs it (glibc gives a thread its own arena, whose
// heap it grows and trims differently from the main one), and beside the
// bare simdjson parse of the same envelopes on that same thread.
//
// Counters of each row: path_us and bare_us are each thread's CPU time for
// one frame and x_bare their ratio (target at most 3 at every N), medians
// over turns in which the two threads take each other's place; the time
// column is Google Benchmark's own, of the path alone.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <simdjson.h>

#include "trading/account_state.hpp"
#include "base/debug.hpp"
#include "dxtrade/ws/atmosphere_frame.hpp"
#include "dxtrade/ws/stream_updates.hpp"
#include "stream_frames.hpp"

namespace {

using qorvane::AccountState;
using qorvane::StateUpdate;
namespace dx = qorvane::dxtrade;
using namespace qorvane::bench;

enum class Type { Quote, Orders, Instruments };

Frame frame_of_n(Type type, int n) {
  std::vector<std::string> envelopes;
  envelopes.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    switch (type) {
      case Type::Quote:
        envelopes.push_back(envelope("QUOTE", "null", quotes(1, i)));
        break;
      case Type::Orders:
        envelopes.push_back(envelope("ORDERS", R"("A1")", "[" + order(i) + "]"));
        break;
      case Type::Instruments:
        envelopes.push_back(envelope("INSTRUMENTS", "null", "[" + instrument(i) + "]"));
        break;
    }
  }
  return make_frame("frame", std::move(envelopes));
}

double thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// The reader's work for one frame, with the state applied as the terminal
// applies it. The two sides are not inlined, so that a profile counts them.
struct Reader {
  dx::StreamParser parser;
  dx::AtmosphereFrame frame;
  std::vector<StateUpdate> updates;
  AccountState state = connected_state();
};

[[gnu::noinline]] void path(Reader& r, const Frame& frame) {
  r.parser.split(frame.text, r.frame);
  for (auto& message : r.frame.messages) {
    r.updates.clear();
    dx::append_stream_updates(std::move(message), r.updates);
    for (auto& u : r.updates) r.state.apply(std::move(u));
  }
}

[[gnu::noinline]] void bare_parse(simdjson::dom::parser& parser, const Frame& frame) {
  for (std::string_view e : frame.envelopes) {
    simdjson::dom::element root;
    auto err = parser.parse(e.data(), e.size()).get(root);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(root);
  }
}

// CPU time of one call of `f`, over a batch of `count` calls.
template <class F>
double per_call_ns(int count, F&& f) {
  const double start = thread_cpu_ns();
  for (int i = 0; i < count; ++i) f();
  return (thread_cpu_ns() - start) / count;
}

// A thread that runs one job at a time for the caller, who waits. Each side
// of the comparison runs on its own, so that neither changes the other's
// heap (where the path's lists sit decides whether the allocator trims).
class Worker {
 public:
  Worker() : thread_([this] { loop(); }) {}
  ~Worker() {
    run(nullptr);
    thread_.join();
  }

  void run(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = std::move(job);
    pending_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !pending_; });
  }

 private:
  void loop() {
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return pending_; });
      auto job = std::move(job_);
      if (!job) {
        pending_ = false;
        changed_.notify_all();
        return;
      }
      lock.unlock();
      job();
      lock.lock();
      pending_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::function<void()> job_;
  bool pending_ = false;
  std::thread thread_;
};

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

void BM_FramePath(benchmark::State& state, Type type) {
  if (qorvane::debug_enabled()) {
    state.SkipWithError("unset QORVANE_DEBUG to measure");
    return;
  }
  const Frame frame = frame_of_n(type, static_cast<int>(state.range(0)));
  Worker path_side, bare_side;
  std::optional<Reader> reader;
  std::optional<simdjson::dom::parser> parser;
  auto run_path = [&] { path(*reader, frame); };
  auto run_bare = [&] { bare_parse(*parser, frame); };
  path_side.run([&] {
    reader.emplace();
    run_path();  // the state holds the frame's symbols from here on
    for (auto _ : state) run_path();
  });
  // Then the two in turns, batches of about 2 ms: on a loaded machine both
  // sides of one turn see much the same load, and the median over nine
  // turns leaves out the turns a spike hit.
  int path_count = 1, bare_count = 1;
  auto batch = [](double ns) { return std::max(1, static_cast<int>(2e6 / std::max(ns, 1.0))); };
  path_side.run([&] { path_count = batch(per_call_ns(1, run_path)); });
  bare_side.run([&] {
    parser.emplace();
    bare_count = batch(per_call_ns(1, run_bare));
  });
  std::vector<double> paths, bares, ratios;
  for (int turn = 0; turn < 9; ++turn) {
    path_side.run([&] { paths.push_back(per_call_ns(path_count, run_path)); });
    bare_side.run([&] { bares.push_back(per_call_ns(bare_count, run_bare)); });
    ratios.push_back(paths.back() / bares.back());
  }
  path_side.run([&] { reader.reset(); });
  bare_side.run([&] { parser.reset(); });
  state.counters["path_us"] = median(paths) / 1e3;
  state.counters["bare_us"] = median(bares) / 1e3;
  state.counters["x_bare"] = median(ratios);
  state.SetItemsProcessed(state.iterations() * state.range(0));  // items = envelopes
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.text.size()));
}

void rows(benchmark::internal::Benchmark* b) {
  for (int n : {1, 10, 100, 300, 1000, 3000, 10000}) b->Arg(n);
  b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_FramePath, quote, Type::Quote)->Apply(rows);
BENCHMARK_CAPTURE(BM_FramePath, orders, Type::Orders)->Apply(rows);
BENCHMARK_CAPTURE(BM_FramePath, instruments, Type::Instruments)->Apply(rows);

}  // namespace

BENCHMARK_MAIN();
