/*
 * Keeps, per order key, the latest OPEN_ORDER and ORDER_STATUS. take files one reply under its key
 * and returns what the order now has; latest creates the entry, filling it from the Earlier lookup
 * while it has no open order.
 */
#include "ibkr/order_pairs.hpp"

namespace qorvane {

OrderPairs::Latest& OrderPairs::latest(const IbkrOrderKey& key) {
  Latest& entry = orders_[key];
  // What came here is newer than the earlier record and stays.
  if (!entry.open && earlier_) {
    if (auto earlier = earlier_(key)) {
      entry.open = std::move(earlier->open);
      if (!entry.status) entry.status = std::move(earlier->status);
    }
  }
  return entry;
}

OrderPairs::Taken OrderPairs::take(const tws::ReplyPtr& reply) {
  using What = Taken::What;
  if (auto open = tws::share_record<tws::OpenOrder>(reply)) {
    Latest& entry = latest(IbkrOrderKey::of(*open));
    entry.open = std::move(open);
    return {What::OpenOrder, entry.open, entry.status ? &*entry.status : nullptr};
  }
  if (const auto* status = reply->get_if<tws::OrderStatus>()) {
    Latest& entry = latest(IbkrOrderKey::of(*status));
    entry.status = *status;
    // A status always comes back, but its open order may still be null.
    return {What::Status, entry.open, &*entry.status};
  }
  tws::note_skipped(*reply);
  return {};
}

const tws::OrderStatus* OrderPairs::status_of(const IbkrOrderKey& key) const {
  auto it = orders_.find(key);
  return it != orders_.end() && it->second.status ? &*it->second.status : nullptr;
}

}  // namespace qorvane
