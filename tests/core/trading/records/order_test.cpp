/*
 * Tests reading an Order and its legs from JSON, and writing an Order back as JSON text. Reading
 * accepts either an object keyed by field name or a positional array. Id fields take text or any
 * JSON value and keep it as text, while the real fields turn bad values into absent ones instead
 * of failing. Other wrongly typed fields fail with an exact message. Writing gives every written
 * field, with null for absent ones, and the last test pins that reading the written text gives
 * back the same order, apart from non-finite numbers and unwritten fields.
 */
#include "trading/records/order.hpp"

#include <gtest/gtest.h>

#include "support/json_doc.hpp"

namespace qorvane {
namespace {

using testing::JsonDoc;

// Wraps parsing and reading so each case takes one call. The parsed document lives only for this
// call.
Result<Order> read_order(std::string_view text) {
  JsonDoc doc(text);
  return deserialize_order(doc.root());
}

// Success maps to the marker "<ok>", so a table of expected errors shows a plain mismatch when a
// read unexpectedly succeeds.
std::string error_of(std::string_view text) {
  auto r = read_order(text);
  return r ? std::string("<ok>") : r.error().message();
}

// Numbers keep their JSON form as text: 1.5e3 becomes "1500.0", 1e20 becomes "1e+20", and the u64
// maximum stays exact. A boolean becomes "true", and an object is written again with sorted keys
// and its escapes kept. Only null gives an absent id.
TEST(OrderReading, IdsAreTextOrNumber) {
  struct Case {
    const char* json;
    std::optional<std::string> order_id;
  } cases[] = {
      {R"({"orderId":12345})", "12345"},
      {R"({"orderId":1.5e3})", "1500.0"},
      {R"({"orderId":0.25})", "0.25"},
      {R"({"orderId":1e20})", "1e+20"},
      {R"({"orderId":-7})", "-7"},
      {R"({"orderId":18446744073709551615})", "18446744073709551615"},
      {R"({"orderId":true})", "true"},
      {R"({"orderId":null})", std::nullopt},
      {R"({"orderId":"A-1"})", "A-1"},
      {R"({"orderId":{"b":1,"a":[2,"x\"y"]}})", R"({"a":[2,"x\"y"],"b":1})"},
  };
  for (const auto& c : cases) {
    auto order = read_order(c.json);
    ASSERT_TRUE(order) << c.json << ": " << order.error().message();
    EXPECT_EQ(order->orderId, c.order_id) << c.json;
  }
  // orderChainId is read the same way as the other id fields.
  auto chain = read_order(R"({"orderChainId":"77"})");
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->orderChainId, "77");
}

// Fields outside the lenient reals are strict. createdTime needs an integer, so 1.5 and "1" are
// both refused. 9223372036854775808 is one past the i64 maximum and is reported as an invalid
// value, not a wrong type. An array of 29 elements is too long: 28 is the most the positional form
// takes.
TEST(OrderReading, FieldKindErrors) {
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"account":5})", "invalid type: integer `5`, expected a string"},
      // Both fields are bad: the first in key order is reported.
      {R"({"status":7,"account":5})", "invalid type: integer `5`, expected a string"},
      {R"({"createdTime":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"createdTime":"1"})", "invalid type: string \"1\", expected i64"},
      {R"({"version":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"finalStatus":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"legs":{}})", "invalid type: map, expected a sequence"},
      {R"({"legs":[{"instrument":5}]})", "invalid type: integer `5`, expected a string"},
      {R"({"legs":[3]})", "invalid type: integer `3`, expected struct OrderLeg"},
      {R"("x")", "invalid type: string \"x\", expected struct Order"},
      {R"(null)", "invalid type: null, expected struct Order"},
      {R"([null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])",
       "invalid length 29, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.json), c.error) << c.json;
}

// Every bad real here ("10", [1], {}, true) becomes absent, and the read as a whole still
// succeeds. Only the plain number 10 is kept.
TEST(OrderReading, LenientRealsNeverFail) {
  auto order = read_order(R"({"quantity":"10","limitPrice":[1],"averagePrice":{},"filledQuantity":10,
                              "remainingQuantity":true})");
  ASSERT_TRUE(order);
  EXPECT_FALSE(order->quantity);
  EXPECT_FALSE(order->limitPrice);
  EXPECT_FALSE(order->averagePrice);
  EXPECT_EQ(order->filledQuantity, 10.0);
  EXPECT_FALSE(order->remainingQuantity);
}

