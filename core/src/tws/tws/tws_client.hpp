// Our client of IB's TWS API socket protocol: connects to TWS or IB
// Gateway, negotiates the server version, and then sends requests whose
// replies its reader thread routes to subscriptions by request id, by
// order id or by message type. Knows nothing of the terminal's records.
//
// Dropping the last handle closes the socket, ends every subscription (a
// blocked read returns Ended) and joins the reader thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.hpp"
#include "tws/subscription.hpp"
#include "tws/tws_contract.hpp"
#include "tws/tws_error.hpp"
#include "tws/tws_order.hpp"

namespace qorvane::tws {

class Connection;

struct TwsClientOptions {
  std::chrono::milliseconds connect_timeout{10000};    // the TCP connect
  std::chrono::milliseconds handshake_timeout{10000};  // version exchange to NEXT_VALID_ID
  std::chrono::milliseconds send_timeout{10000};       // a peer that stops reading
};

class TwsClient {
 public:
  // Connects to "host:port" with `client_id`: the TCP connection, "API\0"
  // and the version range, the server's version and time, START_API, and
  // the wait for NEXT_VALID_ID, which starts the order-id counter. A
  // failure's kind says what failed (Refused, Reset, Closed for a peer that
  // closed mid-way, TimedOut for a silent one, ...); its text says it to
  // the trader, with the refusal TWS sent before closing, if any.
  static TwsResult<std::shared_ptr<TwsClient>> connect(std::string_view address, std::int32_t client_id,
                                                       const TwsClientOptions& options = {});
  ~TwsClient();
  TwsClient(const TwsClient&) = delete;
  TwsClient& operator=(const TwsClient&) = delete;

  int server_version() const { return server_version_; }
  // The connection time TWS reported, as it wrote it.
  const std::string& connection_time() const { return connection_time_; }
  std::int32_t client_id() const { return client_id_; }
  // The managed accounts text TWS sent after START_API, when it came before NEXT_VALID_ID.
  const std::string& initial_managed_accounts() const { return initial_managed_accounts_; }
  bool connected() const;

  // The next order id, starting at NEXT_VALID_ID: each call gets its own.
  std::int32_t next_order_id();

  // Each request below registers its subscription before it sends, and
  // fails as the send fails, or as Unsupported when it cannot be written
  // for the server's version.
  TwsResult<Subscription> req_managed_accounts();
  // POSITION_DATA and POSITION_END; cancelling sends CANCEL_POSITIONS.
  TwsResult<Subscription> req_positions();
  // ACCOUNT_SUMMARY and its end for a new request id; cancelling sends CANCEL_ACCOUNT_SUMMARY.
  TwsResult<Subscription> req_account_summary(std::string_view group, std::string_view tags);
  // OPEN_ORDER, ORDER_STATUS, errors for order ids, and OPEN_ORDER_END.
  TwsResult<Subscription> req_all_open_orders();
  // PNL for a new request id; cancelling sends CANCEL_PNL.
  TwsResult<Subscription> req_pnl(std::string_view account, std::string_view model_code);
  // SYMBOL_SAMPLES (or an error) for a new request id.
  TwsResult<Subscription> req_matching_symbols(std::string_view pattern);
  // CONTRACT_DATA entries and CONTRACT_DATA_END (or an error) for a new request id.
  TwsResult<Subscription> req_contract_details(const TwsContract& contract);
  // Sends PLACE_ORDER; does not wait for any reply.
  TwsResult<void> place_order(std::int32_t order_id, const TwsContract& contract, const NewOrder& order);
  // Sends CANCEL_ORDER; the subscription receives the order messages and
  // errors of this client's order of that id (another client's order of
  // the same id is another order).
  TwsResult<Subscription> cancel_order(std::int32_t order_id);
  // The order messages of this connection (ORDER_STATUS, OPEN_ORDER,
  // EXECUTION_DATA, COMMISSION_REPORT, errors for order ids) from now on,
  // and the OPEN_ORDER_END of each open-orders answer, which comes here
  // before it reaches its request.
  // One at a time per connection; nothing is sent for it.
  TwsResult<Subscription> order_updates();

 private:
  TwsClient() = default;
  TwsResult<Subscription> request(Subscription::Route route, std::int32_t id, Result<std::string> frame,
                                  Result<std::string> cancel_frame);

  std::shared_ptr<Connection> connection_;
  std::thread reader_;
  int server_version_ = 0;
  std::int32_t client_id_ = 0;
  std::string connection_time_;
  std::string initial_managed_accounts_;
};

}  // namespace qorvane::tws
