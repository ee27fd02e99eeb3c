// TWS's open orders and order statuses as the terminal's Order records,
// and the one-time fetch of every open order.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "ibkr/ibkr_timing.hpp"
#include "tws/tws_client.hpp"
#include "tws/tws_order.hpp"
#include "trading/records/order.hpp"

namespace qorvane {

// TWS's status word as the terminal's: PENDING, WORKING, FILLED,
// CANCELLED, REJECTED, or the word in capitals.
std::string ibkr_status_text(std::string_view status);

// One Order from an open order and, when there is one, its status (which
// then gives the status, the fills and the average price). Its orderId is
// TWS's order id; its orderChainId names the order on every connection
// (see ibkr_order_chain_id).
Order order_from_ibkr(const tws::OpenOrder& open, const tws::OrderStatus* status);

// One open order as the fetch read it: the OPEN_ORDER record and the latest
// status of that order received before the end marker (TWS sends the open
// order first and its status after it).
struct IbkrOpenOrder {
  std::shared_ptr<const tws::OpenOrder> open;  // never null
  std::optional<tws::OrderStatus> status;
};

// Every open order TWS reports on this connection (all accounts), in its
// order. Fails, after a line on standard error, when the request cannot be
// sent, the connection ends before OPEN_ORDER_END, or the end marker does
// not come within the bound: a list cut short is no answer, and taken for
// one it would drop orders from the screen and the journal.
Result<std::vector<IbkrOpenOrder>> fetch_ibkr_open_order_records(tws::TwsClient& client,
                                                                 const IbkrTiming& timing = {});
// The fetched orders as the terminal's records.
std::vector<Order> ibkr_orders(const std::vector<IbkrOpenOrder>& fetched);
// Both in one.
Result<std::vector<Order>> fetch_ibkr_open_orders(tws::TwsClient& client, const IbkrTiming& timing = {});

}  // namespace qorvane
