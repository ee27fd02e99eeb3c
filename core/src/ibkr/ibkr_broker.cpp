/*
 * Puts an Interactive Brokers account behind the terminal's broker calls. IbkrBroker keeps the TWS
 * client in a shared pointer guarded by client_mutex_ and the account code under a reader-writer
 * lock. Callers borrow the client through ibkr_client, and disconnect raises the shared shutdown
 * flag and lets the client go. Order, quote, depth, refresh and account-switch calls return a
 * Config error naming the operation, while the short locate calls return an Http error.
 */
#include "ibkr/ibkr_broker.hpp"

#include <fmt/format.h>

#include "debug.hpp"

namespace qorvane {
namespace {

// The operations still to come on Interactive Brokers fail plainly
// instead of pretending to work.
Error not_yet(std::string_view what) {
  return Error::Config(fmt::format("{} is not available for Interactive Brokers in this build", what));
}

}  // namespace

// Builds the account from its code alone, with USD as currency. A code starting with "DU" counts
// as paper money: "DU123456" is paper and "U123456" is not. A code shorter than two characters
// compares as itself and is never paper.
Account ibkr_account(std::string_view code) {
  Account a;
  a.id = std::string(code);
  a.account_code = std::string(code);
  a.currency = "USD";
  a.paper_money = code.substr(0, 2) == "DU";
  return a;
}

IbkrBroker::IbkrBroker(std::shared_ptr<tws::TwsClient> client, std::string account)
    : client_(std::move(client)), account_(std::move(account)) {}

// Hands out a copy of the pointer taken under the lock, so a caller keeps the client alive while
// it uses it even if disconnect clears the member meanwhile. Once disconnect has run, the call
// fails.
Result<std::shared_ptr<tws::TwsClient>> IbkrBroker::ibkr_client() const {
  std::lock_guard<std::mutex> lock(client_mutex_);
  if (!client_) return Error::Config("IBKR client disconnected");
  return client_;
}

std::string IbkrBroker::current_account() const {
  std::shared_lock<std::shared_mutex> lock(account_mutex_);
  return account_;
}

Result<std::string> IbkrBroker::place_order(std::string_view, std::string_view, std::string_view, double,
                                            std::optional<double>, std::optional<double>, std::string_view,
                                            std::optional<std::string_view>, std::optional<std::string_view>) {
  return not_yet("Order placement");
}

Result<std::string> IbkrBroker::cancel_order(std::string_view, std::string_view) { return not_yet("Cancelling"); }

Result<std::string> IbkrBroker::close_position(std::string_view, std::string_view) {
  return not_yet("Closing a position");
}

Result<std::vector<SymbolMatch>> IbkrBroker::search_symbols(std::string_view) { return not_yet("Symbol search"); }

Result<Instrument> IbkrBroker::instrument_info(std::string_view) { return not_yet("Instrument information"); }

Result<void> IbkrBroker::switch_account(std::string_view) { return not_yet("Switching accounts"); }

Result<void> IbkrBroker::subscribe_quotes(const std::vector<std::string>&) { return not_yet("Quotes"); }

Result<void> IbkrBroker::subscribe_depth(const std::vector<std::string>&, const std::vector<std::string>&) {
  return not_yet("Market depth");
}

Result<void> IbkrBroker::subscribe_time_and_sales(const std::vector<std::string>&, const std::vector<std::string>&) {
  return not_yet("Time and sales");
}

Result<std::vector<Position>> IbkrBroker::fetch_positions() { return not_yet("Refreshing positions"); }

Result<std::vector<Order>> IbkrBroker::fetch_orders() { return not_yet("Refreshing orders"); }

Result<void> IbkrBroker::request_order_history(std::int64_t, std::int64_t) { return not_yet("Order history"); }

Result<void> IbkrBroker::short_locate_issue(std::string_view, std::int64_t) {
  return Error::Http("Short locate not supported");
}

Result<void> IbkrBroker::short_locate_accept(std::string_view) { return Error::Http("Short locate not supported"); }

Result<void> IbkrBroker::short_locate_decline(std::string_view) { return Error::Http("Short locate not supported"); }

void IbkrBroker::disconnect() {
  write_stderr_line("[ibkr] disconnect: setting shutdown flag");
  // The flag is raised before the client is released, so threads that poll it stop looping on a
  // client that is going away.
  shutdown_->store(true);
  std::shared_ptr<tws::TwsClient> dropped;
  {
    std::lock_guard<std::mutex> lock(client_mutex_);
    dropped = std::move(client_);
    client_.reset();
  }
  // Dropped outside the lock: closing joins the client's reader thread.
  if (dropped) {
    dropped.reset();
    write_stderr_line("[ibkr] disconnect: client dropped, subscriptions will unblock");
  } else {
    write_stderr_line("[ibkr] disconnect: client already gone");
  }
}

}  // namespace qorvane
