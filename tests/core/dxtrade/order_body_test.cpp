// The order JSON of place_order: key order, the quantity's number forms,
// which prices go out, the instrument id rule, and the refusal of numbers
// that are not finite.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "dxtrade/place_order.hpp"

namespace qorvane::dxtrade {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The baseline ticket that every case changes.
OrderTicket limit_buy() {
  OrderTicket t;
  t.symbol = "ABC";
  t.side = "BUY";
  t.order_type = "LIMIT";
  t.quantity = 100;
  t.limit_price = 187.5;
  t.time_in_force = "DAY";
  t.instrument_id = "1234";
  return t;
}

// The body of limit_buy() with a route, between its fixed ends.
std::string leg(std::string_view instrument) {
  // The instrument argument is the instrumentId member with its comma, or "" to leave it out.
  return std::string(R"([{)") + std::string(instrument) + R"("positionEffect":"OPENING","ratioQuantity":1,"symbol":"ABC"}])";
}

TEST(OrderBody, KeysInByteOrderAndTheNumberForms) {
  struct Case {
    const char* name;
    void (*change)(OrderTicket&);
    bool route;
    std::string body;
  };
  // Keys come in byte order, and additionalParameters appears only when a route is given.
  const std::string head = R"({"accountId":"A1","additionalParameters":{"DXBRO_ROUTING":"SMART"},"legs":)";
  const std::string limit_head = head + leg(R"("instrumentId":1234,)") + R"(,"limitPrice":187.5,)";
  // Only "SELL" negates, and the sign given is dropped. Whole quantities are written as integers
  // and zero as 0.0 or -0.0. 1e300 saturates to the least int64. Limit goes out for LIMIT and
  // STOP_LIMIT, stop only for STOP types, and positionEffect defaults to OPENING.
  const Case cases[] = {
      {"limit buy", [](OrderTicket&) {}, true,
       limit_head + R"("orderSide":"BUY","orderType":"LIMIT","quantity":100,"requestId":"RID","timeInForce":"DAY"})"},
      {"sell negates", [](OrderTicket& t) { t.side = "SELL"; }, true,
       limit_head + R"("orderSide":"SELL","orderType":"LIMIT","quantity":-100,"requestId":"RID","timeInForce":"DAY"})"},
      {"fraction on a sell", [](OrderTicket& t) { t.side = "SELL", t.quantity = 2.5; }, true,
       limit_head + R"("orderSide":"SELL","orderType":"LIMIT","quantity":-2.5,"requestId":"RID","timeInForce":"DAY"})"},
      {"zero on a buy", [](OrderTicket& t) { t.quantity = 0; }, true,
       limit_head + R"("orderSide":"BUY","orderType":"LIMIT","quantity":0.0,"requestId":"RID","timeInForce":"DAY"})"},
      {"zero on a sell", [](OrderTicket& t) { t.side = "SELL", t.quantity = 0; }, true,
       limit_head + R"("orderSide":"SELL","orderType":"LIMIT","quantity":-0.0,"requestId":"RID","timeInForce":"DAY"})"},
      {"minus zero on a buy", [](OrderTicket& t) { t.quantity = -0.0; }, true,
       limit_head + R"("orderSide":"BUY","orderType":"LIMIT","quantity":0.0,"requestId":"RID","timeInForce":"DAY"})"},
      {"sign ignored", [](OrderTicket& t) { t.quantity = -3; }, true,
       limit_head + R"("orderSide":"BUY","orderType":"LIMIT","quantity":3,"requestId":"RID","timeInForce":"DAY"})"},
      {"lower-case sell stays positive", [](OrderTicket& t) { t.side = "sell"; }, true,
       limit_head + R"("orderSide":"sell","orderType":"LIMIT","quantity":100,"requestId":"RID","timeInForce":"DAY"})"},
      {"huge whole quantity saturates", [](OrderTicket& t) { t.side = "SELL", t.quantity = 1e300; }, true,
       limit_head +
           R"("orderSide":"SELL","orderType":"LIMIT","quantity":-9223372036854775808,"requestId":"RID","timeInForce":"DAY"})"},
      {"whole price as a real", [](OrderTicket& t) { t.limit_price = 100; }, true,
       head + leg(R"("instrumentId":1234,)") +
           R"(,"limitPrice":100.0,"orderSide":"BUY","orderType":"LIMIT","quantity":100,"requestId":"RID","timeInForce":"DAY"})"},
      {"market drops the limit price", [](OrderTicket& t) { t.order_type = "MARKET"; }, true,
       head + leg(R"("instrumentId":1234,)") +
           R"(,"orderSide":"BUY","orderType":"MARKET","quantity":100,"requestId":"RID","timeInForce":"DAY"})"},
      {"stop limit carries both", [](OrderTicket& t) { t.order_type = "STOP_LIMIT", t.stop_price = 180.25; }, true,
       limit_head +
           R"("orderSide":"BUY","orderType":"STOP_LIMIT","quantity":100,"requestId":"RID","stopPrice":180.25,"timeInForce":"DAY"})"},
      {"stop market carries the stop only", [](OrderTicket& t) { t.order_type = "STOP_MARKET", t.stop_price = 180.25; },
       true,
       head + leg(R"("instrumentId":1234,)") +
           R"(,"orderSide":"BUY","orderType":"STOP_MARKET","quantity":100,"requestId":"RID","stopPrice":180.25,"timeInForce":"DAY"})"},
      {"limit ignores a stop price", [](OrderTicket& t) { t.stop_price = 1; }, true,
       limit_head + R"("orderSide":"BUY","orderType":"LIMIT","quantity":100,"requestId":"RID","timeInForce":"DAY"})"},
      {"no route, no additionalParameters", [](OrderTicket&) {}, false,
       R"({"accountId":"A1","legs":)" + leg(R"("instrumentId":1234,)") +
           R"(,"limitPrice":187.5,"orderSide":"BUY","orderType":"LIMIT","quantity":100,"requestId":"RID","timeInForce":"DAY"})"},
      {"position effect given", [](OrderTicket& t) { t.position_effect = "CLOSING", t.instrument_id.reset(); }, false,
       R"({"accountId":"A1","legs":[{"positionEffect":"CLOSING","ratioQuantity":1,"symbol":"ABC"}],"limitPrice":187.5,)"
       R"("orderSide":"BUY","orderType":"LIMIT","quantity":100,"requestId":"RID","timeInForce":"DAY"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OrderTicket t = limit_buy();
    c.change(t);
    // The last argument is the route; nullopt leaves additionalParameters out.
    auto body = order_body(t, "A1", "RID", c.route ? std::optional<std::string>("SMART") : std::nullopt);
    ASSERT_TRUE(body.ok()) << body.error().to_string();
    EXPECT_EQ(*body, c.body);
  }
}

TEST(OrderBody, InstrumentIdOnlyWhenItIsASixtyFourBitInteger) {
  struct Case {
    const char* id;
    const char* member;  // "" when left out
  } cases[] = {
      {"+42", R"("instrumentId":42,)"},
      {"007", R"("instrumentId":7,)"},
      {"-5", R"("instrumentId":-5,)"},
      {"9223372036854775807", R"("instrumentId":9223372036854775807,)"},
      {"-9223372036854775808", R"("instrumentId":-9223372036854775808,)"},
      {"9223372036854775808", ""},
      {"12345678901234567890", ""},
      {"-", ""},
      {"+", ""},
      {"", ""},
      {"12a", ""},
      {" 12", ""},
      {"1.0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    OrderTicket t = limit_buy();
    t.instrument_id = c.id;
    auto body = order_body(t, "A1", "RID", std::nullopt);
    ASSERT_TRUE(body.ok());
    // Only the legs part is checked, since instrumentId sits inside the leg.
    EXPECT_NE(body->find(R"("legs":)" + leg(c.member)), std::string::npos) << *body;
  }
}

TEST(OrderBody, TextsAreEscapedAndTheEmptyAccountIsSent) {
  OrderTicket t = limit_buy();
  t.symbol = "A\"B\\C";
  t.instrument_id.reset();
  // The empty account id and the request id are both written as given.
  auto body = order_body(t, "", "gwt-uid-1000-", std::nullopt);
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(*body,
            R"({"accountId":"","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"A\"B\\C"}],)"
            R"("limitPrice":187.5,"orderSide":"BUY","orderType":"LIMIT","quantity":100,"requestId":"gwt-uid-1000-","timeInForce":"DAY"})");
}

