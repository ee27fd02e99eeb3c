// place_order against the fake dxTrade server: the pre-check and the order
// carry the same body and the same 16 headers, byte for byte; the "[order]"
// lines; every failure of the order request; a stalling server.
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "support/dxtrade_rest_fixture.hpp"

namespace qorvane::dxtrade {
namespace {

using testservers::dxtrade::FakeReply;
using testservers::dxtrade::RecordedRequest;


// Fixture whose random source hands out uuid_of(42) to uuid_of(47) in turn; as a request number
// each becomes 1000 plus its value mod 9000, so the first order carries 1042.
class PlaceOrderTest : public testing::DxTradeRestTest {
 protected:
  // One draw per order: 1042, 1043, ... and 1047 for every later order.
  PlaceOrderTest() {
    random_ = std::make_shared<testing::FixedRandom>(std::vector<Uuid>{
        testing::uuid_of(42), testing::uuid_of(43), testing::uuid_of(44), testing::uuid_of(45), testing::uuid_of(46),
        testing::uuid_of(47)});
  }

  // Symbol "ABC" and "DAY" are fixed, the limit defaults to 187.5 and the stop to none; the last
  // argument "1234" is what the first test expects as the leg's instrumentId.
  Result<std::string> place(std::string_view side, std::string_view type, double quantity,
                            std::optional<double> limit = 187.5, std::optional<double> stop = std::nullopt) {
    return broker_->place_order("ABC", side, type, quantity, limit, stop, "DAY", std::nullopt, "1234");
  }
};

// Each case places one order and checks that exactly two POSTs went out, the pre-check first and
// then the order, with identical bodies and identical header lists.
TEST_F(PlaceOrderTest, PreCheckThenOrderWithOneBodyAndOneHeaderList) {
  struct Case {
    const char* side;
    const char* type;
    double quantity;
    std::string tail;  // the body from "orderSide" on
    bool limit = true;
  };
  // The expected texts pin the number format: a SELL quantity is written negated (2.5 becomes
  // -2.5), a whole 100 prints without a fraction, zero prints as 0.0, -0.0 keeps its sign, and the
  // MARKET case leaves out limitPrice.
  const Case cases[] = {
      {"BUY", "LIMIT", 100, R"("orderSide":"BUY","orderType":"LIMIT","quantity":100,)"},
      {"SELL", "LIMIT", 100, R"("orderSide":"SELL","orderType":"LIMIT","quantity":-100,)"},
      {"SELL", "LIMIT", 2.5, R"("orderSide":"SELL","orderType":"LIMIT","quantity":-2.5,)"},
      {"BUY", "LIMIT", 0, R"("orderSide":"BUY","orderType":"LIMIT","quantity":0.0,)"},
      {"SELL", "LIMIT", -0.0, R"("orderSide":"SELL","orderType":"LIMIT","quantity":-0.0,)"},
      {"BUY", "MARKET", 100, R"("orderSide":"BUY","orderType":"MARKET","quantity":100,)", false},
  };
  // Keys run in alphabetical order through the whole body: accountId, additionalParameters, legs,
  // then limitPrice, orderSide, orderType, quantity, requestId, timeInForce.
  const std::string head =
      R"({"accountId":"A1","additionalParameters":{"DXBRO_ROUTING":"SMART"},)"
      R"("legs":[{"instrumentId":1234,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"ABC"}],)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tail);
    // Read before the call so the expected headers carry the jar as it stood when both requests
    // were sent.
    const std::string cookie_value = cookie();
    ::testing::internal::CaptureStderr();
    // The "[order] lines" go to standard error; they are captured and dropped here because
    // OrderLinesForEveryPreCheckAnswer checks them.
    auto placed = place(c.side, c.type, c.quantity);
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(placed.ok()) << placed.error().to_string();
    // The fake server's order ids count from 7001, so the case at index 2 expects "7003".
    EXPECT_EQ(*placed, R"({"orderId":")" + std::to_string(7000 + (&c - cases) + 1) + R"(","status":"ACCEPTED"})");

    // A new number on every call; the pre-check and the order share it.
    const std::string request_id = "gwt-uid-" + std::to_string(1042 + (&c - cases)) + "-" + testing::kTrackingId;
    // For the MARKET case this leaves out the limitPrice field, so its body is shorter and its
    // expected header list follows from body.size().
    const std::string body = head + (c.limit ? R"("limitPrice":187.5,)" : "") + c.tail + R"("requestId":")" +
                             request_id + R"(","timeInForce":"DAY"})";
    auto sent = new_requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].target, "/api/prospectiveMetrics/orders/single");
    EXPECT_EQ(sent[1].target, "/api/orders/single");
    for (const RecordedRequest& r : sent) {
      EXPECT_EQ(r.method, "POST");
      EXPECT_EQ(r.body, body);
      // Both requests must match the same list built from the body length and the cookie, so no
      // header may differ between pre-check and order.
      EXPECT_EQ(r.headers, common_set(body.size(), cookie_value));
    }
  }
}

