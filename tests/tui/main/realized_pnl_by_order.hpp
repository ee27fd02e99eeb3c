// The realized P&L the orders list must show, worked out the plain way over
// a whole list at once: what the orders table, which keeps it row by row as
// orders change, is checked against.
#pragma once

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "main/orders_table.hpp"
#include "trading/records/order.hpp"

namespace qorvane::testing {

// Realized result of every finished closing order, keyed by orderChainId,
// else orderId: its filled quantity matched first-in first-out against the
// finished opening fills of the same instrument. Both sides go by the time
// key (ties in list order); every opening fill counts, even one later than
// the close. A later close under the same key replaces the earlier result.
inline std::unordered_map<std::string, double> realized_pnl_by_order(std::vector<Order> orders) {
  std::stable_sort(orders.begin(), orders.end(),
                   [](const Order& a, const Order& b) { return order_time_key(a) < order_time_key(b); });
  const auto finished = [](const Order& o) {
    static const std::vector<std::string> done = {"FILLED",  "COMPLETED", "CANCELLED",
                                                  "CANCELED", "REJECTED", "EXPIRED"};
    return o.status && std::find(done.begin(), done.end(), *o.status) != done.end();
  };
  const auto effect = [](const Order& o) -> std::string_view {
    if (!o.legs || o.legs->empty() || !o.legs->front().positionEffect) return {};
    return *o.legs->front().positionEffect;
  };

  // What is left of each opening fill, per instrument, oldest first.
  struct Lot {
    double price;
    double left;
  };
  std::map<std::string, std::deque<Lot>> lots;
  for (const Order& o : orders) {
    if (effect(o) != "OPENING" || !finished(o) || !o.averagePrice || !o.filledQuantity) continue;
    if (*o.filledQuantity == 0.0 || std::isnan(*o.filledQuantity)) continue;
    if (!o.instrument || o.instrument->empty()) continue;
    lots[*o.instrument].push_back(Lot{*o.averagePrice, std::fabs(*o.filledQuantity)});
  }

  std::unordered_map<std::string, double> realized;
  for (const Order& o : orders) {
    if (effect(o) != "CLOSING" || !finished(o) || !o.averagePrice) continue;
    double to_close = o.filledQuantity ? std::fabs(*o.filledQuantity) : 0.0;
    if (!(to_close > 0.0)) continue;
    const std::optional<std::string_view> key = order_key(o);
    if (!key || key->empty()) continue;
    auto queue = lots.find(o.instrument.value_or(""));
    if (queue == lots.end()) continue;  // nothing of it was ever opened
    const bool buy = o.side == "BUY";     // a buy closes a short
    double result = 0.0;
    while (to_close > 0.0 && !queue->second.empty()) {
      Lot& lot = queue->second.front();
      const double matched = std::min(to_close, lot.left);
      result += buy ? matched * (lot.price - *o.averagePrice) : matched * (*o.averagePrice - lot.price);
      lot.left -= matched;
      to_close -= matched;
      if (lot.left < 0.0001) queue->second.pop_front();  // a rest this small is rounding, not shares
    }
    realized.insert_or_assign(std::string(*key), result);
  }
  return realized;
}

}  // namespace qorvane::testing
