// The order journal as the terminal sees it: batches of broker-reported
// orders go over a queue to the "order-logger" thread, which writes them to
// the SQLite file orders.db. The UI thread never touches the database.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "trading/records/order.hpp"
#include "trading/records/order_list.hpp"
#include "base/queue.hpp"

namespace qorvane {

// One unit of work for the journal thread. `account_id` fills the
// account_id column of every row, whatever account the orders name. The
// orders are the list the terminal received, shared and never changed
// again: only a list shared across threads makes a batch.
struct OrderLogBatch {
  std::string account_id;
  CrossThreadOrderList orders;
};

// A batch, or (absent) the stop marker.
using JournalMessage = std::optional<OrderLogBatch>;
using JournalSender = Sender<JournalMessage>;
using JournalReceiver = Receiver<JournalMessage>;

// $HOME/.local/share/qorvane/orders.db; "." stands in for a HOME that is
// unset or not valid text.
std::filesystem::path journal_path();

// Sends a batch sharing the list (no order is copied); an empty list sends
// nothing. A send to a journal thread that has ended is dropped silently.
void record_orders(JournalSender& tx, std::string_view account_id, const OrderList& orders);

// Sends the stop marker and drops the sending end. The thread writes what
// was queued before the marker, then closes the database and ends.
void stop_journal(JournalSender tx);

// Tells when a journal thread has ended: after the stop marker (or the last
// sending end) every batch queued before it has been written, and after a
// set-up failure nothing more will be. The terminal waits on it, with a
// bound, when quitting so that no journal rows are lost.
class JournalFlush {
 public:
  JournalFlush();

  // True once the thread has ended; false when `bound` passed first.
  bool wait_for(std::chrono::milliseconds bound) const;
  bool finished() const;
  // Called by the thread as its very last step.
  void mark_finished() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// What a started journal thread gives its owner.
struct OrderLogger {
  JournalSender sender;
  JournalFlush flush;
};

// Makes a new journal queue and starts the detached "order-logger" thread
// on it. Error::Io "Failed to spawn order-logger thread: {}" when the thread
// cannot be started; the new queue is then dropped.
Result<OrderLogger> start_order_logger(std::filesystem::path path);

// The thread body: runs run_order_logger, discards its result, then marks
// `flush` finished (when given).
void order_logger_thread_main(std::filesystem::path path, JournalReceiver rx,
                              std::optional<JournalFlush> flush = std::nullopt);

// Opens the journal and writes every batch until the stop marker or until
// the queue closes. Error::Io with the set-up failure text: "Failed to create
// DB directory: {}", "Failed to open orders DB: {}", "Failed to set WAL
// mode: {}", "Failed to create orders table: {}". Failures inside a batch
// abandon the rest of that batch only and are not reported.
Result<void> run_order_logger(const std::filesystem::path& path, JournalReceiver rx);

// The journal's fixed statement texts (the creation text is what SQLite
// keeps in the schema).
extern const std::string_view kOrdersTableSql;
extern const std::string_view kInsertOrderSql;

}  // namespace qorvane
