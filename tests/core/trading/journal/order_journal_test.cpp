// The order journal on a real SQLite file: the stored rows, replaced
// versions, WAL mode, a batch failing half-way, set-up failures, files and
// folders only the trader can read, the locks of a journal already open
// kept when another starts, the thread and the wait for the last rows on
// quit, and that a batch takes only a list shared across threads.
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "trading/journal/order_journal.hpp"
#include "core/scratch_dir.hpp"
#include "core/trading/journal/journal_left_behind.hpp"
#include "support/eventually.hpp"
#include "support/posix_locks.hpp"

namespace qorvane {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::ScopedEnv;
using testing::ScopedUmask;
using testing::ScratchDir;
using Cell = std::optional<std::string>;
using Rows = std::vector<std::vector<Cell>>;

// The journal thread reads a list while this thread goes on, so a batch
// takes only the handle share_across_threads() makes: the list share()
// gives this thread's own readers, which edit() may change in place once
// they let go, does not make one.
// (Asked with braces: clang 14 makes no aggregate from parentheses.)
using SharedHere = decltype(std::declval<const OrderList&>().share());
template <typename Orders>
constexpr bool kMakesBatch = requires(std::string account, Orders orders) {
  OrderLogBatch{std::move(account), std::forward<Orders>(orders)};
};
static_assert(kMakesBatch<CrossThreadOrderList>);
static_assert(!kMakesBatch<SharedHere>);
static_assert(!kMakesBatch<const OrderList&>);
static_assert(!std::is_constructible_v<CrossThreadOrderList, SharedHere>);
static_assert(!std::is_convertible_v<SharedHere, CrossThreadOrderList>);
static_assert(!std::is_convertible_v<const OrderList&, CrossThreadOrderList>);
static_assert(!std::is_convertible_v<std::vector<Order>, CrossThreadOrderList>);

Order make_order(std::string id, std::int64_t version) {
  Order o;
  o.account = "ACC-OTHER";
  o.orderId = std::move(id);
  o.version = version;
  o.orderChainId = "chain-" + *o.orderId;
  o.instrument = "AAPL";
  o.side = "BUY";
  o.type = "LIMIT";
  o.status = "WORKING";
  o.finalStatus = false;
  o.quantity = 100.0;
  o.limitPrice = 187.25;
  o.averagePrice = 0.0;
  o.filledQuantity = 0.0;
  o.tif = "DAY";
  o.timeInForce = "GTC";  // the journal's tif column takes `tif`, not this
  o.issueTime = "2024-03-01T14:30:00Z";
  o.transactionTime = "2024-03-01T14:30:01Z";
  return o;
}

class Db {
 public:
  explicit Db(const fs::path& path) {
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Db() { sqlite3_close_v2(db_); }

  Rows query(const std::string& sql) {
    Rows rows;
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<Cell> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        auto* text = sqlite3_column_text(stmt, i);
        row.push_back(text ? Cell(reinterpret_cast<const char*>(text)) : std::nullopt);
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return rows;
  }
  void exec(const std::string& sql) {
    char* msg = nullptr;
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg), SQLITE_OK) << (msg ? msg : "");
    sqlite3_free(msg);
  }

 private:
  sqlite3* db_ = nullptr;
};

// Runs the journal on the calling side's queue and waits for it to end.
class Logger {
 public:
  explicit Logger(fs::path path) {
    auto [tx, rx] = make_queue<JournalMessage>();
    tx_.emplace(std::move(tx));
    thread_ = std::thread([this, path = std::move(path), rx = std::move(rx)]() mutable {
      result_.emplace(run_order_logger(path, std::move(rx)));
    });
  }
  ~Logger() {
    if (thread_.joinable()) (void)finish();
  }
  JournalSender& tx() { return *tx_; }
  // Stop marker, then the end of the thread.
  Result<void> finish() {
    if (tx_) stop_journal(std::move(*tx_));
    tx_.reset();
    thread_.join();
    return *result_;
  }

 private:
  std::optional<JournalSender> tx_;
  std::optional<Result<void>> result_;
  std::thread thread_;
};

