// Resident memory of the terminal holding a large account: 10,000 orders
// (legs and their `instruments`, read from ORDERS bodies), 1,000 positions
// and 12,000 instruments, then the orders table merged and one frame drawn.
// Prints the resident size after each step; the orders table's share is the
// growth from merging and drawing. A plain program, not a Google Benchmark.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <simdjson.h>

#include "trading/records/instrument.hpp"
#include "main/app.hpp"
#include "main/event_loop.hpp"
#include "main/screen.hpp"
#include "trading/records/order.hpp"
#include "stream_frames.hpp"
#include "toolkit/terminal/test_backend.hpp"

namespace {

using namespace qorvane;

// Resident size in MB, after handing freed memory back to the system.
double resident_mb() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

std::string orders_text(int first, int count) {
  std::string s = "[";
  for (int i = first; i < first + count; ++i) {
    if (i > first) s += ',';
    s += fmt::format(
        R"({{"account":"ACC-1001","orderId":{0},"orderCode":"OC-{0}","version":{1},"clientOrderId":"c-{0}",)"
        R"("actionCode":"NEW","legCount":1,"type":"LIMIT","status":"{7}","finalStatus":false,)"
        R"("timeInForce":"DAY","orderChainId":{0},"quantity":{2},"limitPrice":{3:.2f},"filledQuantity":0,)"
        R"("remainingQuantity":{2},"createdTime":{4},"modifiedTime":{5},"side":"BUY",)"
        R"("transactionTime":"2026-01-05T{8:02}:{9:02}:{10:02}Z",)"
        R"("legs":[{{"instrument":"SYM{6}","positionEffect":"OPENING","price":{3:.2f},"legRatio":1,)"
        R"("quantity":{2},"filledQuantity":0,"remainingQuantity":{2},"averagePrice":0}}],)"
        R"("instruments":{{"SYM{6}":{{"symbol":"SYM{6}","type":"STOCK","currency":"USD","precision":2}}}}}})",
        100000 + i, i % 5, (i % 7 + 1) * 100, 10.0 + i * 0.37, 1700000000000LL + i * 1000,
        1700000000500LL + i * 1000, i % 1000, i % 3 ? "FILLED" : "WORKING", 9 + i / 3600 % 8, i / 60 % 60, i % 60);
  }
  return s + "]";
}

}  // namespace

int main() {
  const double start = resident_mb();
  App app{Config()};
  Account account;
  account.id = "ACC-1001";
  account.paper_money = true;
  app.state.apply(StateUpdate::Accounts{{account}, account});

  // Ten ORDERS bodies of 1,000 orders, as one order list of the account.
  simdjson::dom::parser parser;
  std::vector<Order> all_orders;
  for (int batch = 0; batch < 10; ++batch) {
    simdjson::dom::element root;
    const std::string text = orders_text(batch * 1000, 1000);
    if (parser.parse(text).get(root)) return 1;
    auto orders = deserialize_orders(root);
    if (!orders) return 1;
    for (Order& o : *orders) all_orders.push_back(std::move(o));
  }
  app.state.apply(StateUpdate::Orders{"ACC-1001", std::move(all_orders)});
  std::vector<Position> positions;
  for (int i = 0; i < 1000; ++i) {
    Position p;
    p.accountId = "ACC-1001";
    p.symbol = fmt::format("SYM{}", i);
    p.quantity = i % 2 ? 100.0 : -50.0;
    p.cost = 1000.0 + i;
    p.costBasis = 10.0 + i * 0.01;
    positions.push_back(std::move(p));
  }
  app.state.apply(StateUpdate::Positions{"ACC-1001", std::move(positions)});
  std::vector<Instrument> instruments;
  for (int i = 0; i < 12000; ++i) {
    auto instrument = deserialize_instrument(std::string_view(bench::instrument(i)));
    if (!instrument) return 1;
    instruments.push_back(std::move(*instrument));
  }
  app.state.apply(StateUpdate::Instruments{std::move(instruments)});
  const double with_account = resident_mb();

  // What the terminal adds: the orders table, its sorted view and P&L, one frame.
  app.note_orders_changed();
  tk::TestBackend backend(200, 60);
  auto terminal = tk::Terminal::create(backend);
  if (!terminal) return 1;
  merge_and_clamp(app);
  follow_active_symbol(app);
  if (!terminal.value().draw([&](tk::Frame& f) { draw(f, app); })) return 1;
  const double with_table = resident_mb();

  std::printf("orders %zu, positions %zu, instruments %zu, table rows %zu\n", app.state.orders.size(),
              app.state.positions.size(), app.state.instruments.size(), app.orders_table.size());
  std::printf("resident at start          %7.1f MB\n", start);
  std::printf("with the account state     %7.1f MB\n", with_account);
  std::printf("with the orders table drawn %6.1f MB (table and frame: %.1f MB)\n", with_table,
              with_table - with_account);
  return 0;
}