TEST(OrderReading, ShapesAndKeys) {
  // An empty legs array gives a present, empty list, while null gives no list at all.
  auto legs_empty = read_order(R"({"legs":[]})");
  ASSERT_TRUE(legs_empty);
  ASSERT_TRUE(legs_empty->legs);
  EXPECT_TRUE(legs_empty->legs->empty());

  auto legs_null = read_order(R"({"legs":null})");
  ASSERT_TRUE(legs_null);
  EXPECT_FALSE(legs_null->legs);

  // A repeated key keeps its last value, even when the first one was bad.
  auto twice = read_order(R"({"status":5,"status":"FILLED"})");
  ASSERT_TRUE(twice) << twice.error().message();
  EXPECT_EQ(twice->status, "FILLED");

  // Unknown keys are skipped whatever their shape, leaving a default Order.
  auto unknown = read_order(R"({"foo":"x","bar":[1,{"a":2}],"baz":{"c":null}})");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, Order{});

  // In the positional form, element 0 is account and element 1 is orderId, and the number 7
  // becomes the text "7".
  auto positional = read_order(R"(["A1",7])");
  ASSERT_TRUE(positional);
  Order expected;
  expected.account = "A1";
  expected.orderId = "7";
  EXPECT_EQ(*positional, expected);

  // The array has 28 elements, the most allowed, and the last one fills lastFillTime.
  auto full = read_order(R"([null,null,null,null,null,null,null,null,null,null,null,null,null,null,
                             null,null,null,null,null,null,null,null,null,null,null,null,null,1700000000000])");
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->lastFillTime, 1700000000000);

  auto created = read_order(R"({"createdTime":1700000000000})");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->createdTime, 1700000000000);

  // An empty array fills no fields and is not an error.
  auto empty_array = read_order("[]");
  ASSERT_TRUE(empty_array);
  EXPECT_EQ(*empty_array, Order{});
}

// Legs may mix the object and array forms. In the array form, the order is instrument,
// positionEffect, price. A leg's reals are lenient too: the string "1.5" and true both become
// absent.
TEST(OrderReading, LegsInBothForms) {
  auto order = read_order(
      R"({"legs":[{"instrument":"AAPL","price":"1.5","quantity":100,"averagePrice":true},["MSFT","OPEN",2.5]]})");
  ASSERT_TRUE(order) << order.error().message();
  ASSERT_EQ(order->legs->size(), 2u);
  const OrderLeg& first = (*order->legs)[0];
  EXPECT_EQ(first.instrument, "AAPL");
  EXPECT_FALSE(first.price);
  EXPECT_EQ(first.quantity, 100.0);
  EXPECT_FALSE(first.averagePrice);
  const OrderLeg& second = (*order->legs)[1];
  EXPECT_EQ(second.instrument, "MSFT");
  EXPECT_EQ(second.positionEffect, "OPEN");
  EXPECT_EQ(second.price, 2.5);

  // deserialize_order_leg reads a list of legs. Here the one leg is too long, but the integer in
  // its first slot is reported, since elements are read before the length is checked.
  JsonDoc too_long(R"([[1,2,3,4,5,6,7,8,9]])");
  auto legs = deserialize_order_leg(too_long.root());
  ASSERT_FALSE(legs);
  EXPECT_EQ(legs.error().message(), "invalid type: integer `1`, expected a string");
  // The same nine elements with valid leading texts fail only on length, so a leg takes at most
  // eight elements.
  JsonDoc nine(R"([["a","b",3,4,5,6,7,8,9]])");
  auto nine_legs = deserialize_order_leg(nine.root());
  ASSERT_FALSE(nine_legs);
  EXPECT_EQ(nine_legs.error().message(), "invalid length 9, expected fewer elements in array");
}