std::vector<std::string> order_ids(Db& db) {
  std::vector<std::string> ids;
  for (auto& row : db.query("SELECT order_id FROM orders ORDER BY id")) ids.push_back(row[0].value_or("NULL"));
  return ids;
}

TEST(OrderJournal, StatementTexts) {
  EXPECT_EQ(kOrdersTableSql.size(), 819u);
  EXPECT_EQ(kInsertOrderSql.size(), 393u);
  EXPECT_TRUE(kOrdersTableSql.starts_with("CREATE TABLE IF NOT EXISTS orders (\n            id               INTEGER"));
  EXPECT_NE(kOrdersTableSql.find("\n            transaction_time TEXT,\n"), std::string_view::npos);
  EXPECT_TRUE(kOrdersTableSql.ends_with("            UNIQUE(order_id, version)\n        );"));
  EXPECT_TRUE(kInsertOrderSql.ends_with("?15, ?16, ?17\n        )"));
}

TEST(OrderJournal, RowHoldsEveryColumn) {
  ScratchDir dir;
  const fs::path path = dir / "orders.db";
  Order full = make_order("o1", 3);
  Order sparse;  // nothing but an id
  sparse.orderId = "o2";
  Order done = make_order("o3", 1);
  done.finalStatus = true;
  {
    Logger logger(path);
    record_orders(logger.tx(), "ACC-1", {full, sparse, done});
    ASSERT_TRUE(logger.finish().ok());
  }
  Db db(path);
  Rows rows = db.query(
      "SELECT account_id, order_id, order_chain_id, version, instrument, side, order_type, status, final_status, "
      "quantity, limit_price, average_price, filled_quantity, tif, issue_time, transaction_time, raw_json, "
      "typeof(version), typeof(final_status), typeof(quantity), logged_at IS NOT NULL FROM orders ORDER BY id");
  ASSERT_EQ(rows.size(), 3u);
  // The batch's account fills the column, whatever account the order names.
  EXPECT_EQ(rows[0], (std::vector<Cell>{"ACC-1", "o1", "chain-o1", "3", "AAPL", "BUY", "LIMIT", "WORKING", "0", "100.0",
                                        "187.25", "0.0", "0.0", "DAY", "2024-03-01T14:30:00Z", "2024-03-01T14:30:01Z",
                                        write_order_json(full), "integer", "integer", "real", "1"}));
  EXPECT_EQ(rows[1], (std::vector<Cell>{"ACC-1", "o2", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                        write_order_json(sparse), "null", "null", "null", "1"}));
  EXPECT_EQ(rows[2][8], "1");
}

TEST(OrderJournal, SameVersionReplacesRowOthersAdd) {
  ScratchDir dir;
  const fs::path path = dir / "orders.db";
  Order first = make_order("o1", 1);
  Order again = first;
  again.status = "FILLED";
  Order next_version = make_order("o1", 2);
  Order no_version = make_order("o9", 0);
  no_version.version.reset();
  Order no_id = make_order("", 4);
  no_id.orderId.reset();
  {
    Logger logger(path);
    record_orders(logger.tx(), "", {first, no_version, no_id});
    record_orders(logger.tx(), "", {again, next_version, no_version, no_id});
    ASSERT_TRUE(logger.finish().ok());
  }
  Db db(path);
  Rows rows = db.query("SELECT id, order_id, version, status, account_id, typeof(account_id) FROM orders ORDER BY id");
  ASSERT_EQ(rows.size(), 6u);
  // NULL never conflicts: the order without id and the one without version add rows each time.
  EXPECT_EQ(rows[0][1], "o9");
  EXPECT_EQ(rows[1][1], std::nullopt);
  // The repeated version holds the later values under a new id.
  EXPECT_EQ(rows[2][1], "o1");
  EXPECT_EQ(rows[2][2], "1");
  EXPECT_EQ(rows[2][3], "FILLED");
  EXPECT_GT(std::stoi(*rows[2][0]), 3);
  EXPECT_EQ(rows[3][2], "2");
  // An empty account id is stored as empty text, not NULL.
  EXPECT_EQ(rows[0][4], "");
  EXPECT_EQ(rows[0][5], "text");
}

