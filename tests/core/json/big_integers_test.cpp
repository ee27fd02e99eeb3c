// Integers beyond 64 bits in broker JSON: read as the nearest real where a
// real or a text-or-number is read, refused for their value where an
// integer is read, skipped under unknown keys; never the whole message lost.
#include "json/big_integers.hpp"

#include <string>

#include <gtest/gtest.h>

#include "trading/records/account_metrics.hpp"
#include "dxtrade/ws/atmosphere_frame.hpp"
#include "trading/records/instrument.hpp"
#include "json/record_reader.hpp"
#include "trading/records/order.hpp"

namespace qorvane {
namespace {

// The order read from `text`, or the reader's error text.
std::string order_outcome(const std::string& text) {
  simdjson::dom::parser parser;
  auto root = json::parse_json(parser, text);
  if (!root) return "parse: " + root.error().message();
  auto order = deserialize_order(*root);
  if (!order) return order.error().message();
  return write_order_json(*order);
}

TEST(BigIntegers, OrderFields) {
  struct Case {
    std::string members;
    std::string outcome;  // a part of the written order, or the error text
  } cases[] = {
      // Unknown keys are skipped whatever their number.
      {R"("orderId":"1","extra":18446744073709551616)", R"("orderId":"1")"},
      {R"("orderId":"1","extra":[-9223372036854775809,{"n":123456789012345678901234567890}])", R"("orderId":"1")"},
      // Reals and texts-or-numbers hold the nearest real.
      {R"("orderId":"1","limitPrice":18446744073709551616)", R"("limitPrice":1.8446744073709552e+19)"},
      {R"("orderId":"1","quantity":-9223372036854775809)", R"("quantity":-9.223372036854776e+18)"},
      {R"("orderChainId":123456789012345678901234567890)", R"("orderChainId":"1.2345678901234568e+29")"},
      // Integer fields refuse them for their value.
      {R"("createdTime":18446744073709551616)",
       "invalid value: integer `18446744073709551616`, expected i64"},
      {R"("createdTime":-9223372036854775809)",
       "invalid value: integer `-9223372036854775809`, expected i64"},
      // Other kinds name them as the integers they are.
      {R"("status":18446744073709551616)", "invalid type: integer `18446744073709551616`, expected a string"},
      // Reals that simdjson reads keep their own errors; in-range numbers are untouched.
      {R"("createdTime":1.8446744073709552e19)", "invalid type: floating point `1.8446744073709552e19`, expected i64"},
      {R"("createdTime":18446744073709551615)", "invalid value: integer `18446744073709551615`, expected i64"},
      {R"("orderId":"2","createdTime":-9223372036854775808)", R"("orderId":"2")"},
      // Inside strings nothing changes.
      {R"("orderId":"18446744073709551616")", R"("orderId":"18446744073709551616")"},
  };
  for (const auto& c : cases) {
    std::string outcome = order_outcome("{" + c.members + "}");
    EXPECT_NE(outcome.find(c.outcome), std::string::npos) << c.members << "\n  got: " << outcome;
  }
}

TEST(BigIntegers, TextsStillRefused) {
  for (const std::string& text : {std::string(R"({"a":18446744073709551616,})"), std::string("[1e400]"),
                                  std::string(R"({"a":01,"b":18446744073709551616})"),
                                  "[1" + std::string(400, '0') + "]"}) {
    simdjson::dom::parser parser;
    EXPECT_FALSE(json::parse_json(parser, text)) << text;
  }
}

TEST(BigIntegers, InstrumentIdInTextForm) {
  auto instrument = deserialize_instrument(std::string_view(R"({"id":123456789012345678901234567890,"symbol":"X"})"));
  ASSERT_TRUE(instrument) << instrument.error().message();
  EXPECT_EQ(instrument->id, "1.2345678901234568e+29");
}

// An ORDERS envelope whose order carries an unknown key with such a number
// reaches the account as before.
TEST(BigIntegers, StreamMessageIsKept) {
  const std::string frame =
      R"(120|{"type":"ORDERS","accountId":"A1","body":[{"orderId":"7","instrument":"MSFT","extra":18446744073709551616}]})"
      R"(|{"type":"ACCOUNT_METRICS","accountId":"A1","body":{"allMetrics":{"equity":99999999999999999999999}}})";
  auto out = dxtrade::split_atmosphere_frame(frame);
  ASSERT_EQ(out.messages.size(), 2u);
  auto orders = out.messages[0].get_if<dxtrade::StreamMessage::Orders>();
  ASSERT_TRUE(orders);
  ASSERT_EQ(orders->orders.size(), 1u);
  EXPECT_EQ(orders->orders[0].orderId, "7");
  auto metrics = out.messages[1].get_if<dxtrade::StreamMessage::AccountMetrics>();
  ASSERT_TRUE(metrics);
  ASSERT_TRUE(metrics->metrics.equity);
  EXPECT_DOUBLE_EQ(*metrics->metrics.equity, 1e23);
}

}  // namespace
}  // namespace qorvane
