// The broker-neutral picture of one login: accounts, the current account and
// its metrics, positions and orders, instruments, quotes, short-locate data,
// routes and user settings. A plain value changed only by apply().
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "trading/records/account.hpp"
#include "trading/records/account_metrics.hpp"
#include "trading/records/instrument.hpp"
#include "trading/records/order.hpp"
#include "trading/records/order_list.hpp"
#include "trading/records/position.hpp"
#include "trading/records/short_locate.hpp"
#include "trading/state_update.hpp"

namespace qorvane {

class AccountState {
 public:
  // Orders and positions belong to the current account. Lists that arrive
  // for an account while none is current wait in the buffers until the
  // accounts message names it; lists for another account are dropped.
  std::optional<AccountMetrics> metrics;
  std::vector<Account> accounts;
  std::vector<Position> positions;
  OrderList orders;
  std::vector<Instrument> instruments;
  std::vector<std::string> short_locate_destinations;
  std::vector<ShortLocateRequest> short_locate_requests;
  std::optional<Account> current_account;
  std::unordered_map<std::string, Quote> quotes;
  std::unordered_map<std::string, AccountMetrics> metrics_cache;
  std::map<std::string, std::map<std::string, std::string>> default_routes;
  std::map<std::string, std::string> user_settings;
  std::unordered_map<std::string, std::vector<Position>> buffered_positions;
  std::unordered_map<std::string, OrderList> buffered_orders;

  // The empty store.
  static AccountState new_state() { return AccountState(); }

  void apply(StateUpdate update);

  std::optional<std::string> current_account_id() const;
  // True for an empty id, when no account is current, or for the current id.
  bool is_current_account(std::string_view account_id) const;
  // Whether user_settings holds "DEFAULT_ORDER_ROUTE_{id} STOCK" for the current account.
  bool has_default_stock_route() const;

 private:
  void apply_accounts(StateUpdate::Accounts u);
  void apply_account_switched(StateUpdate::AccountSwitched u);
  void apply_metrics(StateUpdate::AccountMetrics u);
  void apply_orders(StateUpdate::Orders u);
  void apply_positions(StateUpdate::Positions u);
  void apply_instruments(StateUpdate::Instruments u);
  void apply_price(StateUpdate::PriceUpdate u);
  void apply_short_locate(StateUpdate::ShortLocateUpdate u);
  void apply_rejection(const StateUpdate::OrderRejection& u);
  void fill_missing_symbols(std::vector<Position>& list) const;
  void index_instruments();

  // Where each symbol's instrument stands in `instruments`, kept from one
  // update to the next: a stream that sends instruments one message at a
  // time must not pay for the whole list with each of them. Built again
  // whenever the list's length is not the one it was built for.
  std::unordered_map<std::string, std::size_t> instrument_slots_;
  std::optional<std::size_t> instrument_without_symbol_;
  std::size_t indexed_instruments_ = 0;
};

}  // namespace qorvane