TEST(OrderJournal, WalModeAndExistingTableKept) {
  ScratchDir dir;
  const fs::path path = dir / "orders.db";
  {
    Logger logger(path);
    record_orders(logger.tx(), "A", {make_order("o1", 1)});
    ASSERT_TRUE(logger.finish().ok());
  }
  {
    Logger logger(path);
    record_orders(logger.tx(), "A", {make_order("o2", 1)});
    ASSERT_TRUE(logger.finish().ok());
  }
  Db db(path);
  EXPECT_EQ(db.query("PRAGMA journal_mode")[0][0], "wal");
  // SQLite keeps the creation text in the schema, less "IF NOT EXISTS" and the semicolon.
  std::string kept(kOrdersTableSql);
  kept.replace(0, std::string_view("CREATE TABLE IF NOT EXISTS").size(), "CREATE TABLE");
  kept.pop_back();
  EXPECT_EQ(db.query("SELECT sql FROM sqlite_master WHERE name = 'orders'")[0][0], kept);
  EXPECT_EQ(order_ids(db), (std::vector<std::string>{"o1", "o2"}));
}

TEST(OrderJournal, EmptyListSendsNothing) {
  auto [tx, rx] = make_queue<JournalMessage>();
  record_orders(tx, "A", {});
  JournalMessage out;
  EXPECT_EQ(rx.try_recv(out), RecvStatus::Empty);
  record_orders(tx, "A", {make_order("o1", 1)});
  ASSERT_EQ(rx.try_recv(out), RecvStatus::Value);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->account_id, "A");
  ASSERT_EQ(out->orders.size(), 1u);
  EXPECT_EQ(out->orders[0].orderId, "o1");
}

// A trigger refuses the third order of five. Whatever SQLite does with the
// statement or the surrounding transaction, the two rows before it stay,
// the rest of the batch is not written, and the next batch is written.
TEST(OrderJournal, BatchFailingHalfWayKeepsEarlierRows) {
  for (const char* raise : {"ABORT", "ROLLBACK", "FAIL"}) {
    SCOPED_TRACE(raise);
    ScratchDir dir;
    const fs::path path = dir / "orders.db";
    {
      Db db(path);
      db.exec(std::string(kOrdersTableSql));
      db.exec(std::string("CREATE TRIGGER refuse BEFORE INSERT ON orders WHEN NEW.order_id = 'o3' BEGIN "
                          "SELECT RAISE(") +
              raise + ", 'refused'); END;");
    }
    {
      Logger logger(path);
      std::vector<Order> batch;
      for (int i = 1; i <= 5; ++i) batch.push_back(make_order("o" + std::to_string(i), 1));
      record_orders(logger.tx(), "A", batch);
      record_orders(logger.tx(), "A", {make_order("o6", 1), make_order("o7", 1)});
      ASSERT_TRUE(logger.finish().ok());
    }
    Db db(path);
    EXPECT_EQ(order_ids(db), (std::vector<std::string>{"o1", "o2", "o6", "o7"}));
  }
}

TEST(OrderJournal, SetUpFailures) {
  ScratchDir dir;
  testing::write_file(dir / "plain-file", "x");
  testing::write_file(dir / "not-a-db", std::string(4096, 'z'));
  {
    Db db(dir / "index.db");
    db.exec("CREATE TABLE t(x); CREATE INDEX orders ON t(x);");
  }
  struct Case {
    fs::path path;
    std::string prefix;
  };
  const Case cases[] = {
      {dir.path() / "plain-file" / "sub" / "orders.db", "Failed to create DB directory: "},
      {fs::path(std::string("orders\0.db", 10)), "Failed to open orders DB: "},
      {dir.path() / ("bad\xff.db"), "Failed to open orders DB: "},
      {dir.path() / "not-a-db", "Failed to set WAL mode: "},
      {dir.path() / "index.db", "Failed to create orders table: "},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.prefix);
    auto [tx, rx] = make_queue<JournalMessage>();
    auto r = run_order_logger(tc.path, std::move(rx));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message().rfind(tc.prefix, 0), 0u) << r.error().message();
    EXPECT_GT(r.error().message().size(), tc.prefix.size());
    // The receiving end is gone: later batches are dropped without a word.
    EXPECT_FALSE(
        tx.send(JournalMessage(OrderLogBatch{"A", OrderList{make_order("o1", 1)}.share_across_threads()})));
  }
}

