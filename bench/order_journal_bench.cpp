// One batch of 1,000 order versions through the journal thread, beside the
// practical limit on this disk: the same rows inserted in one transaction
// with one prepared statement on a connection of our own.
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "trading/journal/order_journal.hpp"

namespace {

namespace fs = std::filesystem;
using namespace qorvane;

constexpr int kBatch = 1000;

std::vector<Order> make_batch() {
  std::vector<Order> orders;
  orders.reserve(kBatch);
  for (int i = 0; i < kBatch; ++i) {
    Order o;
    o.account = "ACC-1";
    o.orderId = "ord-" + std::to_string(100000 + i);
    o.orderCode = "code-" + std::to_string(i);
    o.version = 3;
    o.clientOrderId = "cli-" + std::to_string(i);
    o.legCount = 1;
    o.type = "LIMIT";
    o.instrument = i % 2 ? "AAPL" : "MSFT";
    o.status = "WORKING";
    o.finalStatus = false;
    o.side = i % 3 ? "BUY" : "SELL";
    o.tif = "DAY";
    o.legs = std::vector<OrderLeg>{{o.instrument, "OPEN", 187.25, 1.0, 100.0, 0.0, 100.0, 0.0}};
    o.issueTime = "2024-03-01T14:30:00Z";
    o.transactionTime = "2024-03-01T14:30:01Z";
    o.orderChainId = "chain-" + std::to_string(i);
    o.quantity = 100.0;
    o.limitPrice = 187.25 + i * 0.01;
    o.averagePrice = 0.0;
    o.filledQuantity = 0.0;
    o.remainingQuantity = 100.0;
    orders.push_back(std::move(o));
  }
  return orders;
}

class BenchDir {
 public:
  BenchDir() {
    // mkdtemp replaces the trailing XXXXXX of the pattern in place, so the directory name is read
    // back from the same buffer; failing to create it aborts the whole run.
    std::string pattern = (fs::temp_directory_path() / "qorvane-bench.XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~BenchDir() {
    std::error_code ec;
    // The error_code overload keeps removal failures from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const char* name) const { return path_ / name; }

 private:
  fs::path path_;
};

sqlite3* open_db(const fs::path& path) {
  sqlite3* db = nullptr;
  // Used both for the watcher and keeper connections and for the standalone insert benchmark, so
  // it creates the file and the orders table before any journal thread opens it.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) std::abort();
  // Waits up to 5 s on a lock held by the journal thread's own connection instead of failing at
  // once with SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  // WAL lets this connection read data_version while the journal thread writes; the results of
  // both exec calls are not checked.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, std::string(kOrdersTableSql).c_str(), nullptr, nullptr, nullptr);
  return db;
}

// Changes each time another connection commits to the file.
std::int64_t data_version(sqlite3_stmt* pragma) {
  sqlite3_step(pragma);
  std::int64_t v = sqlite3_column_int64(pragma, 0);
  sqlite3_reset(pragma);
  return v;
}

// The running journal thread: the batch is shared and queued as on the UI
// thread, and the iteration ends when its transaction is committed.
void BM_JournalThread(benchmark::State& state) {
  BenchDir dir;
  const fs::path path = dir / "orders.db";
  sqlite3* watcher = open_db(path);
  sqlite3_stmt* pragma = nullptr;
  sqlite3_prepare_v2(watcher, "PRAGMA data_version", -1, &pragma, nullptr);
  auto logger = start_order_logger(path);
  if (!logger.ok()) std::abort();
  const OrderList batch(make_batch());
  for (auto _ : state) {
    const std::int64_t before = data_version(pragma);
    record_orders(logger->sender, "ACC-1", batch);
    // Polls without sleeping, so the iteration ends as soon as the commit is visible rather than
    // after a sleep interval.
    while (data_version(pragma) == before) {
    }
  }
  // The flush handle is copied before the sender is moved into stop_journal. Waiting on it for up
  // to 10 s lets the thread finish writing before BenchDir removes the directory.
  JournalFlush flush = logger->flush;
  stop_journal(std::move(logger->sender));
  flush.wait_for(std::chrono::seconds(10));
  sqlite3_finalize(pragma);
  sqlite3_close_v2(watcher);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_JournalThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same, with the thread started for the batch and stopped after it.
void BM_JournalThreadStartToStop(benchmark::State& state) {
  BenchDir dir;
  const fs::path path = dir / "orders.db";
  sqlite3* keeper = open_db(path);  // keeps the file open as an older journal thread would
  const OrderList batch(make_batch());
  for (auto _ : state) {
    // Each iteration pays for opening the logger, recording, stopping it and waiting for its
    // flush, so the time includes start-up and shutdown.
    auto logger = start_order_logger(path);
    if (!logger.ok()) std::abort();
    record_orders(logger->sender, "ACC-1", batch);
    JournalFlush flush = logger->flush;
    stop_journal(std::move(logger->sender));
    flush.wait_for(std::chrono::seconds(10));
  }
  sqlite3_close_v2(keeper);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_JournalThreadStartToStop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The limit: one transaction, one prepared statement, the JSON texts made
// beforehand (`with_json` = 1 makes them inside the loop, as the journal does).
void BM_PreparedInsertOneTransaction(benchmark::State& state) {
  const bool with_json = state.range(0) != 0;
  BenchDir dir;
  sqlite3* db = open_db(dir / "orders.db");
  sqlite3_stmt* insert = nullptr;
  // The length is passed explicitly because kInsertOrderSql is a view that need not end in a NUL;
  // PERSISTENT hints that the statement is reused for every row.
  sqlite3_prepare_v3(db, kInsertOrderSql.data(), static_cast<int>(kInsertOrderSql.size()), SQLITE_PREPARE_PERSISTENT,
                     &insert, nullptr);
  const std::vector<Order> batch = make_batch();
  std::vector<std::string> json;
  // With with_json = 0 these prebuilt texts are bound, which keeps JSON writing out of the timed
  // loop.
  for (const Order& o : batch) json.push_back(write_order_json(o));
  std::string text;
  auto bind_text = [&](int i, const std::optional<std::string>& v) {
    if (v) {
      // SQLITE_STATIC binds without copying, so each buffer must stay alive until sqlite3_step;
      // the order fields, json and text all outlive the step of their row.
      sqlite3_bind_text(insert, i, v->data(), static_cast<int>(v->size()), SQLITE_STATIC);
    } else {
      sqlite3_bind_null(insert, i);
    }
  };
  auto bind_real = [&](int i, const std::optional<double>& v) {
    if (v) {
      sqlite3_bind_double(insert, i, *v);
    } else {
      sqlite3_bind_null(insert, i);
    }
  };
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (std::size_t k = 0; k < batch.size(); ++k) {
      const Order& o = batch[k];
      // The 5 is the byte length of the literal account id.
      sqlite3_bind_text(insert, 1, "ACC-1", 5, SQLITE_STATIC);
      bind_text(2, o.orderId);
      bind_text(3, o.orderChainId);
      // Dereferences version and finalStatus without checking them, relying on make_batch having
      // set both for every order.
      sqlite3_bind_int64(insert, 4, *o.version);
      bind_text(5, o.instrument);
      bind_text(6, o.side);
      bind_text(7, o.type);
      bind_text(8, o.status);
      sqlite3_bind_int(insert, 9, *o.finalStatus ? 1 : 0);
      bind_real(10, o.quantity);
      bind_real(11, o.limitPrice);
      bind_real(12, o.averagePrice);
      bind_real(13, o.filledQuantity);
      bind_text(14, o.tif);
      bind_text(15, o.issueTime);
      bind_text(16, o.transactionTime);
      const std::string* raw = &json[k];
      if (with_json) {
        text.clear();
        append_order_json(o, text);
        raw = &text;
      }
      sqlite3_bind_text(insert, 17, raw->data(), static_cast<int>(raw->size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
      // Reset makes the statement ready for the next row; bindings are overwritten by the next
      // row, not cleared.
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(insert);
  sqlite3_close_v2(db);
  state.SetItemsProcessed(state.iterations() * kBatch);
}
// Two rows: 0 binds the prebuilt JSON, 1 writes it per row inside the loop.
BENCHMARK(BM_PreparedInsertOneTransaction)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
