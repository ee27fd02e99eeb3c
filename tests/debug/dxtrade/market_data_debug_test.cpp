// The "[instruments]", "[quotes]", "[depth]", "[tas]" and "[orders]" lines
// of the subscriptions and the history request. This binary runs with
// QORVANE_DEBUG set.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "debug.hpp"
#include "support/dxtrade_rest_fixture.hpp"

namespace qorvane::dxtrade {
namespace {

using Lines = std::vector<std::string>;
using testservers::dxtrade::FakeReply;
using testservers::dxtrade::RecordedRequest;

class MarketDataDebugLines : public testing::DxTradeRestTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(debug_enabled()) << "run this binary with QORVANE_DEBUG set";
    DxTradeRestTest::SetUp();
    set_debug_sink([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  void TearDown() override { set_debug_sink(nullptr); }

  Lines take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(lines_, {});
  }

  std::mutex mutex_;
  Lines lines_;
};

TEST_F(MarketDataDebugLines, AnswersAndFailures) {
  const std::string base = server_.base_url();
  const std::string long_answer(700, 'q');
  server_.on("PUT", "/api/marketdata", [&](const RecordedRequest&) { return FakeReply::json(200, long_answer); });
  EXPECT_TRUE(broker_->subscribe_quotes({"ABC"}).ok());
  EXPECT_TRUE(broker_->subscribe_depth({}, {"XYZ"}).ok());
  EXPECT_TRUE(broker_->subscribe_time_and_sales({"ABC"}, {"XYZ"}).ok());
  EXPECT_TRUE(broker_->request_order_history(17, 42).ok());
  EXPECT_EQ(take(), (Lines{
                        "[instruments] PUT " + base + R"(/api/instruments/subscribeInstrumentSymbols body={"instruments":["ABC"]})",
                        "[instruments] subscribe response: {}",
                        "[quotes] PUT " + base + R"(/api/marketdata body={"symbolsToAdd":["ABC"],"symbolsToRemove":[]})",
                        "[quotes] marketdata subscribe response: " + long_answer.substr(0, 500),
                        "[depth] PUT " + base +
                            R"(/api/marketdepth body={"symbolsToAdd":[],"symbolsToRemove":[{"modelFilter":"ORDER","symbol":"XYZ"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"XYZ"}]})",
                        "[depth] marketdepth subscribe response: {}",
                        "[tas] PUT " + base + R"(/api/timeandsale body={"symbolsToAdd":["ABC"],"symbolsToRemove":["XYZ"]})",
                        "[tas] timeandsale subscribe response: {}",
                        "[orders] POST " + base + "/api/orders/historyToOrders?from=17&to=42",
                        "[orders] historyToOrders request accepted",
                    }));

  auto gone = make_broker(testing::unreachable_base_url());
  EXPECT_TRUE(gone->subscribe_quotes({"ABC"}).ok());
  EXPECT_TRUE(gone->request_order_history(1, 2).ok());
  Lines lines = take();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1].rfind("[instruments] subscribe failed: ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[3].rfind("[quotes] marketdata subscribe failed: ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[5].rfind("[orders] historyToOrders failed: ", 0), 0u) << lines[5];
  EXPECT_NE(lines[5].find("127.0.0.1"), std::string::npos) << lines[5];

  server_.on("PUT", "/api/timeandsale", [](const RecordedRequest&) { return FakeReply::json(503, "busy"); });
  EXPECT_TRUE(broker_->subscribe_time_and_sales({"ABC"}, {}).ok());
  lines = take();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "[tas] timeandsale subscribe failed: HTTP 503 from " + base + "/api/timeandsale: busy");
}

}  // namespace
}  // namespace qorvane::dxtrade