TEST(OrderBody, RefusesNumbersThatAreNotFinite) {
  struct Case {
    void (*change)(OrderTicket&);
    const char* text;
  } cases[] = {
      {[](OrderTicket& t) { t.quantity = kInf; }, "JSON error: order quantity inf is not a finite number"},
      {[](OrderTicket& t) { t.quantity = -kInf; }, "JSON error: order quantity -inf is not a finite number"},
      {[](OrderTicket& t) { t.quantity = kNaN; }, "JSON error: order quantity NaN is not a finite number"},
      {[](OrderTicket& t) { t.limit_price = kInf; }, "JSON error: order limit price inf is not a finite number"},
      // Refused even where the type would leave the price out: it is a
      // caller's fault, never a value worth sending.
      {[](OrderTicket& t) { t.order_type = "MARKET", t.limit_price = kNaN; },
       "JSON error: order limit price NaN is not a finite number"},
      {[](OrderTicket& t) { t.order_type = "STOP_MARKET", t.stop_price = -kInf; },
       "JSON error: order stop price -inf is not a finite number"},
  };
  for (const auto& c : cases) {
    OrderTicket t = limit_buy();
    c.change(t);
    auto body = order_body(t, "A1", "RID", std::nullopt);
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.error().to_string(), c.text);
  }
}

}  // namespace
}  // namespace qorvane::dxtrade
