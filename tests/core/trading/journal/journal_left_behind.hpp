// A journal as an earlier version of the terminal left it, or as a copy
// brings it back, for the tests that open one: rows in orders.db and more
// in the -wal beside it, not yet moved into the file, all three files 0644.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/journal_query.hpp"
#include "trading/journal/order_journal.hpp"

namespace qorvane::testing {

// Runs `sql` on a connection that stays open; false when it fails.
inline bool run_sql(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Orders e1 and e2 in the file, e3 only in the -wal. Made as `scratch`/
// source.db and copied to `path` while its connection is open, so that the
// -wal and -shm are still there. False when a step fails.
inline bool leave_journal_others_can_read(const std::filesystem::path& scratch, const std::filesystem::path& path) {
  const std::string source = (scratch / "source.db").string();
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(source.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
            run_sql(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;") &&
            run_sql(db, std::string(kOrdersTableSql)) &&
            run_sql(db, "INSERT INTO orders (account_id, order_id, version) VALUES ('A', 'e1', 1), ('A', 'e2', 1);") &&
            run_sql(db, "PRAGMA wal_checkpoint(TRUNCATE);") &&
            run_sql(db, "INSERT INTO orders (account_id, order_id, version) VALUES ('A', 'e3', 1);");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    if (!ok) break;
    const std::filesystem::path to = path.string() + suffix;
    std::error_code ec;
    ok = std::filesystem::copy_file(source + suffix, to, ec) && ::chmod(to.c_str(), 0644) == 0;
  }
  sqlite3_close_v2(db);
  std::error_code ec;
  return ok && std::filesystem::file_size(path.string() + "-wal", ec) > 0;
}

// The order ids of the journal's rows, in the order they were written.
inline std::vector<std::string> journal_order_ids(const std::filesystem::path& path) {
  std::vector<std::string> ids;
  for (auto& row : journal_text(path, "SELECT order_id FROM orders ORDER BY id")) ids.push_back(std::move(row[0]));
  return ids;
}

}  // namespace qorvane::testing
