// Reading an "ORDERS"-like body of 1,000 orders into Order records, against
// the bare simdjson parse of the same text and a nlohmann-json parse of it;
// and AccountState::apply of price updates.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "trading/account_state.hpp"
#include "trading/records/order.hpp"

namespace {

std::string orders_text(int count) {
  std::string s = "[";
  for (int i = 0; i < count; ++i) {
    if (i) s += ',';
    s += fmt::format(
        R"({{"account":"ACC-1001","orderId":{0},"orderCode":"OC-{0}","version":{1},"clientOrderId":"c-{0}",)"
        R"("actionCode":"NEW","legCount":1,"type":"LIMIT","status":"WORKING","finalStatus":false,)"
        R"("timeInForce":"DAY","orderChainId":{0},"quantity":{2},"limitPrice":{3:.2f},"filledQuantity":0,)"
        R"("remainingQuantity":{2},"createdTime":{4},"modifiedTime":{5},)"
        R"("legs":[{{"instrument":"SYM{6}","positionEffect":"OPENING","price":{3:.2f},"legRatio":1,)"
        R"("quantity":{2},"filledQuantity":0,"remainingQuantity":{2},"averagePrice":0}}],)"
        R"("instruments":{{"SYM{6}":{{"symbol":"SYM{6}","type":"STOCK","currency":"USD","precision":2}}}}}})",
        100000 + i, i % 5, (i % 7 + 1) * 100, 10.0 + i * 0.37, 1700000000000LL + i * 1000,
        1700000000500LL + i * 1000, i % 500);
  }
  s += ']';
  return s;
}

// Built once, on first use, so every benchmark reads the same 1,000-order text and no benchmark
// times building it.
const std::string& text() {
  static const std::string t = orders_text(1000);
  return t;
}

void BM_SimdjsonParseOnly(benchmark::State& state) {
  simdjson::dom::parser parser;
  // The padded copy simdjson needs is made once, outside the timed loop, so only the parse is
  // measured.
  simdjson::padded_string padded(text());
  for (auto _ : state) {
    simdjson::dom::element root;
    auto err = parser.parse(padded).get(root);
    benchmark::DoNotOptimize(err);
    benchmark::DoNotOptimize(root);
  }
  state.SetBytesProcessed(state.iterations() * text().size());
}
BENCHMARK(BM_SimdjsonParseOnly);

void BM_ParseIntoOrders(benchmark::State& state) {
  simdjson::dom::parser parser;
  simdjson::padded_string padded(text());
  for (auto _ : state) {
    simdjson::dom::element root;
    auto err = parser.parse(padded).get(root);
    // Each iteration reuses one parser, whose buffers are allocated once and then kept.
    if (err) state.SkipWithError("parse failed");
    auto orders = qorvane::deserialize_orders(root);
    // Anything but exactly 1,000 records read from the 1,000-order text counts as a failure.
    if (!orders || orders->size() != 1000) state.SkipWithError("reading failed");
    benchmark::DoNotOptimize(orders);
  }
  state.SetBytesProcessed(state.iterations() * text().size());
}
BENCHMARK(BM_ParseIntoOrders);

void BM_NlohmannParseOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(state.iterations() * text().size());
}
BENCHMARK(BM_NlohmannParseOnly);

void BM_ApplyPriceUpdates(benchmark::State& state) {
  std::vector<std::string> symbols;
  for (int i = 0; i < 500; ++i) symbols.push_back(fmt::format("SYM{}", i));
  for (auto _ : state) {
    // The updates are moved into the state, so they are rebuilt each iteration, with the clock
    // paused. For i = 3: SYM3, bid 10.03, ask 10.05. For i = 1 there is no ask. Each of the 500
    // symbols gets 200 updates.
    state.PauseTiming();
    std::vector<qorvane::StateUpdate> updates;
    updates.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
      qorvane::Quote q;
      q.symbol = symbols[i % 500];
      q.bid = 10.0 + i * 0.01;
      if (i % 3 == 0) q.ask = 10.02 + i * 0.01;
      updates.emplace_back(qorvane::StateUpdate::PriceUpdate{std::move(q)});
    }
    // A fresh state each iteration, so its quotes start empty.
    qorvane::AccountState account_state;
    state.ResumeTiming();
    for (auto& u : updates) account_state.apply(std::move(u));
    benchmark::DoNotOptimize(account_state.quotes.size());
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ApplyPriceUpdates)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