TEST(OrderJournal, PathUnderHomeOrCurrentDirectory) {
  ScopedEnv env;
  env.set("HOME", "/home/trader");
  EXPECT_EQ(journal_path(), fs::path("/home/trader/.local/share/qorvane/orders.db"));
  env.unset("HOME");
  EXPECT_EQ(journal_path(), fs::path("./.local/share/qorvane/orders.db"));
  env.set("HOME", "/home/\xff");
  EXPECT_EQ(journal_path(), fs::path("./.local/share/qorvane/orders.db"));
}

TEST(OrderJournal, MissingDirectoriesAreCreated) {
  ScratchDir dir;
  ScopedEnv env;
  env.set("HOME", dir.path().string());
  {
    Logger logger(journal_path());
    record_orders(logger.tx(), "A", {make_order("o1", 1)});
    ASSERT_TRUE(logger.finish().ok());
  }
  EXPECT_TRUE(fs::exists(dir.path() / ".local" / "share" / "qorvane" / "orders.db"));
}

// The journal names accounts and every order. Under the common umask 022
// the folders it makes are 0700 (the home it finds keeps its mode), and
// orders.db with the -wal and -shm files SQLite makes beside it 0600.
TEST(OrderJournal, OwnerOnlyUnderAnOpenUmask) {
  ScopedUmask umask(022);
  ScratchDir dir;
  const fs::path home = dir / "home";
  fs::create_directory(home);
  ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
  const fs::path path = home / ".local" / "share" / "qorvane" / "orders.db";
  const fs::path wal = path.string() + "-wal";
  const fs::path shm = path.string() + "-shm";
  Logger logger(path);
  record_orders(logger.tx(), "ACC-1", {make_order("o1", 1)});
  // Both exist while the journal's connection is open (the last connection
  // to close removes them); only the journal has opened the file so far.
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(wal) && fs::exists(shm); }, std::chrono::seconds(10)));
  EXPECT_EQ(mode_of(path), 0600);
  EXPECT_EQ(mode_of(wal), 0600);
  EXPECT_EQ(mode_of(shm), 0600);
  ASSERT_TRUE(logger.finish().ok());
  EXPECT_EQ(mode_of(home), 0755);
  for (const fs::path& folder : {home / ".local", home / ".local" / "share", path.parent_path()}) {
    EXPECT_EQ(mode_of(folder), 0700) << folder;
  }
  Db db(path);
  EXPECT_EQ(order_ids(db), std::vector<std::string>{"o1"});
}

std::size_t row_count(const fs::path& path) {
  Db db(path);
  return std::stoul(*db.query("SELECT count(*) FROM orders")[0][0]);
}

// Others could read the journal, its -wal and -shm and their folder. Once
// the journal opens them only the trader can, while it waits for orders and
// after it ends, and every row is still there beside the new ones. The
// folders above keep their modes.
TEST(OrderJournal, AJournalOthersCanReadIsNarrowedWithEveryRowKept) {
  ScopedUmask umask(022);
  ScratchDir dir;
  const fs::path home = dir / "home";
  const fs::path share = home / ".local" / "share";
  const fs::path folder = share / "qorvane";
  fs::create_directories(folder);
  for (const fs::path& f : {home, home / ".local", share, folder}) ASSERT_EQ(::chmod(f.c_str(), 0755), 0);
  const fs::path path = folder / "orders.db";
  const fs::path wal = path.string() + "-wal";
  const fs::path shm = path.string() + "-shm";
  ASSERT_TRUE(testing::leave_journal_others_can_read(dir.path(), path));
  const auto owner_only = [&](bool open) {
    EXPECT_EQ(mode_of(path), 0600);
    // SQLite's last connection to close removes the -wal and the -shm.
    for (const fs::path& f : {wal, shm}) EXPECT_EQ(mode_of(f), open ? 0600 : -1) << f;
    EXPECT_EQ(mode_of(folder), 0700);
    for (const fs::path& f : {home, home / ".local", share}) EXPECT_EQ(mode_of(f), 0755) << f;
  };
  {
    Logger logger(path);
    // The folder is narrowed last. Only then does this test open the file,
    // so that the journal is the one that finds the -wal and -shm left.
    ASSERT_TRUE(testing::eventually([&] { return mode_of(folder) == 0700; }, std::chrono::seconds(10)));
    record_orders(logger.tx(), "B", {make_order("n1", 1)});
    ASSERT_TRUE(testing::eventually([&] { return row_count(path) == 4; }, std::chrono::seconds(10)));
    {
      SCOPED_TRACE("while the journal waits for orders");
      Db reader(path);  // keeps the -wal and -shm while the modes are read
      owner_only(true);
    }
    record_orders(logger.tx(), "B", {make_order("n2", 1)});
    ASSERT_TRUE(logger.finish().ok());
  }
  SCOPED_TRACE("after the journal ended");
  owner_only(false);
  Db db(path);
  EXPECT_EQ(order_ids(db), (std::vector<std::string>{"e1", "e2", "e3", "n1", "n2"}));
}

