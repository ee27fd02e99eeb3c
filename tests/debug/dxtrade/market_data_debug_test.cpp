// The "[instruments]", "[quotes]", "[depth]", "[tas]" and "[orders]" lines
// of the subscriptions and the history request. This binary runs with
// QORVANE_DEBUG set.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/debug.hpp"
#include "support/dxtrade_rest_fixture.hpp"

namespace qorvane::dxtrade {
namespace {

using Lines = std::vector<std::string>;
using testservers::dxtrade::FakeReply;
using testservers::dxtrade::RecordedRequest;

// Fixture that records every debug line, without filtering, under a mutex so take() can hand back
// an exact, ordered list.
class MarketDataDebugLines : public testing::DxTradeRestTest {
 protected:
  void SetUp() override {
    // The debug check runs before the base SetUp, so a binary started without QORVANE_DEBUG fails
    // before any fake server work is done.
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

// The 700-character marketdata answer shows that the quotes response line keeps only its first 500
// characters; the other endpoints answer "{}". Subscribing quotes also writes an instrument
// subscription first, and removing XYZ from depth sends two entries, one per model filter.
TEST_F(MarketDataDebugLines, AnswerLines) {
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
}

// Each failure line, for a server that refuses every request (500) and
// for one nobody answers; the failed instrument subscription does not stop
// the quote subscription.
TEST_F(MarketDataDebugLines, EveryFailureLine) {
  struct Request {
    const char* method;
    const char* path;
    // Each expected failure line is this text followed by the client's error.
    const char* failed;  // the line's text before the client's
  };
  const Request requests[] = {
      {"PUT", "/api/instruments/subscribeInstrumentSymbols", "[instruments] subscribe failed: "},
      {"PUT", "/api/marketdata", "[quotes] marketdata subscribe failed: "},
      {"PUT", "/api/marketdepth", "[depth] marketdepth subscribe failed: "},
      {"PUT", "/api/timeandsale", "[tas] timeandsale subscribe failed: "},
      {"POST", "/api/orders/historyToOrders", "[orders] historyToOrders failed: "},
  };
  for (const auto& r : requests) {
    // Every route answers 500 with body "down", so each request fails with a known message.
    server_.on(r.method, r.path, [](const RecordedRequest&) { return FakeReply::json(500, "down"); });
  }
  // Only four calls are made, yet five requests fail, because subscribe_quotes also sends the
  // instrument subscription. All calls must still return ok, since the failures show up only in
  // the log.
  auto run = [](DxTradeBroker& b) {
    EXPECT_TRUE(b.subscribe_quotes({"ABC"}).ok());
    EXPECT_TRUE(b.subscribe_depth({"ABC"}, {}).ok());
    EXPECT_TRUE(b.subscribe_time_and_sales({"ABC"}, {}).ok());
    EXPECT_TRUE(b.request_order_history(17, 42).ok());
  };
  const std::string base = server_.base_url();
  auto gone = unreachable_broker();
  for (DxTradeBroker* broker : {broker_.get(), gone.get()}) {
    SCOPED_TRACE(broker->base_url);
    run(*broker);
    const Lines lines = take();
    // Each of the five requests logs its request line and then its failure, so 10 lines are
    // expected and failure i is at index 2 * i + 1. For example, the history failure is at index
    // 9.
    ASSERT_EQ(lines.size(), 10u);
    for (std::size_t i = 0; i < 5; ++i) {
      const std::string& failed = lines[2 * i + 1];
      if (broker == broker_.get()) {
        // Only the history request, i == 4, carries a query string in its URL.
        const std::string target = std::string(requests[i].path) + (i == 4 ? "?from=17&to=42" : "");
        EXPECT_EQ(failed, requests[i].failed + std::string("HTTP 500 from ") + base + target + ": down");
      } else {
        // Nobody answers the unreachable broker, so there is no HTTP status and the error text is
        // not fixed; refused is given the line and its expected start.
        EXPECT_TRUE(refused(failed, requests[i].failed));
      }
    }
  }
}

}  // namespace
}  // namespace qorvane::dxtrade
