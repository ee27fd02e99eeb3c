// The account state's list of orders, shared rather than copied: the
// terminal's orders table and the order journal keep the orders they need
// out of the lists the state received, so a list of a hundred thousand
// orders is held once. Shared lists are never changed; edit() gives a list
// of one's own first. A list and its copies belong to one thread at a time
// (a broker's update hands its list over whole); share_across_threads()
// lets another thread read the orders meanwhile, through a handle of its
// own (CrossThreadOrderList) that only that call makes.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "trading/records/order.hpp"

namespace qorvane {

class OrderList;

// A list handed to another thread (the journal's) to read while the
// owner's thread goes on. Only OrderList::share_across_threads() makes one,
// so a list that went to another thread is never changed in place again;
// what share() gives its own thread cannot be passed for it. Read-only, and
// copies share the orders.
class CrossThreadOrderList {
 public:
  using const_iterator = std::vector<Order>::const_iterator;

  CrossThreadOrderList() = default;  // no orders

  std::size_t size() const { return orders_ ? orders_->size() : 0; }
  bool empty() const { return size() == 0; }
  const Order& operator[](std::size_t i) const { return (*orders_)[i]; }
  const_iterator begin() const { return orders_ ? orders_->begin() : const_iterator(); }
  const_iterator end() const { return orders_ ? orders_->end() : const_iterator(); }

 private:
  friend class OrderList;
  explicit CrossThreadOrderList(std::shared_ptr<const std::vector<Order>> orders) : orders_(std::move(orders)) {}

  std::shared_ptr<const std::vector<Order>> orders_;
};

class OrderList {
 public:
  using value_type = Order;
  using const_iterator = std::vector<Order>::const_iterator;
  using iterator = const_iterator;

  OrderList() = default;
  OrderList(std::vector<Order> orders);  // NOLINT: a list is its orders
  OrderList(std::initializer_list<Order> orders) : OrderList(std::vector<Order>(orders)) {}

  const std::vector<Order>& items() const { return shared_ ? shared_->orders : empty_list(); }
  std::size_t size() const { return items().size(); }
  bool empty() const { return items().empty(); }
  const Order& operator[](std::size_t i) const { return items()[i]; }
  const Order& front() const { return items().front(); }
  const Order& back() const { return items().back(); }
  const_iterator begin() const { return items().begin(); }
  const_iterator end() const { return items().end(); }

  void clear() { shared_.reset(); }

  // The list for others to keep (never changed while they hold it), on the
  // thread of the state's owner.
  std::shared_ptr<const std::vector<Order>> share() const;
  // The list for another thread to read (the journal's) while this one goes
  // on. This thread cannot tell when that one is done reading, so the list
  // is never changed in place again: edit() copies it, even once no one
  // else seems to hold it.
  CrossThreadOrderList share_across_threads() const;
  // The list to change in place; copied first when others hold it too.
  std::vector<Order>& edit();

  friend bool operator==(const OrderList& a, const OrderList& b) { return a.items() == b.items(); }

 private:
  struct Shared {
    std::vector<Order> orders;
    // Set by share_across_threads(); read and written on the owner's thread
    // only, never by the thread reading the orders.
    bool crossed_threads = false;
  };

  static const std::vector<Order>& empty_list();

  std::shared_ptr<Shared> shared_;
};

}  // namespace qorvane
