#include "trading/journal/order_journal.hpp"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "base/worker_thread.hpp"

namespace qorvane {
namespace fs = std::filesystem;

std::filesystem::path journal_path() {
  const char* home = std::getenv("HOME");
  fs::path base = home && is_valid_utf8(home) ? fs::path(home) : fs::path(".");
  return base / ".local" / "share" / "qorvane" / "orders.db";
}

void record_orders(JournalSender& tx, std::string_view account_id, const OrderList& orders) {
  if (orders.empty()) return;
  // The UI never waits: the queue is unbounded, and the batch keeps the list
  // the state and the orders table share instead of a copy of it, which for
  // a hundred thousand orders would cost the terminal's thread most of a
  // second.
  (void)tx.send(JournalMessage(OrderLogBatch{std::string(account_id), orders.share_across_threads()}));
}

void stop_journal(JournalSender tx) { (void)tx.send(std::nullopt); }

struct JournalFlush::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool finished = false;
};

JournalFlush::JournalFlush() : state_(std::make_shared<State>()) {}

bool JournalFlush::wait_for(std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->cv.wait_for(lock, bound, [&] { return state_->finished; });
}

bool JournalFlush::finished() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->finished;
}

void JournalFlush::mark_finished() const {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->finished = true;
  }
  state_->cv.notify_all();
}

void order_logger_thread_main(std::filesystem::path path, JournalReceiver rx, std::optional<JournalFlush> flush) {
  // Whatever ends the thread, a quit waiting for it learns at once.
  struct Finished {
    std::optional<JournalFlush>& flush;
    ~Finished() {
      if (flush) flush->mark_finished();
    }
  } finished{flush};
  // Journal failures never reach the trader; they only keep rows out.
  (void)run_order_logger(path, std::move(rx));
}

Result<OrderLogger> start_order_logger(std::filesystem::path path) {
  auto [tx, rx] = make_queue<JournalMessage>();
  JournalFlush flush;
  try {
    // A failure escaping the journal ends only its thread: the trader keeps
    // the screen, and rows are no longer written until the next connect.
    start_worker_thread("order-logger", [path = std::move(path), rx = std::move(rx), flush]() mutable {
      order_logger_thread_main(std::move(path), std::move(rx), flush);
    }).detach();
  } catch (const std::system_error& e) {
    return Error::Io(fmt::format("Failed to spawn order-logger thread: {}", e.what()));
  }
  return OrderLogger{std::move(tx), std::move(flush)};
}

}  // namespace qorvane
