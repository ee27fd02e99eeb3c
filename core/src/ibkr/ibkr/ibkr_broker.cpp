#include "ibkr/ibkr_broker.hpp"

#include <fmt/format.h>

#include "base/debug.hpp"
#include "ibkr/ibkr_lookups.hpp"
#include "ibkr/ibkr_order_key.hpp"
#include "ibkr/ibkr_order_placement.hpp"
#include "ibkr/ibkr_orders.hpp"
#include "ibkr/ibkr_positions.hpp"

namespace qorvane {

Account ibkr_account(std::string_view code) {
  Account a;
  a.id = std::string(code);
  a.account_code = std::string(code);
  a.currency = "USD";
  a.paper_money = code.substr(0, 2) == "DU";
  return a;
}

IbkrBroker::IbkrBroker(std::shared_ptr<tws::TwsClient> client, std::string account, IbkrTiming timing)
    : own_client_id_(client ? client->client_id() : 0),
      client_(std::move(client)),
      account_(std::move(account)),
      timing_(timing) {}

Result<std::shared_ptr<tws::TwsClient>> IbkrBroker::ibkr_client() const {
  std::lock_guard<std::mutex> lock(client_mutex_);
  if (!client_) return Error::Config("IBKR client disconnected");
  return client_;
}

std::string IbkrBroker::current_account() const {
  std::shared_lock<std::shared_mutex> lock(account_mutex_);
  return account_;
}

IbkrBroker::AccountView IbkrBroker::account_view() const {
  std::shared_lock<std::shared_mutex> lock(account_mutex_);
  return AccountView{account_, switches_};
}

// The order is checked before the connection, so a missing limit price or
// an order type TWS is not sent is reported even when disconnected.
Result<std::string> IbkrBroker::place_order(std::string_view symbol, std::string_view side,
                                            std::string_view order_type, double quantity,
                                            std::optional<double> limit_price, std::optional<double>,
                                            std::string_view time_in_force, std::optional<std::string_view>,
                                            std::optional<std::string_view>) {
  auto order = ibkr_new_order(side, order_type, quantity, limit_price, time_in_force, current_account());
  if (!order) return std::move(order).error();
  auto client = ibkr_client();
  if (!client) return std::move(client).error();
  return submit_ibkr_order(**client, symbol, *order);
}

namespace {

// Whether the API client `client_id` placed the order (one entered in TWS
// has no client of its own).
bool placed_by(const IbkrOrderKey& order, std::int32_t client_id) {
  return !order.entered_in_tws() && order.client_id == client_id;
}

// TWS lets an API client cancel only the orders it placed itself: a cancel
// of another's order id would reach this client's order of that id, if any.
Error not_this_connections(const IbkrOrderKey& order, std::int32_t own_client_id) {
  if (order.entered_in_tws())
    return Error::Config(
        fmt::format("Order perm:{} was entered in TWS, not through this connection: cancel it in TWS",
                    order.perm_id));
  return Error::Config(
      fmt::format("Order {} was placed by API client {}, not this connection (client_id={}): cancel it there or in TWS",
                  order.order_id, order.client_id, own_client_id));
}

}  // namespace

Result<std::string> IbkrBroker::cancel_order(std::string_view, std::string_view order_id) {
  std::optional<std::int32_t> id;
  if (auto order = parse_ibkr_order_chain_id(order_id)) {
    if (!placed_by(*order, own_client_id_)) return not_this_connections(*order, own_client_id_);
    id = order->order_id;
  } else {
    id = parse_ibkr_order_id(order_id);
  }
  if (!id) return Error::Config(fmt::format("Invalid order ID: {}", order_id));
  auto client = ibkr_client();
  if (!client) return std::move(client).error();
  return cancel_ibkr_order(**client, *id, timing_.cancel);
}

std::string IbkrBroker::shown_order_id(std::string_view cancel_id) const {
  const auto order = parse_ibkr_order_chain_id(cancel_id);
  if (!order || !placed_by(*order, own_client_id_)) return std::string(cancel_id);
  return std::to_string(order->order_id);
}

Result<std::string> IbkrBroker::close_position(std::string_view, std::string_view symbol) {
  return Error::Config(fmt::format("Use close_symbol_position for {} instead", symbol));
}

Result<std::vector<SymbolMatch>> IbkrBroker::search_symbols(std::string_view text) {
  auto client = ibkr_client();
  if (!client) return std::move(client).error();
  return ibkr_search_symbols(**client, text, timing_.search);
}

Result<Instrument> IbkrBroker::instrument_info(std::string_view symbol) {
  auto client = ibkr_client();
  if (!client) return std::move(client).error();
  return ibkr_instrument_info(**client, symbol, timing_.contract_details);
}

Result<void> IbkrBroker::switch_account(std::string_view account_id) {
  std::unique_lock<std::shared_mutex> lock(account_mutex_);
  account_ = std::string(account_id);
  ++switches_;
  return {};
}

// TWS quotes, depth, time and sales and order history never reach the
// screen on this broker: the terminal shows positions and orders only.
Result<void> IbkrBroker::subscribe_quotes(const std::vector<std::string>&) { return {}; }

Result<void> IbkrBroker::subscribe_depth(const std::vector<std::string>&, const std::vector<std::string>&) {
  return {};
}

Result<void> IbkrBroker::subscribe_time_and_sales(const std::vector<std::string>&, const std::vector<std::string>&) {
  return {};
}

// A fetch that failed is an error, never an empty account: the refresh
// then keeps the tables it has instead of wiping them.
Result<std::vector<Position>> IbkrBroker::fetch_positions() {
  auto client = ibkr_client();
  if (!client) return std::move(client).error();
  return fetch_ibkr_positions(**client, current_account(), timing_);
}

Result<std::vector<Order>> IbkrBroker::fetch_orders() {
  auto client = ibkr_client();
  if (!client) return std::move(client).error();
  auto fetched = fetch_ibkr_open_order_records(**client, timing_);
  if (!fetched) return std::move(fetched).error();
  // Known before the refresh shows them, so a status the order-update
  // thread reads from now on finds its row's order.
  fetched_orders_.remember(*fetched);
  return ibkr_orders(*fetched);
}

Result<void> IbkrBroker::request_order_history(std::int64_t, std::int64_t) { return {}; }

namespace {

// The terminal asks IB for no short locates: every locate operation is refused.
Error short_locate_refused() { return Error::Http("Short locate not supported"); }

}  // namespace

Result<void> IbkrBroker::short_locate_issue(std::string_view, std::int64_t) { return short_locate_refused(); }

Result<void> IbkrBroker::short_locate_accept(std::string_view) { return short_locate_refused(); }

Result<void> IbkrBroker::short_locate_decline(std::string_view) { return short_locate_refused(); }

void IbkrBroker::disconnect() {
  write_stderr_line("[ibkr] disconnect: setting shutdown flag");
  shutdown_.store(true);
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
