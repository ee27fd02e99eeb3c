#include "trading/records/order_list.hpp"

#include <utility>

namespace qorvane {

OrderList::OrderList(std::vector<Order> orders) {
  // Moving the vector keeps its orders where they are: installing a list
  // costs the same whatever its length.
  if (!orders.empty()) shared_ = std::make_shared<Shared>(Shared{std::move(orders)});
}

std::shared_ptr<const std::vector<Order>> OrderList::share() const {
  if (!shared_) return std::shared_ptr<const std::vector<Order>>(std::shared_ptr<void>(), &empty_list());
  return std::shared_ptr<const std::vector<Order>>(shared_, &shared_->orders);
}

CrossThreadOrderList OrderList::share_across_threads() const {
  // The holder count says nothing certain about what another thread still
  // reads (it is read without ordering against that thread's reads), so a
  // list that went to one is copied on its next edit instead.
  if (shared_) shared_->crossed_threads = true;
  return CrossThreadOrderList(share());
}

std::vector<Order>& OrderList::edit() {
  if (!shared_) {
    shared_ = std::make_shared<Shared>();
  } else if (shared_->crossed_threads || shared_.use_count() > 1) {
    shared_ = std::make_shared<Shared>(Shared{shared_->orders});
  }
  return shared_->orders;
}

const std::vector<Order>& OrderList::empty_list() {
  static const std::vector<Order> empty;
  return empty;
}

}  // namespace qorvane
