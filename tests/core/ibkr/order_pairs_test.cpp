// The pairing of TWS's two messages about an order: whichever comes first,
// an open order goes with its id's latest status and a status with its
// id's latest open order; an order shown before (a fetch's) is taken in
// for an id that has no open order here, without undoing what came here.
#include "ibkr/order_pairs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace qorvane {
namespace {

using What = OrderPairs::Taken::What;

tws::ReplyPtr reply(tws::Record record) {
  return tws::Reply::of(std::move(record), tws::TwsMessage(), 176);
}

constexpr std::int32_t kOwnClient = 2001;

tws::OpenOrder open_order(std::int32_t id, double limit, std::int32_t client_id = kOwnClient,
                          std::int64_t perm_id = 0) {
  tws::OpenOrder o;
  o.order.order_id = id;
  o.order.limit_price = limit;
  o.order.client_id = client_id;
  o.order.perm_id = perm_id;
  return o;
}

tws::OrderStatus status(std::int32_t id, std::string word, double filled, std::int32_t client_id = kOwnClient,
                        std::int64_t perm_id = 0) {
  tws::OrderStatus s;
  s.order_id = id;
  s.status = std::move(word);
  s.filled = filled;
  s.client_id = client_id;
  s.perm_id = perm_id;
  return s;
}

IbkrOrderKey ours(std::int32_t id) { return {kOwnClient, id, 0}; }

// What a take says, in a form to compare: the kind, the open order's
// limit (0 without one) and the status word ("" without one).
struct Seen {
  What what;
  double limit;
  std::string status;
  bool operator==(const Seen&) const = default;
};

Seen seen(const OrderPairs::Taken& t) {
  return {t.what, t.open ? *t.open->order.limit_price : 0.0, t.status ? t.status->status : ""};
}

TEST(OrderPairs, EachGoesWithTheLatestOfTheOther) {
  OrderPairs pairs;
  // A status before its open order: nothing to show yet.
  EXPECT_EQ(seen(pairs.take(reply(status(7, "PreSubmitted", 0)))), (Seen{What::Status, 0, "PreSubmitted"}));
  EXPECT_EQ(seen(pairs.take(reply(open_order(7, 150)))), (Seen{What::OpenOrder, 150, "PreSubmitted"}));
  EXPECT_EQ(seen(pairs.take(reply(status(7, "Submitted", 4)))), (Seen{What::Status, 150, "Submitted"}));
  EXPECT_EQ(seen(pairs.take(reply(status(7, "Filled", 10)))), (Seen{What::Status, 150, "Filled"}));
  // A changed order replaces the open order, and keeps the latest status.
  EXPECT_EQ(seen(pairs.take(reply(open_order(7, 151)))), (Seen{What::OpenOrder, 151, "Filled"}));
  EXPECT_EQ(pairs.status_of(ours(7))->filled, 10);
  // Other orders are apart; other replies change nothing.
  EXPECT_EQ(seen(pairs.take(reply(open_order(8, 20)))), (Seen{What::OpenOrder, 20, ""}));
  EXPECT_EQ(pairs.status_of(ours(8)), nullptr);
  EXPECT_EQ(seen(pairs.take(reply(tws::ErrorMessage{7, 399, "warning", ""}))), (Seen{What::Other, 0, ""}));
  EXPECT_EQ(seen(pairs.take(reply(tws::Unreadable{"an order status", "field 3 ..."}))), (Seen{What::Other, 0, ""}));
  EXPECT_EQ(pairs.status_of(ours(7))->status, "Filled");
}

TEST(OrderPairs, AnEarlierOrderIsTakenInWithoutUndoingWhatCameHere) {
  std::map<std::int32_t, IbkrOpenOrder> shown;
  int asked = 0;
  OrderPairs pairs([&](const IbkrOrderKey& key) -> std::optional<IbkrOpenOrder> {
    ++asked;
    if (key.client_id != kOwnClient) return std::nullopt;
    auto it = shown.find(key.order_id);
    if (it == shown.end()) return std::nullopt;
    return it->second;
  });
  shown[7] = {std::make_shared<const tws::OpenOrder>(open_order(7, 150)), status(7, "Submitted", 4)};
  // A status of a shown order goes with the order shown.
  EXPECT_EQ(seen(pairs.take(reply(status(7, "Cancelled", 4)))), (Seen{What::Status, 150, "Cancelled"}));
  // Once taken in, the earlier record is not asked for again.
  const int after_first = asked;
  EXPECT_EQ(seen(pairs.take(reply(status(7, "Cancelled", 4)))), (Seen{What::Status, 150, "Cancelled"}));
  EXPECT_EQ(asked, after_first);

  // A status read here before the order was shown is newer than the one
  // shown with it, and stays when the order's own open order comes.
  EXPECT_EQ(seen(pairs.take(reply(status(9, "Filled", 10)))), (Seen{What::Status, 0, "Filled"}));
  shown[9] = {std::make_shared<const tws::OpenOrder>(open_order(9, 30)), status(9, "Submitted", 0)};
  EXPECT_EQ(seen(pairs.take(reply(open_order(9, 31)))), (Seen{What::OpenOrder, 31, "Filled"}));
}

// Order ids repeat across API clients, and every order entered in TWS has
// id 0: what pairs is the order, its client and id, or its perm id.
TEST(OrderPairs, OrdersThatShareAnIdStayApart) {
  OrderPairs pairs;
  EXPECT_EQ(seen(pairs.take(reply(open_order(1, 148)))), (Seen{What::OpenOrder, 148, ""}));
  EXPECT_EQ(seen(pairs.take(reply(open_order(1, 149.5, 2000)))), (Seen{What::OpenOrder, 149.5, ""}));
  // The other client's order is cancelled; ours works on.
  EXPECT_EQ(seen(pairs.take(reply(status(1, "Cancelled", 0, 2000)))), (Seen{What::Status, 149.5, "Cancelled"}));
  EXPECT_EQ(pairs.status_of(ours(1)), nullptr);
  EXPECT_EQ(seen(pairs.take(reply(status(1, "Submitted", 0)))), (Seen{What::Status, 148, "Submitted"}));
  EXPECT_EQ(pairs.status_of(IbkrOrderKey{2000, 1, 0})->status, "Cancelled");

  // Two orders entered in TWS, told apart by their perm ids.
  EXPECT_EQ(seen(pairs.take(reply(open_order(0, 10, 0, 41)))), (Seen{What::OpenOrder, 10, ""}));
  EXPECT_EQ(seen(pairs.take(reply(open_order(0, 20, 0, 42)))), (Seen{What::OpenOrder, 20, ""}));
  EXPECT_EQ(seen(pairs.take(reply(status(0, "Filled", 5, 0, 41)))), (Seen{What::Status, 10, "Filled"}));
  EXPECT_EQ(seen(pairs.take(reply(status(0, "Submitted", 0, 0, 42)))), (Seen{What::Status, 20, "Submitted"}));
}

}  // namespace
}  // namespace qorvane
