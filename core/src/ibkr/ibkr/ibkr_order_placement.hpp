// Stock orders and cancels through TWS: the order the terminal's arguments
// make, its submission, and the cancel that waits for TWS to confirm.
// The adapter's order operations are these, after its own checks.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "tws/tws_client.hpp"
#include "tws/tws_order.hpp"

namespace qorvane {

// The order of place_order's arguments: BUY only for exactly "BUY"; MKT for
// "MARKET" (no limit price sent), LMT for "LIMIT" with its limit price; GTC
// and IOC passed on, DAY for any other time in force. Fails with "Limit
// price required for LIMIT orders" or "Unsupported order type: {}".
Result<tws::NewOrder> ibkr_new_order(std::string_view side, std::string_view order_type, double quantity,
                                     std::optional<double> limit_price, std::string_view time_in_force,
                                     std::string account);

// Sends the order for a US stock on SMART under the next order id: "Order
// {} submitted", or "Failed to place order: {}" with the client's text. The
// id is used up either way.
Result<std::string> submit_ibkr_order(tws::TwsClient& client, std::string_view symbol, const tws::NewOrder& order);

// An order id as the trader's screen gives it: an optional sign, then
// decimal digits only, within 32 bits.
std::optional<std::int32_t> parse_ibkr_order_id(std::string_view text);

// Sends CANCEL_ORDER and waits at most `wait` for TWS to confirm: an
// ORDER_STATUS "Cancelled" or "ApiCancelled", or error 202, gives "Order {}
// cancelled". TWS refusing the cancel, the connection ending and the wait
// running out each fail with "Failed to cancel order: {}".
Result<std::string> cancel_ibkr_order(tws::TwsClient& client, std::int32_t order_id, std::chrono::milliseconds wait);

}  // namespace qorvane
