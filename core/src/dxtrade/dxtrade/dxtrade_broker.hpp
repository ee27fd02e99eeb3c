// The dxTrade session record and the dxTrade side of the broker interface.
// Built once per connect; afterwards the terminal holds it through the
// shared Broker handle and calls it on its own thread. Only the cookie jar
// and the account cell change after the connect (each behind its own
// mutex, shared with the stream reader's session refresh); the other
// fields are read without a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trading/broker.hpp"
#include "dxtrade/account_cell.hpp"
#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/request_id.hpp"
#include "net/http_agent.hpp"

namespace qorvane::dxtrade {

class DxTradeBroker final : public Broker {
 public:
  DxTradeBroker(std::string base_url, std::string csrf_token, std::string tracking_id,
                std::optional<std::string> route, std::unique_ptr<net::HttpAgent> agent, SharedCookieJar cookies,
                SharedAccountCell account_id, bool allow_live,
                std::shared_ptr<RandomSource> random = system_random());

  Result<std::string> place_order(std::string_view symbol, std::string_view side, std::string_view order_type,
                                  double quantity, std::optional<double> limit_price, std::optional<double> stop_price,
                                  std::string_view time_in_force, std::optional<std::string_view> position_effect,
                                  std::optional<std::string_view> instrument_id) override;
  Result<std::string> cancel_order(std::string_view account_id, std::string_view order_id) override;
  Result<std::string> close_position(std::string_view position_id, std::string_view symbol) override;
  Result<std::vector<SymbolMatch>> search_symbols(std::string_view text) override;
  Result<Instrument> instrument_info(std::string_view symbol) override;
  Result<void> switch_account(std::string_view account_id) override;
  Result<void> subscribe_quotes(const std::vector<std::string>& symbols) override;
  Result<void> subscribe_depth(const std::vector<std::string>& add, const std::vector<std::string>& remove) override;
  Result<void> subscribe_time_and_sales(const std::vector<std::string>& add,
                                        const std::vector<std::string>& remove) override;
  // Positions and orders reach the state through the stream only: both
  // answer an empty list without a request.
  Result<std::vector<Position>> fetch_positions() override;
  Result<std::vector<Order>> fetch_orders() override;
  std::string_view name() const override;
  Result<void> request_order_history(std::int64_t from, std::int64_t to) override;
  Result<void> short_locate_issue(std::string_view symbol, std::int64_t quantity) override;
  Result<void> short_locate_accept(std::string_view short_locate_order_id) override;
  Result<void> short_locate_decline(std::string_view locate_id) override;
  // Makes no request and stops nothing: the reader thread ends once the
  // terminal drops the receiving end of its queue.
  void disconnect() override;
  // False: fetch_positions and fetch_orders cannot see the account.
  bool fetches_see_account() const override;

  // The session, in the order the connect fills it.
  const std::string base_url;     // without trailing "/"
  const std::string csrf_token;   // empty when the login page had none
  const std::string tracking_id;  // of the stream handed on; may be empty
  const std::optional<std::string> route;  // the default STOCK route
  const std::unique_ptr<net::HttpAgent> agent;
  const SharedCookieJar cookies;
  // The account every order carries; moved by switch_account.
  const SharedAccountCell account_id;
  const bool allow_live;
  // Where the request ids' random numbers come from.
  const std::shared_ptr<RandomSource> random;
};

}  // namespace qorvane::dxtrade
