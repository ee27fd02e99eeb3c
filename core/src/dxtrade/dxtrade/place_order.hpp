// Orders on dxTrade: the platform's order JSON for one instrument and one
// leg, sent first to the pre-check and then to the order endpoint.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace qorvane::dxtrade {

// The arguments of place_order, as the terminal gives them.
struct OrderTicket {
  std::string_view symbol;
  std::string_view side;        // exactly "SELL" makes the quantity negative
  std::string_view order_type;  // "MARKET", "LIMIT", "STOP_MARKET", "STOP_LIMIT"
  double quantity = 0;          // sign ignored
  std::optional<double> limit_price;  // sent for LIMIT and STOP_LIMIT
  std::optional<double> stop_price;   // sent for STOP_MARKET and STOP_LIMIT
  std::string_view time_in_force;
  std::optional<std::string_view> position_effect;  // "OPENING" when absent
  std::optional<std::string_view> instrument_id;    // sent when it is a 64-bit integer
};

// The compact order JSON, keys in byte order. A quantity, limit price or
// stop price that is not a finite number is refused: the platform would
// read an infinite quantity as a 9.2e18-share order.
Result<std::string> order_body(const OrderTicket& ticket, std::string_view account_id, std::string_view request_id,
                               const std::optional<std::string>& route);

// The diagnostic line of a pre-check answer: "[order] pre-check:
// resultingBP=.., estimatedBPEffect=.., PDT=.." when it holds a numeric
// resultingBP, else "[order] pre-check response: " with its first 500
// characters.
std::string precheck_line(std::string_view body);

}  // namespace qorvane::dxtrade