// A non-finite quantity, limit or stop fails with a "JSON error" before anything is logged or
// sent.
TEST_F(PlaceOrderTest, NumbersThatAreNotFiniteAreRefusedBeforeAnyRequest) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double quantity;
    std::optional<double> limit, stop;
    const char* text;
  } cases[] = {
      {kInf, 187.5, std::nullopt, "JSON error: order quantity inf is not a finite number"},
      {std::nan(""), 187.5, std::nullopt, "JSON error: order quantity NaN is not a finite number"},
      {100, -kInf, std::nullopt, "JSON error: order limit price -inf is not a finite number"},
      {100, 187.5, std::nan(""), "JSON error: order stop price NaN is not a finite number"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    // STOP_LIMIT with both prices given lets each price reach the check; each case has one bad
    // value, and the text names its field and prints inf, -inf or NaN.
    auto placed = place("BUY", "STOP_LIMIT", c.quantity, c.limit, c.stop);
    // An empty capture shows that not even the "[order] payload" line was written.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(placed.ok());
    EXPECT_EQ(placed.error().to_string(), c.text);
  }
  // Checked once after all four cases: none of them produced any request.
  EXPECT_TRUE(new_requests().empty());
}

// The pre-check's answer changes only its own log line; in every case the order still follows and
// succeeds.
TEST_F(PlaceOrderTest, OrderLinesForEveryPreCheckAnswer) {
  struct Case {
    FakeReply precheck;
    std::string line;
  };
  const std::string base = server_.base_url();
  const std::string long_text(600, 'x');
  // resultingBP is rounded to two decimals and estimatedBPEffect to four (12345.678 gives
  // 12345.68, -18750.12346 gives -18750.1235); other JSON is logged raw, cut to 500 characters,
  // and a 500 status logs the failure.
  const Case cases[] = {
      {FakeReply::json(200, R"({"resultingBP":12345.678,"estimatedBPEffect":-18750.12346,"metrics":{"potentialDayTrader":true}})"),
       "[order] pre-check: resultingBP=12345.68, estimatedBPEffect=-18750.1235, PDT=true"},
      {FakeReply::json(200, R"({"buyingPower":1})"), R"([order] pre-check response: {"buyingPower":1})"},
      {FakeReply::json(200, long_text), "[order] pre-check response: " + long_text.substr(0, 500)},
      {FakeReply::json(500, R"({"message":"metrics down"})"),
       "[order] pre-check failed (continuing): HTTP 500 from " + base +
           R"(/api/prospectiveMetrics/orders/single: {"message":"metrics down"})"},
  };
  // The handler is registered once and reads the case through this pointer, which the loop moves
  // before each call.
  const Case* current = nullptr;
  server_.on("POST", "/api/prospectiveMetrics/orders/single",
             [&](const RecordedRequest&) -> std::optional<FakeReply> { return current->precheck; });
  for (const auto& c : cases) {
    current = &c;
    ::testing::internal::CaptureStderr();
    auto placed = place("BUY", "LIMIT", 100);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(placed.ok()) << placed.error().to_string();  // the pre-check never stops the order
    // The last request is the order, whose body the first test shows is the same as the
    // pre-check's.
    const std::string body = new_requests().back().body;
    // The exact sequence is payload, pre-check POST, the case's answer line, then the order POST,
    // each ending in a newline.
    EXPECT_EQ(err, "[order] payload: " + body + "\n[order] POST " + base +
                       "/api/prospectiveMetrics/orders/single (pre-check)\n" + c.line + "\n[order] POST " + base +
                       "/api/orders/single (order)\n");
  }
}