// One bad element fails the whole list with that element's error, and no partial list is returned.
TEST(OrderReading, OneBadOrderFailsTheList) {
  JsonDoc doc(R"([{"orderId":"1"},"oops"])");
  auto orders = deserialize_orders(doc.root());
  ASSERT_FALSE(orders);
  EXPECT_EQ(orders.error().message(), "invalid type: string \"oops\", expected struct Order");
}

// Fields are written in a fixed order, and absent ones are written as null rather than left out.
TEST(OrderWriting, EveryAbsentFieldIsNull) {
  EXPECT_EQ(write_order_json(Order{}),
            R"({"account":null,"orderId":null,"orderCode":null,"version":null,"clientOrderId":null,)"
            R"("actionCode":null,"legCount":null,"type":null,"instrument":null,"status":null,"finalStatus":null,)"
            R"("side":null,"tif":null,"legs":null,"issueTime":null,"transactionTime":null,"orderChainId":null,)"
            R"("quantity":null,"limitPrice":null,"averagePrice":null,"filledQuantity":null,)"
            R"("remainingQuantity":null,"rejectReason":null,"timeInForce":null})");
}

// Quote, backslash and newline are escaped, and non-ASCII text is kept as it is. A NaN is written
// as null. Every real carries a decimal point or an exponent, so -2 becomes -2.0 and 1e16 becomes
// 1e+16.
TEST(OrderWriting, NumbersTextsAndLegs) {
  Order o;
  o.account = "A\"1\\\n";
  o.version = 3;
  o.finalStatus = false;
  o.quantity = -2;
  o.limitPrice = std::nan("");
  o.averagePrice = 1e16;
  o.filledQuantity = 0.00001;
  o.remainingQuantity = 1.5e-7;
  o.rejectReason = "prix élevé";
  o.legs = std::vector<OrderLeg>{};
  o.instruments = json::KeptJson(nlohmann::json::object());  // read only: never written
  o.createdTime = 5;
  std::string text = write_order_json(o);
  EXPECT_NE(text.find(R"("account":"A\"1\\\n")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("version":3,)"), std::string::npos);
  EXPECT_NE(text.find(R"("finalStatus":false,)"), std::string::npos);
  EXPECT_NE(text.find(R"("legs":[],)"), std::string::npos);
  EXPECT_NE(text.find(R"("quantity":-2.0,"limitPrice":null,"averagePrice":1e+16,"filledQuantity":0.00001,)"
                      R"("remainingQuantity":1.5e-7,"rejectReason":"prix élevé")"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("instruments"), std::string::npos);
  EXPECT_EQ(text.find("createdTime"), std::string::npos);

  // A leg is written in its own field order with nulls, and a price of 100 becomes 100.0.
  OrderLeg leg;
  leg.instrument = "AAPL";
  leg.price = 100;
  o.legs = std::vector<OrderLeg>{leg};
  text = write_order_json(o);
  EXPECT_NE(text.find(R"("legs":[{"instrument":"AAPL","positionEffect":null,"price":100.0,"legRatio":null,)"
                      R"("quantity":null,"filledQuantity":null,"remainingQuantity":null,"averagePrice":null}],)"),
            std::string::npos)
      << text;
}

// 0.1 + 0.2 is compared exactly, so the written text must carry enough digits to give back the
// same double. The OrderLeg values follow the field order shown in the leg output above.
TEST(OrderWriting, ReadingTheWrittenFormGivesTheSameOrder) {
  Order o;
  o.account = "ACC";
  o.orderId = "42";
  o.version = 7;
  o.finalStatus = true;
  o.quantity = 0.1 + 0.2;
  o.limitPrice = std::numeric_limits<double>::infinity();  // comes back absent
  o.legs = std::vector<OrderLeg>{OrderLeg{"X", "OPEN", 1.25, 1, 10, 5, 5, 1.3}};
  o.timeInForce = "GTC";
  o.createdTime = 99;  // not written, so not read back
  JsonDoc doc(write_order_json(o));
  auto back = deserialize_order(doc.root());
  ASSERT_TRUE(back) << back.error().message();
  Order expected = o;
  expected.limitPrice.reset();
  expected.createdTime.reset();
  EXPECT_EQ(*back, expected);
}

}  // namespace
}  // namespace qorvane
