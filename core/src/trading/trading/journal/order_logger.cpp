// The body of the "order-logger" thread: owns the SQLite connection to the
// journal and writes one row per order version (INSERT OR REPLACE on the
// order id and version).
#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "trading/journal/order_journal.hpp"
#include "base/private_files.hpp"
#include "base/utf8.hpp"

namespace qorvane {

const std::string_view kOrdersTableSql =
    "CREATE TABLE IF NOT EXISTS orders (\n"
    "            id               INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            logged_at        TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "            account_id       TEXT,\n"
    "            order_id         TEXT,\n"
    "            order_chain_id   TEXT,\n"
    "            version          INTEGER,\n"
    "            instrument       TEXT,\n"
    "            side             TEXT,\n"
    "            order_type       TEXT,\n"
    "            status           TEXT,\n"
    "            final_status     INTEGER,\n"
    "            quantity         REAL,\n"
    "            limit_price      REAL,\n"
    "            average_price    REAL,\n"
    "            filled_quantity  REAL,\n"
    "            tif              TEXT,\n"
    "            issue_time       TEXT,\n"
    "            transaction_time TEXT,\n"
    "            raw_json         TEXT,\n"
    "            UNIQUE(order_id, version)\n"
    "        );";

const std::string_view kInsertOrderSql =
    "INSERT OR REPLACE INTO orders (\n"
    "            account_id, order_id, order_chain_id, version,\n"
    "            instrument, side, order_type, status, final_status,\n"
    "            quantity, limit_price, average_price, filled_quantity,\n"
    "            tif, issue_time, transaction_time, raw_json\n"
    "        ) VALUES (\n"
    "            ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17\n"
    "        )";

namespace {

constexpr int kInsertParams = 17;
constexpr int kBusyTimeoutMs = 5000;

struct Connection {
  sqlite3* db = nullptr;
  ~Connection() {
    if (db) sqlite3_close_v2(db);
  }
};

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
  bool prepare(sqlite3* db, std::string_view sql) {
    sqlite3_finalize(stmt);
    stmt = nullptr;
    return sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                              nullptr) == SQLITE_OK &&
           stmt != nullptr;
  }
};

// Writes batches on one connection. A batch goes into one transaction for
// speed, but the rows that end up stored are exactly those of writing the
// orders one by one: the rows before a failing order stay, the failing one
// and all after it are not written.
class JournalWriter {
 public:
  explicit JournalWriter(sqlite3* db) : db_(db) {}

  void write(const OrderLogBatch& batch) {
    const std::size_t n = batch.orders.size();
    if (n == 0 || !prepare()) return;  // a statement that will not prepare abandons the batch
    if (n == 1 || !step_once(begin_.stmt)) {
      insert_rows(batch, n);
      return;
    }
    const std::size_t written = insert_rows(batch, n);
    if (!sqlite3_get_autocommit(db_)) {
      if (step_once(commit_.stmt)) return;
      if (!sqlite3_get_autocommit(db_)) step_once(rollback_.stmt);
    }
    // SQLite rolled the whole transaction back (a RAISE(ROLLBACK) trigger, a
    // full disk, a failed commit): write again, one by one, what the rows
    // before the failure would have left.
    insert_rows(batch, written);
  }

 private:
  bool prepare() {
    if (insert_.stmt) return true;
    if (!insert_.prepare(db_, kInsertOrderSql)) return false;
    if (sqlite3_bind_parameter_count(insert_.stmt) != kInsertParams) {
      // Kept prepared, like any cached statement; every row will fail.
      return true;
    }
    begin_.prepare(db_, "BEGIN IMMEDIATE");
    commit_.prepare(db_, "COMMIT");
    rollback_.prepare(db_, "ROLLBACK");
    return true;
  }