// A 400 refusal, a body that is not UTF-8, and a host that cannot be reached each fail the order,
// with different error kinds.
TEST_F(PlaceOrderTest, FailuresOfTheOrderRequest) {
  // Other symbols get std::nullopt, which leaves the request to the server's own answer.
  server_.on("POST", "/api/orders/single", [](const RecordedRequest& r) -> std::optional<FakeReply> {
    if (r.body.find(R"("symbol":"BAD")") != std::string::npos) {
      return FakeReply::json(400, R"({"message":"Insufficient buying power"})");
    }
    if (r.body.find(R"("symbol":"BIN")") != std::string::npos) return FakeReply::json(200, "\xff\xfe");
    return std::nullopt;
  });
  ::testing::internal::CaptureStderr();
  auto refusal = broker_->place_order("BAD", "BUY", "LIMIT", 1, 1.5, std::nullopt, "DAY", std::nullopt, std::nullopt);
  auto unreadable = broker_->place_order("BIN", "BUY", "LIMIT", 1, 1.5, std::nullopt, "DAY", std::nullopt, std::nullopt);
  // The unreachable broker is made inside the first capture, so anything it writes while being set
  // up is dropped; only the lines of its place_order are kept in err.
  auto gone = unreachable_broker();
  ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  auto unreachable = gone->place_order("ABC", "BUY", "LIMIT", 1, 1.5, std::nullopt, "DAY", std::nullopt, std::nullopt);
  const std::string err = ::testing::internal::GetCapturedStderr();

  ASSERT_FALSE(refusal.ok());
  EXPECT_EQ(refusal.error().to_string(), "HTTP error: HTTP 400 from " + server_.base_url() +
                                             R"(/api/orders/single: {"message":"Insufficient buying power"})");
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().to_string(), "IO error: stream did not contain valid UTF-8");
  ASSERT_FALSE(unreachable.ok());
  // An unreachable host gives an "HTTP error:" whose rest is checked by the refused helper.
  EXPECT_TRUE(refused(unreachable.error().to_string(), "HTTP error: "));
  // Both requests were still tried, each with its line.
  const std::size_t line = err.find("[order] pre-check failed (continuing): ");
  ASSERT_NE(line, std::string::npos) << err;
  // The substring runs from the found line to its newline, so only that one line is handed to
  // refused.
  EXPECT_TRUE(refused(err.substr(line, err.find('\n', line) - line), "[order] pre-check failed (continuing): "));
  EXPECT_NE(err.find("/api/orders/single (order)\n"), std::string::npos) << err;
}

// The second base argument sets a one-second deadline, available to the test as deadline_.
class StallingServerTest : public testing::DxTradeRestTest {
 protected:
  StallingServerTest() : DxTradeRestTest(std::nullopt, std::chrono::seconds(1)) {}
};

// Every call blocks the terminal's thread, so each is bounded by the agent's
// deadline: a stalled pre-check and a stalled order give the deadline's
// error once both deadlines have passed, however long the server stays
// silent.
TEST_F(StallingServerTest, AStalledServerEndsTheCallWithTheDeadlineError) {
  // A stalling reply never answers, so each request can end only when its deadline runs out.
  FakeReply stall;
  stall.stall = true;
  server_.on("POST", "/api/prospectiveMetrics/orders/single", [stall](const RecordedRequest&) { return stall; });
  server_.on("POST", "/api/orders/single", [stall](const RecordedRequest&) { return stall; });
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  auto placed = broker_->place_order("ABC", "BUY", "LIMIT", 1, 1.5, std::nullopt, "DAY", std::nullopt, std::nullopt);
  const auto took = std::chrono::steady_clock::now() - start;
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(placed.ok());
  EXPECT_EQ(placed.error().kind(), Error::Kind::Http);
  EXPECT_NE(placed.error().message().find("timed out"), std::string::npos) << placed.error().message();
  // Two stalled requests each wait out the deadline; with one second that is at least 1.95 s, with
  // 50 ms allowed for timer slack.
  EXPECT_GE(took, 2 * deadline_ - std::chrono::milliseconds(50));
  EXPECT_LT(took, std::chrono::seconds(10));
}

}  // namespace
}  // namespace qorvane::dxtrade
