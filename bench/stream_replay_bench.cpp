// The dxTrade stream path for a realistic mix of frames: split -> parse ->
// updates -> AccountState::apply, beside the bare simdjson parse of the same
// envelopes (the limit) and a nlohmann-json parse of them.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <nlohmann/json.hpp>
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

// Each split message is moved into the converter, and its updates are applied in the order they
// come, message after message.
void whole_path(dx::StreamParser& parser, AccountState& state, const Frame& frame) {
  dx::AtmosphereFrame out = parser.split(frame.text);
  for (auto& message : out.messages) {
    for (auto& update : dx::stream_message_to_updates(std::move(message))) state.apply(std::move(update));
  }
}

// The one parser is reused across envelopes and rounds. DoNotOptimize keeps the parse from being
// dropped, but no field is read.
void bare_simdjson(simdjson::dom::parser& parser, const Frame& frame) {
  for (std::string_view e : frame.envelopes) {
    simdjson::dom::element root;
    auto err = parser.parse(e.data(), e.size()).get(root);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(root);
  }
}

// A full nlohmann value is built for each envelope and thrown away at the end of its turn.
void nlohmann_parse(const Frame& frame) {
  for (std::string_view e : frame.envelopes) {
    auto value = nlohmann::json::parse(e);
    benchmark::DoNotOptimize(value);
  }
}

// Bytes are the whole frame text, size prefixes included, so all three measures report throughput
// over the same input.
void count(benchmark::State& state, std::size_t frames_per_iteration, std::size_t bytes_per_iteration) {
  state.SetItemsProcessed(state.iterations() * frames_per_iteration);  // items = frames
  state.SetBytesProcessed(state.iterations() * bytes_per_iteration);
}

void BM_WholePath(benchmark::State& state) {
  // state.range(0) is the DenseRange index, picking frames in the order frames() built them.
  const Frame& frame = frames()[state.range(0)];
  state.SetLabel(frame.name);
  // The switch is read once and fixed for the process, so with it on the whole run is skipped
  // rather than timed with debug output.
  if (qorvane::debug_enabled()) state.SkipWithError("unset QORVANE_DEBUG to measure");
  dx::StreamParser parser;
  // The state is built once, so each round applies its frame onto what the previous rounds left.
  AccountState s = connected_state();
  for (auto _ : state) {
    // The instrument list arrives once, into an empty list.
    if (frame.name == "instruments") s.instruments.clear();
    whole_path(parser, s, frame);
  }
  count(state, 1, frame.text.size());
}

void BM_BareSimdjson(benchmark::State& state) {
  const Frame& frame = frames()[state.range(0)];
  state.SetLabel(frame.name);
  simdjson::dom::parser parser;
  for (auto _ : state) bare_simdjson(parser, frame);
  count(state, 1, frame.text.size());
}

void BM_Nlohmann(benchmark::State& state) {
  const Frame& frame = frames()[state.range(0)];
  state.SetLabel(frame.name);
  for (auto _ : state) nlohmann_parse(frame);
  count(state, 1, frame.text.size());
}

BENCHMARK(BM_WholePath)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSimdjson)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Nlohmann)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

void BM_MixedStreamWholePath(benchmark::State& state) {
  if (qorvane::debug_enabled()) state.SkipWithError("unset QORVANE_DEBUG to measure");
  auto stream = mixed_stream();
  dx::StreamParser parser;
  for (auto _ : state) {
    // A fresh connected state per round makes each replay start alike. Its construction is inside
    // the timed loop.
    AccountState s = connected_state();
    for (const Frame* f : stream) whole_path(parser, s, *f);
    benchmark::DoNotOptimize(s);
  }
  // One iteration counts as the 311 frames of the stretch and their summed text sizes.
  count(state, stream.size(), bytes_of(stream));
}

void BM_MixedStreamBareSimdjson(benchmark::State& state) {
  auto stream = mixed_stream();
  simdjson::dom::parser parser;
  for (auto _ : state) {
    for (const Frame* f : stream) bare_simdjson(parser, *f);
  }
  count(state, stream.size(), bytes_of(stream));
}

void BM_MixedStreamNlohmann(benchmark::State& state) {
  auto stream = mixed_stream();
  for (auto _ : state) {
    for (const Frame* f : stream) nlohmann_parse(*f);
  }
  count(state, stream.size(), bytes_of(stream));
}

// Milliseconds, since each iteration replays the whole stretch including the 12,000-instrument
// list.
BENCHMARK(BM_MixedStreamWholePath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedStreamBareSimdjson)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MixedStreamNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
