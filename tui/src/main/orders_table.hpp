// The orders list of the main screen: every order seen during a connection,
// one row per order key holding its latest version, listed newest first.
// The sorted list and the realized P&L per closing order are kept until the
// next merge that changes a row, so drawing costs nothing per order held.
// Each order is held once: the sorted list points into the rows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "order.hpp"

namespace qorvane {

// orderChainId when present (even empty), else orderId, else none.
std::optional<std::string_view> order_key(const Order& order);
// transactionTime when present (even empty), else issueTime, else empty.
std::string_view order_time_key(const Order& order);

// Realized result of every finished closing order, matched first-in
// first-out against the finished opening fills of the same instrument.
// Keyed by orderChainId, else orderId.
std::unordered_map<std::string, double> realized_pnl_by_order(const std::vector<const Order*>& orders);
std::unordered_map<std::string, double> realized_pnl_by_order(const std::vector<Order>& orders);

class OrdersTable {
 public:
  // Folds `orders` in, in list order: a row per non-empty key, a later
  // order replacing the row of an equal key. Nothing is removed. True when
  // a row was added or changed.
  bool merge(const std::vector<Order>& orders);
  void clear();

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  // The row of `key`, if any.
  const Order* find(std::string_view key) const;

  // All rows, newest first (descending byte order of the time key; equal
  // keys in no particular order). The list and the rows it points to are
  // valid until the next merge or clear.
  const std::vector<const Order*>& sorted() const;
  // realized_pnl_by_order over sorted(), kept alongside it.
  const std::unordered_map<std::string, double>& realized_pnl() const;

 private:
  void rebuild() const;

  std::unordered_map<std::string, Order> rows_;
  mutable std::vector<const Order*> sorted_;
  mutable std::unordered_map<std::string, double> pnl_;
  mutable bool stale_ = false;
};

}  // namespace qorvane
