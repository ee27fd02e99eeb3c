#include "order_list.hpp"

#include <utility>

namespace qorvane {

OrderList::OrderList(std::vector<Order> orders) {
  // Moving the vector keeps its orders where they are: installing a list
  // costs the same whatever its length.
  if (!orders.empty()) shared_ = std::make_shared<std::vector<Order>>(std::move(orders));
}

std::shared_ptr<const std::vector<Order>> OrderList::share() const {
  if (!shared_) return std::shared_ptr<const std::vector<Order>>(std::shared_ptr<void>(), &empty_list());
  return shared_;
}

std::vector<Order>& OrderList::edit() {
  if (!shared_) {
    shared_ = std::make_shared<std::vector<Order>>();
  } else if (shared_.use_count() > 1) {
    shared_ = std::make_shared<std::vector<Order>>(*shared_);
  }
  return *shared_;
}

const std::vector<Order>& OrderList::empty_list() {
  static const std::vector<Order> empty;
  return empty;
}

}  // namespace qorvane
