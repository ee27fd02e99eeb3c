#include "ibkr/fetched_open_orders.hpp"

namespace qorvane {

void FetchedOpenOrders::remember(const std::vector<IbkrOpenOrder>& fetched) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A fetch lists an id again when TWS sent its OPEN_ORDER twice; the later one is newer.
  for (const auto& f : fetched) orders_.insert_or_assign(f.open->order_id(), f);
}

std::optional<IbkrOpenOrder> FetchedOpenOrders::find(std::int32_t order_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = orders_.find(order_id);
  if (it == orders_.end()) return std::nullopt;
  return it->second;
}

}  // namespace qorvane
