/*
 * Pairs each order's latest open-order record with its latest status by order id, filling a
 * first-seen id from the earlier_ lookup when one is set.
 */
#include "ibkr/order_pairs.hpp"

namespace qorvane {

// operator[] creates the entry on first use. The earlier record is consulted only while no open
// order is held, and its status only fills a missing one.
OrderPairs::Latest& OrderPairs::latest(std::int32_t order_id) {
  Latest& entry = orders_[order_id];
  // What came here is newer than the earlier record and stays.
  if (!entry.open && earlier_) {
    if (auto earlier = earlier_(order_id)) {
      entry.open = std::move(earlier->open);
      if (!entry.status) entry.status = std::move(earlier->status);
    }
  }
  return entry;
}

OrderPairs::Taken OrderPairs::take(const tws::ReplyPtr& reply) {
  using What = Taken::What;
  if (auto open = tws::share_record<tws::OpenOrder>(reply)) {
    Latest& entry = latest(open->order_id());
    entry.open = std::move(open);
    return {What::OpenOrder, entry.open, entry.status ? &*entry.status : nullptr};
  }
  if (const auto* status = reply->get_if<tws::OrderStatus>()) {
    Latest& entry = latest(status->order_id);
    entry.status = *status;
    return {What::Status, entry.open, &*entry.status};
  }
  tws::note_skipped(*reply);
  return {};
}

// Looks up without creating an entry, unlike latest; returns nullptr when the id or its status is
// unknown.
const tws::OrderStatus* OrderPairs::status_of(std::int32_t order_id) const {
  auto it = orders_.find(order_id);
  return it != orders_.end() && it->second.status ? &*it->second.status : nullptr;
}

}  // namespace qorvane