  // Writes the first `count` orders; returns how many were written before
  // the first failure.
  std::size_t insert_rows(const OrderLogBatch& batch, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (!insert(batch.account_id, batch.orders[i])) return i;
    }
    return count;
  }

  bool step_once(sqlite3_stmt* stmt) {
    if (!stmt) return false;
    const int rc = sqlite3_step(stmt);
    const int reset = sqlite3_reset(stmt);
    return rc == SQLITE_DONE && reset == SQLITE_OK;
  }

  bool bind_text(int index, const std::string& text) {
    return sqlite3_bind_text64(insert_.stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) ==
           SQLITE_OK;
  }
  bool bind(int index, const std::optional<std::string>& v) {
    return v ? bind_text(index, *v) : sqlite3_bind_null(insert_.stmt, index) == SQLITE_OK;
  }
  bool bind(int index, const std::optional<std::int64_t>& v) {
    return (v ? sqlite3_bind_int64(insert_.stmt, index, *v) : sqlite3_bind_null(insert_.stmt, index)) == SQLITE_OK;
  }
  bool bind(int index, const std::optional<bool>& v) {
    return (v ? sqlite3_bind_int(insert_.stmt, index, *v ? 1 : 0) : sqlite3_bind_null(insert_.stmt, index)) ==
           SQLITE_OK;
  }
  bool bind(int index, const std::optional<double>& v) {
    return (v ? sqlite3_bind_double(insert_.stmt, index, *v) : sqlite3_bind_null(insert_.stmt, index)) ==
           SQLITE_OK;
  }

  bool insert(const std::string& account_id, const Order& o) {
    if (sqlite3_bind_parameter_count(insert_.stmt) != kInsertParams) return false;
    json_.clear();
    append_order_json(o, json_);
    // Every value is a bound parameter: broker texts never become SQL.
    const bool bound = bind_text(1, account_id) && bind(2, o.orderId) && bind(3, o.orderChainId) &&
                       bind(4, o.version) && bind(5, o.instrument) && bind(6, o.side) && bind(7, o.type) &&
                       bind(8, o.status) && bind(9, o.finalStatus) && bind(10, o.quantity) &&
                       bind(11, o.limitPrice) && bind(12, o.averagePrice) && bind(13, o.filledQuantity) &&
                       bind(14, o.tif) && bind(15, o.issueTime) && bind(16, o.transactionTime) &&
                       bind_text(17, json_);
    const bool ok = bound && step_once(insert_.stmt);
    if (!bound) sqlite3_reset(insert_.stmt);
    // The bound texts belong to the batch, which is about to go.
    sqlite3_clear_bindings(insert_.stmt);
    return ok;
  }

  sqlite3* db_;
  Statement insert_, begin_, commit_, rollback_;
  std::string json_;  // reused for every row's JSON text
};

std::string errmsg(sqlite3* db, int rc) { return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc); }

// Runs a set-up statement. SQLite answers "database is locked" without
// calling the busy handler while another connection is switching the same
// new file to WAL, so a second journal thread opening the file at that
// moment would lose every row: such answers are retried for as long as the
// busy timeout would have waited.
Result<void> exec(sqlite3* db, std::string_view sql, std::string_view failure) {
  const std::string text_sql(sql);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    char* msg = nullptr;
    // Rows (the journal mode the pragma reports) are ignored.
    const int rc = sqlite3_exec(db, text_sql.c_str(), nullptr, nullptr, &msg);
    if (rc == SQLITE_OK) return {};
    std::string text = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    if ((rc & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) {
      return Error::Io(fmt::format("{}: {}", failure, text));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The journal holds account ids and every order: only the trader may read
// it. SQLite gives the -wal and -shm files the mode of the database file,
// so making a new one 0600 before SQLite opens it covers all three. A
// journal that others can read (left by an earlier version, restored from
// a copy) is narrowed to 0600 with the -wal and -shm beside it, and the
// folder holding them to 0700, every row kept; a symlink in the place of
// any of them is left as it is. A failure here is left for SQLite's open
// to report in its own words.
// An earlier journal thread may have the same files open and locked (a
// reconnect): none of this opens them, since closing any descriptor of a
// file would drop the locks SQLite holds on it there.
void create_private_journal(const std::filesystem::path& path) {
  const std::string file = path.string();
  (void)create_private_file(file);
  for (const char* suffix : {"", "-wal", "-shm"}) (void)narrow_private_file(file + suffix);
  if (path.has_parent_path()) (void)narrow_private_directory(path.parent_path());
}

}  // namespace

Result<void> run_order_logger(const std::filesystem::path& path, JournalReceiver rx) {
  if (const auto dir = path.parent_path(); !dir.empty()) {
    if (const std::error_code ec = create_private_directories(dir)) {
      return Error::Io(fmt::format("Failed to create DB directory: {}", ec.message()));
    }
  }

  const std::string file = path.string();
  if (file.find('\0') != std::string::npos || !is_valid_utf8(file)) {
    return Error::Io("Failed to open orders DB: the path is not valid text");
  }
  create_private_journal(path);
  Connection conn;
  // The connection is used by this thread only, so it needs no mutex.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(file.c_str(), &conn.db, flags, nullptr);
  if (rc != SQLITE_OK) return Error::Io(fmt::format("Failed to open orders DB: {}", errmsg(conn.db, rc)));
  sqlite3_extended_result_codes(conn.db, 1);
  // An older journal thread may still be writing the same file after a reconnect.
  rc = sqlite3_busy_timeout(conn.db, kBusyTimeoutMs);
  if (rc != SQLITE_OK) return Error::Io(fmt::format("Failed to open orders DB: {}", errmsg(conn.db, rc)));

  if (auto r = exec(conn.db, "PRAGMA journal_mode=WAL;", "Failed to set WAL mode"); !r) return r;
  if (auto r = exec(conn.db, kOrdersTableSql, "Failed to create orders table"); !r) return r;

  JournalWriter writer(conn.db);
  // First in, first out: everything queued before the stop marker (or
  // before the last sending end went) is written before the thread ends.
  while (std::optional<JournalMessage> message = rx.recv()) {
    if (!message->has_value()) break;  // the stop marker
    writer.write(**message);
  }
  return {};
}

}  // namespace qorvane
