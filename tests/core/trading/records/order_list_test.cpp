// The account state's shared order list: a list handed out by share() never
// changes, whatever the state does to its own list afterwards.
#include "trading/records/order_list.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "trading/account_state.hpp"

namespace qorvane {
namespace {

Order order(std::string id, std::optional<std::string> status) {
  Order o;
  o.orderId = std::move(id);
  o.orderCode = o.orderId;
  o.status = std::move(status);
  return o;
}

TEST(OrderList, EditCopiesOnlyAListOthersHold) {
  OrderList list{order("A", "NEW"), order("B", "NEW")};
  const Order* own = &list[0];
  list.edit()[0].status = "FILLED";  // nobody else holds it: changed in place
  EXPECT_EQ(&list[0], own);

  const auto kept = list.share();
  list.edit()[1].status = "CANCELLED";
  EXPECT_EQ((*kept)[1].status, "NEW");
  EXPECT_EQ((*kept)[0].status, "FILLED");
  EXPECT_EQ(list[1].status, "CANCELLED");
  EXPECT_NE(&list[0], &(*kept)[0]);

  OrderList empty;
  EXPECT_TRUE(empty.share()->empty());
  empty.edit().push_back(order("C", std::nullopt));
  EXPECT_EQ(empty.size(), 1u);
  EXPECT_TRUE((OrderList{} == OrderList(std::vector<Order>{})));
}

// Whether another thread is done with a list cannot be told safely from
// here, so a list sent to one is copied on its next edit, and only then.
TEST(OrderList, AListSentToAnotherThreadIsCopiedOnItsNextEdit) {
  for (const bool still_read : {true, false}) {
    SCOPED_TRACE(still_read ? "the other thread still reads" : "the other thread has let it go");
    OrderList list{order("A", "NEW"), order("B", "NEW")};
    const Order* first = &list[0];
    std::optional<CrossThreadOrderList> sent = list.share_across_threads();
    ASSERT_EQ(sent->size(), 2u);
    EXPECT_EQ(&(*sent)[0], first);  // shared, not copied, on this thread
    if (!still_read) sent.reset();
    list.edit()[0].status = "FILLED";
    EXPECT_NE(&list[0], first);
    EXPECT_EQ(list[0].status, "FILLED");
    EXPECT_EQ(list[1].status, "NEW");
    if (sent) {
      EXPECT_EQ((*sent)[0].status, "NEW");
      EXPECT_EQ(std::vector<Order>(sent->begin(), sent->end()),
                (std::vector<Order>{order("A", "NEW"), order("B", "NEW")}));
    }
    const Order* own = &list[0];
    list.edit()[1].status = "CANCELLED";
    EXPECT_EQ(&list[0], own);
  }
  const CrossThreadOrderList none = OrderList().share_across_threads();
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.begin(), none.end());
}

// Installing a list moves it (the orders stay where the update had them);
// a rejection changes the state's orders, never a list handed out before.
TEST(OrderList, StateInstallsByMoveAndRejectsOnItsOwnCopy) {
  AccountState state = AccountState::new_state();
  std::vector<Order> orders = {order("O1", "REJECTED"), order("O2", "NEW")};
  const Order* arrived = orders.data();
  state.apply(StateUpdate::Orders{"", std::move(orders)});
  EXPECT_EQ(&state.orders[0], arrived);

  const auto kept = state.orders.share();
  state.apply(StateUpdate::OrderRejection{"O1", "", "halted"});
  EXPECT_EQ(state.orders[0].rejectReason, "halted");
  EXPECT_EQ((*kept)[0].rejectReason, std::nullopt);
  // No match: the list is not copied.
  const Order* before = &state.orders[0];
  state.apply(StateUpdate::OrderRejection{"none", "", "halted"});
  EXPECT_EQ(&state.orders[0], before);
}

}  // namespace
}  // namespace qorvane
