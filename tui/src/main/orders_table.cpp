#include "main/orders_table.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

namespace qorvane {

std::optional<std::string_view> order_key(const Order& order) {
  if (order.orderChainId) return std::string_view(*order.orderChainId);
  if (order.orderId) return std::string_view(*order.orderId);
  return std::nullopt;
}

std::string_view order_time_key(const Order& order) {
  if (order.transactionTime) return *order.transactionTime;
  if (order.issueTime) return *order.issueTime;
  return {};
}

namespace {

bool is_finished_status(const std::optional<std::string>& status) {
  if (!status) return false;
  const std::string& s = *status;
  return s == "FILLED" || s == "COMPLETED" || s == "CANCELLED" || s == "CANCELED" || s == "REJECTED" ||
         s == "EXPIRED";
}

bool first_leg_effect_is(const Order& order, std::string_view effect) {
  return order.legs && !order.legs->empty() && order.legs->front().positionEffect &&
         *order.legs->front().positionEffect == effect;
}

struct OpenFill {
  double price;
  double remaining;
};

// string_view compares as unsigned bytes, the shorter prefix first.
bool time_key_less(const Order* a, const Order* b) { return order_time_key(*a) < order_time_key(*b); }

}  // namespace

std::unordered_map<std::string, double> realized_pnl_by_order(const std::vector<Order>& orders) {
  std::vector<const Order*> pointers;
  pointers.reserve(orders.size());
  for (const Order& o : orders) pointers.push_back(&o);
  return realized_pnl_by_order(pointers);
}

std::unordered_map<std::string, double> realized_pnl_by_order(const std::vector<const Order*>& orders) {
  std::vector<const Order*> by_time = orders;
  std::stable_sort(by_time.begin(), by_time.end(), time_key_less);

  std::unordered_map<std::string, std::deque<OpenFill>> open_fills;
  for (const Order* o : by_time) {
    if (!first_leg_effect_is(*o, "OPENING") || !is_finished_status(o->status)) continue;
    if (!o->averagePrice || !o->filledQuantity) continue;
    const double filled = *o->filledQuantity;
    if (filled == 0.0 || std::isnan(filled)) continue;
    if (!o->instrument || o->instrument->empty()) continue;
    open_fills[*o->instrument].push_back(OpenFill{*o->averagePrice, std::fabs(filled)});
  }

  std::unordered_map<std::string, double> results;
  if (open_fills.empty()) return results;
  for (const Order* o : by_time) {
    if (!first_leg_effect_is(*o, "CLOSING") || !is_finished_status(o->status) || !o->averagePrice) continue;
    double to_close = o->filledQuantity ? std::fabs(*o->filledQuantity) : 0.0;
    if (!(to_close > 0.0)) continue;
    const auto key = o->orderChainId ? std::optional<std::string_view>(*o->orderChainId)
                                     : (o->orderId ? std::optional<std::string_view>(*o->orderId) : std::nullopt);
    if (!key || key->empty()) continue;
    auto queue = open_fills.find(o->instrument ? *o->instrument : std::string());
    if (queue == open_fills.end()) continue;
    const double close_price = *o->averagePrice;
    const bool buy = o->side && *o->side == "BUY";  // a buy closes a short
    double result = 0.0;
    auto& fills = queue->second;
    while (to_close > 0.0 && !fills.empty()) {
      OpenFill& fill = fills.front();
      const double matched = std::min(to_close, fill.remaining);
      result += buy ? matched * (fill.price - close_price) : matched * (close_price - fill.price);
      fill.remaining -= matched;
      to_close -= matched;
      if (fill.remaining < 0.0001) fills.pop_front();
    }
    results.insert_or_assign(std::string(*key), result);
  }
  return results;
}

bool OrdersTable::merge(const std::vector<Order>& orders) {
  bool changed = false;
  for (const Order& order : orders) {
    const auto key = order_key(order);
    if (!key || key->empty()) continue;
    auto it = rows_.find(std::string(*key));
    if (it == rows_.end()) {
      rows_.emplace(std::string(*key), order);
      changed = true;
    } else if (!(it->second == order)) {
      it->second = order;
      changed = true;
    }
  }
  if (changed) stale_ = true;
  return changed;
}

void OrdersTable::clear() {
  rows_.clear();
  sorted_.clear();
  pnl_.clear();
  stale_ = false;
}

const Order* OrdersTable::find(std::string_view key) const {
  auto it = rows_.find(std::string(key));
  return it == rows_.end() ? nullptr : &it->second;
}

const std::vector<const Order*>& OrdersTable::sorted() const {
  if (stale_) rebuild();
  return sorted_;
}

const std::unordered_map<std::string, double>& OrdersTable::realized_pnl() const {
  if (stale_) rebuild();
  return pnl_;
}

void OrdersTable::rebuild() const {
  // Pointers into the rows: the map's elements stay where they are until
  // clear(), and a merge only assigns to them (and marks this list stale).
  sorted_.clear();
  sorted_.reserve(rows_.size());
  for (const auto& [key, order] : rows_) sorted_.push_back(&order);
  std::stable_sort(sorted_.begin(), sorted_.end(),
                   [](const Order* a, const Order* b) { return order_time_key(*b) < order_time_key(*a); });
  pnl_ = realized_pnl_by_order(sorted_);
  stale_ = false;
}

}  // namespace qorvane