// A symlink in the place of orders.db or of its folder is not followed:
// what it points at keeps its mode, and the journal writes there as
// before. In a linked folder orders.db itself is no symlink and is
// narrowed; the folder a linked orders.db is in is the terminal's own.
TEST(OrderJournal, WhatASymlinkPointsAtKeepsItsMode) {
  struct Case {
    const char* name;
    bool folder_linked;  // else orders.db is
    int target_file_mode;
  };
  const Case cases[] = {
      {"orders.db linked", false, 0644},
      {"folder linked", true, 0600},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    ScopedUmask umask(022);
    ScratchDir dir;
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
    const fs::path target = elsewhere / "orders.db";
    {
      Db db(target);
      db.exec(std::string(kOrdersTableSql));
      db.exec("INSERT INTO orders (account_id, order_id, version) VALUES ('A', 'e1', 1);");
    }
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    const fs::path share = dir / "home" / ".local" / "share";
    fs::create_directories(share);
    const fs::path folder = share / "qorvane";
    if (tc.folder_linked) {
      fs::create_directory_symlink(elsewhere, folder);
    } else {
      fs::create_directory(folder);
      ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
      fs::create_symlink(target, folder / "orders.db");
    }
    {
      Logger logger(folder / "orders.db");
      record_orders(logger.tx(), "B", {make_order("n1", 1)});
      ASSERT_TRUE(testing::eventually([&] { return row_count(target) == 2; }, std::chrono::seconds(10)));
      EXPECT_EQ(mode_of(target), tc.target_file_mode);
      EXPECT_EQ(mode_of(elsewhere), 0755);
      ASSERT_TRUE(logger.finish().ok());
    }
    EXPECT_EQ(mode_of(target), tc.target_file_mode);
    EXPECT_EQ(mode_of(elsewhere), 0755);
    EXPECT_TRUE(fs::is_symlink(tc.folder_linked ? folder : folder / "orders.db"));
    if (!tc.folder_linked) {
      EXPECT_EQ(mode_of(folder), 0700);
    }
    Db db(target);
    EXPECT_EQ(order_ids(db), (std::vector<std::string>{"e1", "n1"}));
  }
}

