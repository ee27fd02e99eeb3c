#include "ibkr/fetched_open_orders.hpp"

namespace qorvane {

void FetchedOpenOrders::remember(const std::vector<IbkrOpenOrder>& fetched) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A fetch lists an order again when TWS sent its OPEN_ORDER twice; the later one is newer.
  for (const auto& f : fetched) orders_.insert_or_assign(IbkrOrderKey::of(*f.open), f);
}

std::optional<IbkrOpenOrder> FetchedOpenOrders::find(const IbkrOrderKey& key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = orders_.find(key);
  if (it == orders_.end()) return std::nullopt;
  return it->second;
}

}  // namespace qorvane
