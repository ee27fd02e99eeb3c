// Instrument information: the reply read into the shared instrument, and
// the request against the fake dxTrade server with the symbol encoded.
#include "dxtrade/instrument_info.hpp"

#include <gtest/gtest.h>

#include "support/dxtrade_rest_fixture.hpp"

namespace qorvane::dxtrade {
namespace {

TEST(InstrumentInfoReply, ReadsTheRecordAsTheServerSentIt) {
  // An empty object reads as a default Instrument, so every member is optional.
  auto empty = read_instrument_reply("{}");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, Instrument{});

  auto full = read_instrument_reply(
      R"({"id":1234,"symbol":"MSFT","description":"Microsoft","type":"STOCK","subtype":null,"currency":"USD",)"
      R"("currencyPrecision":2,"precision":2,"pipsSize":0.01,"quantityIncrement":1,"quantityPrecision":0,)"
      R"("priceIncrement":0.01,"lotSize":1,"multiplier":1.0,"open":true,"tradingHours":"09:30-16:00",)"
      R"("additionalFields":{"a":"1","a":"2","b":""},"unknown":[{"x":1}]})");
  ASSERT_TRUE(full.ok()) << full.error().to_string();
  // A numeric id is kept as text.
  EXPECT_EQ(full->id, "1234");
  EXPECT_EQ(full->symbol, "MSFT");  // another symbol than asked for is returned as it is
  // A JSON null subtype becomes an empty optional.
  EXPECT_FALSE(full->subtype);
  EXPECT_EQ(full->precision, 2);
  EXPECT_EQ(full->quantityIncrement, 1.0);
  EXPECT_EQ(full->open, true);
  // In additionalFields a repeated key keeps its later value, and the unknown member is ignored.
  EXPECT_EQ(full->additionalFields, (json::TextMap{{"a", "2"}, {"b", ""}}));  // the later value wins

  auto string_id = read_instrument_reply(R"({"id":"1234"})");
  ASSERT_TRUE(string_id.ok());
  EXPECT_EQ(string_id->id, "1234");
  // The array form is read by position: ["9","ABC"] gives the symbol "ABC".
  auto array_form = read_instrument_reply(R"(["9","ABC"])");
  ASSERT_TRUE(array_form.ok());
  EXPECT_EQ(array_form->symbol, "ABC");
}

TEST(InstrumentInfoReply, AMemberOfAWrongKindFailsTheCall) {
  struct Case {
    const char* body;
    const char* reason;  // after "IO error: Failed to read JSON: "; empty: any parser message
  } cases[] = {
      {R"({"precision":2.5})", "invalid type: floating point `2.5`, expected i32"},
      {R"({"precision":4294967296})", "invalid value: integer `4294967296`, expected i32"},
      {R"({"open":"true"})", R"(invalid type: string "true", expected a boolean)"},
      {R"({"additionalFields":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"symbol":1})", "invalid type: integer `1`, expected a string"},
      {R"({"symbol":"A","symbol":"B"})", "duplicate field `symbol`"},
      {"true", "invalid type: boolean `true`, expected struct Instrument"},
      {"{\"symbol\":\"A\"} {}", ""},
      {"not json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto instrument = read_instrument_reply(c.body);
    ASSERT_FALSE(instrument.ok());
    EXPECT_TRUE(testing::json_read_failure(instrument.error(), c.reason));
  }
}

using testservers::dxtrade::FakeReply;
using testservers::dxtrade::RecordedRequest;

class InstrumentInfoTest : public testing::DxTradeRestTest {};

TEST_F(InstrumentInfoTest, GetWithTheSymbolEncodedAndEveryFailureText) {
  const std::string base = server_.base_url();
  // Every request carries these fixed parameters after the symbol.
  const std::string tail = "&timezoneOffset=-300&withExDividends=true";
  server_.on("GET", "/api/instruments/info", [](const RecordedRequest& r) -> std::optional<FakeReply> {
    if (r.query("symbol") == "ODD") return FakeReply::json(200, R"({"symbol":"ODD","precision":2.5})");
    // Returning nullopt leaves every symbol but ODD to the fake server's own answer.
    return std::nullopt;
  });
  struct Case {
    std::string symbol;
    std::string query;
    std::string error;  // empty: success
  } cases[] = {
      {"MSFT", "symbol=MSFT", ""},
      {"BRK/B x", "symbol=BRK%2FB%20x",
       "HTTP error: HTTP 404 from " + base + "/api/instruments/info?symbol=BRK%2FB%20x" + tail +
           R"(: {"message":"Unknown symbol BRK/B x"})"},
      {"ODD", "symbol=ODD", "IO error: Failed to read JSON: invalid type: floating point `2.5`, expected i32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbol);
    // Read before the call, because expect_one_common checks the request against the cookie it was
    // sent with.
    const std::string cookie_value = cookie();
    auto instrument = broker_->instrument_info(c.symbol);
    if (c.error.empty()) {
      ASSERT_TRUE(instrument.ok()) << instrument.error().to_string();
      EXPECT_EQ(instrument->id, "1002");
      EXPECT_EQ(instrument->symbol, "MSFT");
      EXPECT_EQ(instrument->priceIncrement, 0.01);
      EXPECT_EQ(instrument->additionalFields, (json::TextMap{{"exchange", "XNAS"}}));
    } else {
      ASSERT_FALSE(instrument.ok());
      EXPECT_EQ(instrument.error().to_string(), c.error);
    }
    // Each case sends exactly one request, failures included.
    expect_one_common("GET", "/api/instruments/info?" + c.query + tail, cookie_value);
  }
  auto unreachable = unreachable_broker()->instrument_info("MSFT");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(refused(unreachable.error().to_string(), "HTTP error: "));
}

}  // namespace
}  // namespace qorvane::dxtrade
