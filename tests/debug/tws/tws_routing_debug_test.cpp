// With the debug switch on, a TWS message that cannot be routed or decoded
// is told in one "[ibkr]" line and skipped; the next message still arrives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/debug.hpp"
#include "tws/tws_connection.hpp"

namespace qorvane::tws {
namespace {

TEST(TwsRoutingDebug, SkippedMessagesAreTold) {
  std::vector<std::string> lines;
  set_debug_sink([&](std::string_view l) { lines.emplace_back(l); });
  Connection c(TwsSocket(), 176, 2001, 1, std::chrono::milliseconds(100));
  // A channel for order updates, so a routed order status has somewhere to arrive.
  auto channel = c.add(Subscription::Route::OrderUpdates, 0);
  ASSERT_TRUE(channel.ok());
  Subscription updates(*channel, {}, Subscription::Route::OrderUpdates, 0, "");
  // Field 1 of message 3 must be an integer; "x" makes the whole message skipped.
  c.route(TwsMessage::from_fields({"3", "x"}));
  // Code 2104 is written as a notice, not as a skipped message.
  c.route(TwsMessage::from_fields({"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""}));
  // Request id 1073741999 matches no open request, so the reply is dropped.
  c.route(TwsMessage::from_fields({"63", "1", "1073741999", "DU1", "NetLiquidation", "1", "USD"}));
  // A well-formed order status after the three bad ones must still be routed.
  c.route(TwsMessage::from_fields({"3", "9", "Submitted", "0", "1", "0", "1", "0", "0", "1", "", "0"}));
  // Removed before checking, since the sink writes into the local lines.
  set_debug_sink(nullptr);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[ibkr] skipped TWS message (field 1 of message 3 is not an integer: \"x\"): 3|x",
                       "[ibkr] TWS notice 2104: Market data farm connection is OK:usfarm",
                       "[ibkr] skipped TWS message (reply for a request no longer open): "
                       "63|1|1073741999|DU1|NetLiquidation|1|USD",
                   }));
  auto r = updates.poll();
  ASSERT_EQ(r.status, Subscription::Status::Message);
  ASSERT_TRUE(r.get_if<OrderStatus>());
  EXPECT_EQ(r.get_if<OrderStatus>()->order_id, 9);
  // The skipped messages added nothing to the subscription.
  EXPECT_EQ(updates.poll().status, Subscription::Status::Nothing);
}

}  // namespace
}  // namespace qorvane::tws
