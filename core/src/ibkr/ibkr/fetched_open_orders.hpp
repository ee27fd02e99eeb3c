// The open orders that the connect's and the refresh's fetches put on the
// screen, kept for the order-update thread: a later ORDER_STATUS for one of
// them (a cancel TWS confirms, a fill) must update its row even though the
// thread never saw that order's OPEN_ORDER itself. Written by the
// connection thread and the terminal's, read by the order-update thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ibkr/ibkr_order_key.hpp"
#include "ibkr/ibkr_orders.hpp"

namespace qorvane {

class FetchedOpenOrders {
 public:
  // Keeps each order of a fetch, replacing what an earlier fetch gave for
  // it; orders missing from this fetch stay known, as their rows stay.
  void remember(const std::vector<IbkrOpenOrder>& fetched);
  // A copy of the latest fetched record of the order, if any.
  std::optional<IbkrOpenOrder> find(const IbkrOrderKey& key) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<IbkrOrderKey, IbkrOpenOrder, IbkrOrderKeyHash> orders_;
};

}  // namespace qorvane
