// The Interactive Brokers broker: the connected TWS client, the current
// account and the stop flag of the adapter's threads, shared between the
// terminal's thread and those threads, which reach all three through
// their handle to the broker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "trading/records/account.hpp"
#include "trading/broker.hpp"
#include "ibkr/fetched_open_orders.hpp"
#include "ibkr/ibkr_timing.hpp"
#include "tws/tws_client.hpp"

namespace qorvane {

// The Account of an IBKR account code: paper when the code begins with "DU".
Account ibkr_account(std::string_view code);

class IbkrBroker final : public Broker {
 public:
  // `timing` bounds the operations' waits for TWS and paces the threads.
  IbkrBroker(std::shared_ptr<tws::TwsClient> client, std::string account, IbkrTiming timing = {});

  // A handle to the connected client, or "IBKR client disconnected". The
  // lock is held only while the handle is copied.
  Result<std::shared_ptr<tws::TwsClient>> ibkr_client() const;
  // This connection's API client id: its orders are the ones it can cancel.
  std::int32_t own_client_id() const { return own_client_id_; }
  // A copy of the current account code, under the read lock.
  std::string current_account() const;
  // The current account code with the number of switches so far: the
  // stream's threads tell the terminal of a switch, which TWS never does.
  struct AccountView {
    std::string code;
    std::uint64_t switches = 0;
  };
  AccountView account_view() const;
  // Set by disconnect, never cleared: the adapter's threads, which hold
  // this broker, stop when they see it.
  bool stop_requested() const { return shutdown_.load(); }
  const IbkrTiming& timing() const { return timing_; }
  // The orders the connect and fetch_orders put on the screen, for the
  // order-update thread.
  FetchedOpenOrders& fetched_orders() { return fetched_orders_; }
  const FetchedOpenOrders& fetched_orders() const { return fetched_orders_; }

  Result<std::string> place_order(std::string_view symbol, std::string_view side, std::string_view order_type,
                                  double quantity, std::optional<double> limit_price, std::optional<double> stop_price,
                                  std::string_view time_in_force, std::optional<std::string_view> position_effect,
                                  std::optional<std::string_view> instrument_id) override;
  // Cancels this connection's own order, named by its chain id
  // ("{own client id}:{order id}") or by its bare order id.
  Result<std::string> cancel_order(std::string_view account_id, std::string_view order_id) override;
  Result<std::string> close_position(std::string_view position_id, std::string_view symbol) override;
  Result<std::vector<SymbolMatch>> search_symbols(std::string_view text) override;
  Result<Instrument> instrument_info(std::string_view symbol) override;
  Result<void> switch_account(std::string_view account_id) override;
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
  Result<void> subscribe_depth(const std::vector<std::string>& add, const std::vector<std::string>& remove) override;
  Result<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                        const std::vector<std::string>& remove) override;
  Result<std::vector<Position>> fetch_positions() override;
  Result<std::vector<Order>> fetch_orders() override;
  std::string_view name() const override { return "ibkr"; }
  Result<void> request_order_history(std::int64_t from, std::int64_t to) override;
  Result<void> short_locate_issue(std::string_view symbol, std::int64_t quantity) override;
  Result<void> short_locate_accept(std::string_view short_locate_order_id) override;
  Result<void> short_locate_decline(std::string_view locate_id) override;
  // Sets the stop flag and lets go of the client, which closes the
  // connection once no operation still holds it.
  void disconnect() override;
  // TWS's order id for a chain id of this connection's own order ("2001:17"
  // is "17", as "Order 17 submitted" named it); any other text as it is.
  std::string shown_order_id(std::string_view cancel_id) const override;

 private:
  std::atomic<bool> shutdown_{false};
  const std::int32_t own_client_id_;
  mutable std::mutex client_mutex_;
  std::shared_ptr<tws::TwsClient> client_;
  mutable std::shared_mutex account_mutex_;
  std::string account_;
  std::uint64_t switches_ = 0;
  FetchedOpenOrders fetched_orders_;
  const IbkrTiming timing_;
};

}  // namespace qorvane