bool thread_named(const std::string& name) {
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

TEST(OrderLoggerThread, NamedAndFlushedOnStop) {
  ScratchDir dir;
  const fs::path path = dir / "orders.db";
  auto logger = start_order_logger(path);
  ASSERT_TRUE(logger.ok()) << logger.error().message();
  EXPECT_TRUE(thread_named("order-logger"));
  EXPECT_FALSE(logger->flush.wait_for(std::chrono::milliseconds(20)));  // still waiting for batches
  for (int b = 0; b < 50; ++b) {
    std::vector<Order> batch;
    for (int i = 0; i < 20; ++i) batch.push_back(make_order("b" + std::to_string(b) + "-" + std::to_string(i), 1));
    record_orders(logger->sender, "A", batch);
  }
  JournalFlush flush = logger->flush;
  stop_journal(std::move(logger->sender));
  // Quitting waits for every batch queued before the stop marker.
  ASSERT_TRUE(flush.wait_for(std::chrono::seconds(10)));
  EXPECT_TRUE(flush.finished());
  Db db(path);
  EXPECT_EQ(db.query("SELECT count(*) FROM orders")[0][0], "1000");
}

TEST(OrderLoggerThread, EndsWhenLastSenderGoesAndAfterSetUpFailure) {
  ScratchDir dir;
  {
    auto logger = start_order_logger(dir / "orders.db");
    ASSERT_TRUE(logger.ok());
    JournalFlush flush = logger->flush;
    record_orders(logger->sender, "A", {make_order("o1", 1)});
    { JournalSender dropped = std::move(logger->sender); }
    ASSERT_TRUE(flush.wait_for(std::chrono::seconds(10)));
    Db db(dir / "orders.db");
    EXPECT_EQ(order_ids(db), std::vector<std::string>{"o1"});
  }
  testing::write_file(dir / "blocker", "");
  auto failed = start_order_logger(dir.path() / "blocker" / "orders.db");
  ASSERT_TRUE(failed.ok());
  ASSERT_TRUE(failed->flush.wait_for(std::chrono::seconds(10)));
  EXPECT_FALSE(failed->sender.receiver_alive());
  record_orders(failed->sender, "A", {make_order("o1", 1)});  // dropped silently
}

// The journal thread lets a batch go without a word to the terminal's
// thread, which cannot tell when it is done reading: a list that went to it
// is copied on its next edit even then, never changed in place under the
// journal's last reads. A build with -DQORVANE_TSAN=ON reports an edit in
// place as a data race here (core_tests --gtest_filter='OrderLoggerThread.*').
TEST(OrderLoggerThread, AListTheThreadLetGoIsStillCopiedOnItsNextEdit) {
  ScratchDir dir;
  auto logger = start_order_logger(dir / "orders.db");
  ASSERT_TRUE(logger.ok()) << logger.error().message();
  OrderList list{make_order("o1", 1), make_order("o2", 1)};
  const Order* sent = &list[0];
  record_orders(logger->sender, "A", list);
  const std::weak_ptr<const std::vector<Order>> watched = list.share();
  // Once the batch is written and gone, only the list holds its orders.
  ASSERT_TRUE(testing::eventually([&] { return watched.use_count() == 1; }, std::chrono::seconds(10)));
  list.edit()[0].status = "CANCELLED";
  EXPECT_NE(&list[0], sent);
  JournalFlush flush = logger->flush;
  stop_journal(std::move(logger->sender));
  ASSERT_TRUE(flush.wait_for(std::chrono::seconds(10)));
  Db db(dir / "orders.db");
  EXPECT_EQ(order_ids(db), (std::vector<std::string>{"o1", "o2"}));
}

// Journal threads that open one new file at the same moment (a reconnect
// while the old thread is still starting) all write every row: SQLite may
// refuse the switch to WAL at once instead of waiting for the other thread.
TEST(OrderLoggerThread, ThreadsOpeningOneNewFileTogetherAllWrite) {
  constexpr int kRounds = 10;
  constexpr int kThreads = 6;
  for (int round = 0; round < kRounds; ++round) {
    ScratchDir dir;
    const fs::path path = dir / "orders.db";
    std::vector<OrderLogger> loggers;
    for (int t = 0; t < kThreads; ++t) {
      auto logger = start_order_logger(path);
      ASSERT_TRUE(logger.ok());
      loggers.push_back(std::move(*logger));
    }
    for (int t = 0; t < kThreads; ++t) {
      record_orders(loggers[t].sender, "T" + std::to_string(t), {make_order("o" + std::to_string(t), 1)});
      JournalFlush flush = loggers[t].flush;
      stop_journal(std::move(loggers[t].sender));
      ASSERT_TRUE(flush.wait_for(std::chrono::seconds(20)));
    }
    Db db(path);
    EXPECT_EQ(db.query("SELECT count(*) FROM orders")[0][0], std::to_string(kThreads)) << "round " << round;
  }
}

// Runs `sql` in another process, the sqlite3 program, as a second terminal
// or the trader's own sqlite3 would; true when it exits 0.
bool sql_from_another_process(const fs::path& db, const std::string& sql) {
  std::vector<std::string> args = {"sqlite3", "-bail", "-cmd", ".timeout 5000", db.string(), sql};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "sqlite3", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A reconnect starts a second journal on the file while the first still
// has it open. Closing any descriptor of a file drops every POSIX lock the
// process holds on it, so the second one's start must not open and close
// the file or its -shm beside SQLite: the first journal's locks would go
// while SQLite believes it holds them, and another process, seeing no
// reader, would checkpoint and reset the -wal under it, losing rows.
TEST(OrderLoggerThread, ASecondJournalKeepsTheLocksOfTheFirst) {
  ScopedUmask umask(022);
  ScratchDir dir;
  const fs::path path = dir / "orders.db";
  const fs::path shm = path.string() + "-shm";
  const auto held = [&] {
    std::vector<std::string> locks;
    for (const fs::path& f : {path, shm}) {
      for (std::string& lock : testing::posix_locks_on(::getpid(), f)) {
        locks.push_back(f.filename().string() + " " + lock);
      }
    }
    return locks;
  };
  const auto rows_reach = [&](std::size_t rows) {
    return testing::eventually([&] { return testing::journal_order_ids(path).size() == rows; },
                               std::chrono::seconds(10));
  };
  Logger first(path);
  record_orders(first.tx(), "A", {make_order("a1", 1)});
  ASSERT_TRUE(rows_reach(1));
  const std::vector<std::string> before = held();
  ASSERT_FALSE(before.empty()) << "the open journal holds no lock to lose";

  Logger second(path);
  record_orders(second.tx(), "B", {make_order("b1", 1)});
  ASSERT_TRUE(rows_reach(2));
  EXPECT_THAT(held(), ::testing::IsSupersetOf(before));

  const auto other_writes = [&](const std::string& id) {
    return sql_from_another_process(
        path, "INSERT INTO orders (account_id, order_id, version) VALUES ('X', '" + id + "', 1);");
  };
  ASSERT_TRUE(other_writes("E"));
  record_orders(first.tx(), "A", {make_order("a2", 1)});
  EXPECT_TRUE(rows_reach(4));
  ASSERT_TRUE(other_writes("F"));
  record_orders(second.tx(), "B", {make_order("b2", 1)});
  EXPECT_TRUE(rows_reach(6));
  ASSERT_TRUE(first.finish().ok());
  ASSERT_TRUE(second.finish().ok());

  EXPECT_EQ(testing::journal_order_ids(path), (std::vector<std::string>{"a1", "b1", "E", "a2", "F", "b2"}));
  EXPECT_EQ(testing::journal_text(path, "PRAGMA integrity_check"), (std::vector<std::vector<std::string>>{{"ok"}}));
}

TEST(OrderLoggerThread, TwoConnectsWriteTheSameFile) {
  ScratchDir dir;
  const fs::path path = dir / "orders.db";
  auto first = start_order_logger(path);
  auto second = start_order_logger(path);
  ASSERT_TRUE(first.ok() && second.ok());
  for (int i = 0; i < 20; ++i) {
    record_orders(first->sender, "A", {make_order("a" + std::to_string(i), 1), make_order("c", i)});
    record_orders(second->sender, "B", {make_order("b" + std::to_string(i), 1), make_order("d", i)});
  }
  JournalFlush f1 = first->flush, f2 = second->flush;
  stop_journal(std::move(first->sender));
  stop_journal(std::move(second->sender));
  ASSERT_TRUE(f1.wait_for(std::chrono::seconds(20)));
  ASSERT_TRUE(f2.wait_for(std::chrono::seconds(20)));
  Db db(path);
  EXPECT_EQ(db.query("SELECT count(*) FROM orders WHERE account_id = 'A'")[0][0], "40");
  EXPECT_EQ(db.query("SELECT count(*) FROM orders WHERE account_id = 'B'")[0][0], "40");
}

}  // namespace
}  // namespace qorvane
