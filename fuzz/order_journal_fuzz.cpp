// Orders read from broker JSON through the journal: every order becomes
// one row whose raw_json is the order's written form, and reads back.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "json/record_reader.hpp"
#include "trading/records/order.hpp"
#include "trading/journal/order_journal.hpp"
#include "order_read_back.hpp"

namespace {

using namespace qorvane;

// One database path per process, under a directory named by the pid, so parallel fuzz processes
// never share a file. Being static, the path is built once.
std::filesystem::path scratch_db() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qorvane-journal-fuzz-" + std::to_string(::getpid())) / "orders.db";
  return path;
}

// raw_json of every row, by order id and version.
std::map<std::string, std::string> rows(const std::filesystem::path& path) {
  std::map<std::string, std::string> out;
  sqlite3* db = nullptr;
  QORVANE_FUZZ_CHECK(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  QORVANE_FUZZ_CHECK(sqlite3_prepare_v2(db, "SELECT order_id, version, raw_json FROM orders", -1, &stmt, nullptr) ==
                     SQLITE_OK);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    auto text = [&](int col) {
      auto p = sqlite3_column_text(stmt, col);
      return p ? std::string(reinterpret_cast<const char*>(p)) : std::string("<null>");
    };
    // Rows are keyed "order_id/version", and a NULL column reads as "<null>", so no null pointer
    // ever reaches std::string.
    out[text(0) + "/" + text(1)] = text(2);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  simdjson::dom::parser parser;
  auto root = json::parse_json(parser, text);
  if (!root) return 0;
  auto orders = deserialize_orders(*root);
  // Inputs that read as no orders never touch the database.
  if (!orders || orders->empty()) return 0;

  const auto path = scratch_db();
  // The directory is wiped before each input, so rows from earlier inputs cannot be counted.
  std::filesystem::remove_all(path.parent_path());
  {
    // The queue is filled and stopped before run_order_logger runs on this same thread. The inner
    // block ends before the database is read.
    auto [tx, rx] = make_queue<JournalMessage>();
    record_orders(tx, "ACC-1", *orders);
    stop_journal(std::move(tx));
    QORVANE_FUZZ_CHECK(run_order_logger(path, std::move(rx)));
  }
  const auto written = rows(path);
  // Rows are keyed by id and version, so orders that share both fold into one row and the count
  // can only fall.
  QORVANE_FUZZ_CHECK(written.size() <= orders->size());
  // Each stored raw_json must parse back into an order that writes the same text.
  for (const auto& [key, raw] : written) check_order_json_reads_back(raw);
  std::filesystem::remove_all(path.parent_path());
  return 0;
}
