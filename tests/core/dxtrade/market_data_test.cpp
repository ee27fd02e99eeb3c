// The market-data subscriptions and the order-history request against the
// fake dxTrade server: each request's method, target, headers and body, and
// success whatever the server answers, without a word while the debug
// switch is off.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/dxtrade_rest_fixture.hpp"

namespace qorvane::dxtrade {
namespace {

using testservers::dxtrade::FakeReply;
using testservers::dxtrade::RecordedRequest;

class MarketDataTest : public testing::DxTradeRestTest {};

// One request the call is expected to send.
struct Sent {
  std::string method, target, body;
};

TEST_F(MarketDataTest, EveryRequestAsRecorded) {
  struct Case {
    const char* name;
    std::function<Result<void>(DxTradeBroker&)> call;
    std::vector<Sent> sent;
  };
  const Case cases[] = {
      {"quotes of one symbol", [](DxTradeBroker& b) { return b.subscribe_quotes({"ABC"}); },
       {{"PUT", "/api/instruments/subscribeInstrumentSymbols", R"({"instruments":["ABC"]})"},
        {"PUT", "/api/marketdata", R"({"symbolsToAdd":["ABC"],"symbolsToRemove":[]})"}}},
      {"quotes keep the caller's order", [](DxTradeBroker& b) { return b.subscribe_quotes({"ZZ", "A\"B"}); },
       {{"PUT", "/api/instruments/subscribeInstrumentSymbols", R"({"instruments":["ZZ","A\"B"]})"},
        {"PUT", "/api/marketdata", R"({"symbolsToAdd":["ZZ","A\"B"],"symbolsToRemove":[]})"}}},
      {"depth", [](DxTradeBroker& b) { return b.subscribe_depth({"ABC"}, {"XYZ"}); },
       {{"PUT", "/api/marketdepth",
         R"({"symbolsToAdd":[{"modelFilter":"ORDER","symbol":"ABC"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"ABC"}],)"
         R"("symbolsToRemove":[{"modelFilter":"ORDER","symbol":"XYZ"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"XYZ"}]})"}}},
      {"depth of two, nothing removed", [](DxTradeBroker& b) { return b.subscribe_depth({"A", "B"}, {}); },
       {{"PUT", "/api/marketdepth",
         R"({"symbolsToAdd":[{"modelFilter":"ORDER","symbol":"A"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"A"},)"
         R"({"modelFilter":"ORDER","symbol":"B"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"B"}],"symbolsToRemove":[]})"}}},
      {"time and sales", [](DxTradeBroker& b) { return b.subscribe_time_and_sales({"ABC"}, {}); },
       {{"PUT", "/api/timeandsale", R"({"symbolsToAdd":["ABC"],"symbolsToRemove":[]})"}}},
      {"history", [](DxTradeBroker& b) { return b.request_order_history(17, 42); },
       {{"POST", "/api/orders/historyToOrders?from=17&to=42", ""}}},
      {"history before 1970", [](DxTradeBroker& b) { return b.request_order_history(-5, 1767243600000); },
       {{"POST", "/api/orders/historyToOrders?from=-5&to=1767243600000", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cookie_value = cookie();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(c.call(*broker_).ok());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Gives only the requests made since the last call, so each case sees its own.
    auto sent = new_requests();
    ASSERT_EQ(sent.size(), c.sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].method, c.sent[i].method);
      EXPECT_EQ(sent[i].target, c.sent[i].target);
      EXPECT_EQ(sent[i].body, c.sent[i].body);
      // A POST without a body still says Content-Length: 0.
      EXPECT_EQ(sent[i].headers, common_set(c.sent[i].body.size(), cookie_value));
    }
  }
}

TEST_F(MarketDataTest, RefusedOrUnreachableServersAreNoFailure) {
  for (const char* path : {"/api/instruments/subscribeInstrumentSymbols", "/api/marketdata", "/api/marketdepth",
                           "/api/timeandsale", "/api/orders/historyToOrders"}) {
    // The history request is a POST and the others are PUTs, so each override matches the method
    // the broker uses.
    server_.on(path == std::string("/api/orders/historyToOrders") ? "POST" : "PUT", path,
               [](const RecordedRequest&) { return FakeReply::json(500, "down"); });
  }
  auto gone = unreachable_broker();
  // Neither a 500 answer nor an unreachable server fails any of these calls.
  for (DxTradeBroker* b : {broker_.get(), gone.get()}) {
    EXPECT_TRUE(b->subscribe_quotes({"ABC"}).ok());
    EXPECT_TRUE(b->subscribe_depth({"ABC"}, {}).ok());
    EXPECT_TRUE(b->subscribe_time_and_sales({"ABC"}, {}).ok());
    EXPECT_TRUE(b->request_order_history(1, 2).ok());
  }
  // The failed instrument subscription did not stop the quote subscription.
  EXPECT_EQ(new_requests().size(), 5u);
  EXPECT_EQ(broker_->name(), "dxtrade");
}

}  // namespace
}  // namespace qorvane::dxtrade
