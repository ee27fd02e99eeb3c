// Splitting a 1 MB stream frame: one made of valid envelopes against ones
// made only of broken parts (the kinds that open strings or arrays they
// never close). A frame of broken parts must cost no more than about three
// times the valid one, however its parts are broken.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "dxtrade/ws/atmosphere_frame.hpp"

namespace {

namespace dx = qorvane::dxtrade;

constexpr std::size_t kFrameSize = 1 << 20;

std::string quote_envelope(int seed) {
  std::string body = "[";
  for (int i = 0; i < 10; ++i) {
    if (i) body += ',';
    double bid = 50.0 + (i * 7 + seed) % 400 * 0.25;
    body += fmt::format(R"({{"symbol":"SYM{}","bid":{:.2f},"ask":{:.2f},"date":{}}})", (i * 13 + seed) % 500, bid,
                        bid + 0.02, 1700000000000LL + seed);
  }
  return fmt::format(R"({{"type":"QUOTE","accountId":null,"body":{}]}})", body);
}

std::string valid_frame() {
  std::string frame;
  for (int seed = 0; frame.size() < kFrameSize; ++seed) {
    std::string e = quote_envelope(seed);
    if (!frame.empty()) frame += '|';
    frame += fmt::format("{}|{}", e.size(), e);
  }
  return frame;
}

// Broken parts repeated up to 1 MB.
std::string broken_frame(const std::string& part) {
  std::string frame;
  while (frame.size() < kFrameSize) frame += part + "|";
  return frame;
}

struct Broken {
  const char* name;
  std::string part;
};

const std::vector<Broken>& broken_kinds() {
  static const std::vector<Broken> kinds = {
      {"escaped quote in an open string", R"(["\")"},
      {"open string", R"({"a":"x)"},
      {"envelope cut short", quote_envelope(7).substr(0, 300)},
      {"string ends at the frame's end", R"({"\")"},
  };
  return kinds;
}

void BM_SplitValidFrame(benchmark::State& state) {
  if (qorvane::debug_enabled()) state.SkipWithError("unset QORVANE_DEBUG to measure");
  const std::string frame = valid_frame();
  dx::StreamParser parser;
  for (auto _ : state) {
    auto out = parser.split(frame);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_SplitValidFrame)->Unit(benchmark::kMillisecond);

void BM_SplitBrokenFrame(benchmark::State& state) {
  if (qorvane::debug_enabled()) state.SkipWithError("unset QORVANE_DEBUG to measure");
  const Broken& kind = broken_kinds()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(kind.name);
  const std::string frame = broken_frame(kind.part);
  dx::StreamParser parser;
  for (auto _ : state) {
    auto out = parser.split(frame);
    if (!out.messages.empty()) state.SkipWithError("a broken part was read");
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_SplitBrokenFrame)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
