// Reading of the position, instrument and account-metrics records.
#include <gtest/gtest.h>

#include "trading/records/account_metrics.hpp"
#include "trading/records/instrument.hpp"
#include "trading/records/position.hpp"
#include "support/json_doc.hpp"

namespace qorvane {
namespace {

using testing::JsonDoc;

// Readers are passed in as lambdas taking a dom element, which also picks the element form where a
// reader has a text form too.
template <class Read>
std::string error_of(std::string_view text, Read read) {
  JsonDoc doc(text);
  auto r = read(doc.root());
  return r ? std::string("<ok>") : r.error().message();
}

// Position fields are strict: a quoted "5" is refused for quantity, unlike the lenient reals in
// Order. positionKey must be an object or an array, not a string. A 15-element array is too long,
// so the positional form takes at most 14 elements. A bare integer is refused as the whole record.
TEST(PositionReading, Errors) {
  auto read = [](simdjson::dom::element e) { return deserialize_position(e); };
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"positionKey":"P1"})", "invalid type: string \"P1\", expected struct PositionKey"},
      {R"({"positionKey":{"positionCode":7}})", "invalid type: integer `7`, expected a string"},
      {R"({"quantity":"5"})", "invalid type: string \"5\", expected f64"},
      {R"({"time":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"([null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])", "invalid length 15, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct Position"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.json, read), c.error) << c.json;
}

// A record with only a symbol equals a default Position with that symbol set.
TEST(PositionReading, Values) {
  JsonDoc only_symbol(R"({"symbol":"AAPL"})");
  auto p = deserialize_position(only_symbol.root());
  ASSERT_TRUE(p);
  Position expected;
  expected.symbol = "AAPL";
  EXPECT_EQ(*p, expected);

  // In array form, the position key is instrumentId then positionCode, and 42 becomes "42".
  // takeProfit keeps the raw JSON, both as a value and as compact text, while a null stopLoss is
  // absent.
  JsonDoc keyed(R"({"positionKey":[42,"P1"],"quantity":5,"takeProfit":{"price":1},"stopLoss":null})");
  p = deserialize_position(keyed.root());
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_TRUE(p->positionKey);
  EXPECT_EQ(p->positionKey->instrumentId, "42");
  EXPECT_EQ(p->positionKey->positionCode, "P1");
  EXPECT_EQ(p->quantity, 5.0);
  EXPECT_EQ(p->takeProfit->value(), nlohmann::json({{"price", 1}}));
  EXPECT_EQ(p->takeProfit->text(), R"({"price":1})");
  EXPECT_FALSE(p->stopLoss);

  // A null key is a successful read with no key, not an error.
  JsonDoc null_key("null");
  auto key = deserialize_position_key(null_key.root());
  ASSERT_TRUE(key);
  EXPECT_FALSE(*key);
  JsonDoc numeric_id(R"({"instrumentId":12345})");
  key = deserialize_position_key(numeric_id.root());
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)->instrumentId, "12345");
  // A key array holds at most two elements.
  JsonDoc three(R"([1,"P",3])");
  key = deserialize_position_key(three.root());
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message(), "invalid length 3, expected fewer elements in array");
  // Elements are read before the length is checked.
  JsonDoc bad_then_long("[1,2,3]");
  key = deserialize_position_key(bad_then_long.root());
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message(), "invalid type: integer `2`, expected a string");
}

// precision must be an integer within i32 range, so 3000000000 is an invalid value while 2.0 is a
// wrong type. additionalFields must be a map of strings, and open must be a boolean. An 18-element
// array is too long, so the positional form takes at most 17 elements.
TEST(InstrumentReading, Errors) {
  auto read = [](simdjson::dom::element e) { return deserialize_instrument(e); };
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {R"({"precision":3000000000})", "invalid value: integer `3000000000`, expected i32"},
      {R"({"precision":2.0})", "invalid type: floating point `2.0`, expected i32"},
      {R"({"additionalFields":{"a":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"additionalFields":[]})", "invalid type: sequence, expected a map"},
      {R"({"open":1})", "invalid type: integer `1`, expected a boolean"},
      {R"([null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])", "invalid length 18, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.json, read), c.error) << c.json;
}

// Reading from the parsed document lets a repeated symbol keep its last value. The numeric id 7
// becomes "7", and an empty additionalFields object gives an empty map, not an absent one.
TEST(InstrumentReading, ValueAndTextForms) {
  JsonDoc doc(R"({"id":7,"symbol":"A","symbol":"B","precision":2,"additionalFields":{},"open":true})");
  auto value_form = deserialize_instrument(doc.root());
  ASSERT_TRUE(value_form) << value_form.error().message();
  EXPECT_EQ(value_form->id, "7");
  EXPECT_EQ(value_form->symbol, "B");  // the parsed value keeps the last
  EXPECT_EQ(value_form->precision, 2);
  EXPECT_EQ(value_form->additionalFields, json::TextMap{});

  // Straight from text: a repeated key is refused, even after a null.
  auto text_form = deserialize_instrument(std::string_view(R"({"id":7,"symbol":"A","symbol":"B"})"));
  ASSERT_FALSE(text_form);
  EXPECT_EQ(text_form.error().message(), "duplicate field `symbol`");
  text_form = deserialize_instrument(std::string_view(R"({"symbol":null,"symbol":"B"})"));
  ASSERT_FALSE(text_form);
  EXPECT_EQ(text_form.error().message(), "duplicate field `symbol`");
  // Unknown keys may repeat; a repeated key inside additionalFields keeps its last value.
  text_form = deserialize_instrument(
      std::string_view(R"({"x":1,"x":2,"id":"9","additionalFields":{"k":"1","k":"2"},"tradingHours":"9-16"})"));
  ASSERT_TRUE(text_form) << text_form.error().message();
  EXPECT_EQ(text_form->id, "9");
  EXPECT_EQ(text_form->additionalFields, (json::TextMap{{"k", "2"}}));
  EXPECT_EQ(text_form->tradingHours, "9-16");
  // Truncated text is an error in the text form.
  EXPECT_FALSE(deserialize_instrument(std::string_view("{\"id\":")));
}

// Whole records from a table of inputs, in the value form and straight from
// text, so that work on the readers cannot change what a record holds.
TEST(InstrumentReading, RecordsFromInputs) {
  // The input lists additionalFields in a different order and adds an unknown key, and neither
  // changes the expected record.
  Instrument full;
  full.id = "100042";
  full.symbol = "S100042";
  full.description = "Sample Instrument 100042 Common Stock Class A";
  full.type = "STOCK";
  full.subtype = "COMMON";
  full.currency = "USD";
  full.currencyPrecision = 2;
  full.precision = 2;
  full.pipsSize = 0.01;
  full.quantityIncrement = 1;
  full.quantityPrecision = 0;
  full.priceIncrement = 0.01;
  full.lotSize = 1;
  full.multiplier = 100;
  full.open = false;
  full.tradingHours = "09:30-16:00 America/New_York";
  full.additionalFields = json::TextFields{{"cusip", "000012345"}, {"exchange", "XNAS"}, {"marginable", "true"}};
  // The number 1.5 is kept as the id text "1.5", and an empty symbol stays an empty string rather
  // than becoming absent.
  Instrument odd;  // numbers and texts where the other kind is usual
  odd.id = "1.5";
  odd.symbol = "";
  odd.quantityIncrement = 5;
  odd.additionalFields = json::TextFields{};
  // An object id is kept as compact JSON text.
  Instrument id_only;
  id_only.id = R"({"a":[1,true]})";
  // A three-element array fills the first three fields: id, symbol, description.
  Instrument by_position;
  by_position.id = "7";
  by_position.symbol = "AAPL";
  by_position.description = "Apple";
  // Explicit nulls for every field and an empty object must both give a default Instrument.
  struct Case {
    const char* json;
    Instrument expected;
  } cases[] = {
      {R"({"id":100042,"symbol":"S100042","description":"Sample Instrument 100042 Common Stock Class A",)"
       R"("type":"STOCK","subtype":"COMMON","currency":"USD","currencyPrecision":2,"precision":2,"pipsSize":0.01,)"
       R"("quantityIncrement":1,"quantityPrecision":0,"priceIncrement":0.01,"lotSize":1,"multiplier":100,)"
       R"("open":false,"tradingHours":"09:30-16:00 America/New_York",)"
       R"("additionalFields":{"exchange":"XNAS","cusip":"000012345","marginable":"true"},"unknown":[{"x":1}]})",
       full},
      {R"({"id":null,"symbol":null,"description":null,"type":null,"subtype":null,"currency":null,)"
       R"("currencyPrecision":null,"precision":null,"pipsSize":null,"quantityIncrement":null,"quantityPrecision":null,)"
       R"("priceIncrement":null,"lotSize":null,"multiplier":null,"open":null,"tradingHours":null,"additionalFields":null})",
       Instrument{}},
      {"{}", Instrument{}},
      {R"({"id":1.5,"symbol":"","quantityIncrement":5,"additionalFields":{}})", odd},
      {R"({"id":{"a":[1,true]}})", id_only},
      {R"(["7","AAPL","Apple"])", by_position},
  };
  // Both reader forms run on each input and must give the same record, so they cannot drift apart.
  for (const auto& c : cases) {
    JsonDoc doc(c.json);
    auto value_form = deserialize_instrument(doc.root());
    ASSERT_TRUE(value_form) << c.json << ": " << value_form.error().message();
    EXPECT_EQ(*value_form, c.expected) << c.json;
    auto text_form = deserialize_instrument(std::string_view(c.json));
    ASSERT_TRUE(text_form) << c.json << ": " << text_form.error().message();
    EXPECT_EQ(*text_form, c.expected) << c.json << " (text)";
  }
}

// The result is a Result holding an optional, so null succeeds with no metrics. The positional
// form takes up to 12 elements and fills from the front: [1,2,3] sets equity from its third
// element and leaves initialMargin absent. Reals are strict f64, so even the string "NaN" is
// refused here, unlike the float reader that accepts it.
TEST(AccountMetricsReading, Forms) {
  JsonDoc null_doc("null");
  auto m = deserialize_account_metrics(null_doc.root());
  ASSERT_TRUE(m);
  EXPECT_FALSE(*m);

  JsonDoc object(R"({"equity":1000,"openPl":null})");
  m = deserialize_account_metrics(object.root());
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)->equity, 1000.0);
  EXPECT_FALSE((*m)->openPl);

  JsonDoc twelve("[1,2,3,4,5,6,7,8,9,10,11,12]");
  m = deserialize_account_metrics(twelve.root());
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)->availableFunds, 1.0);
  EXPECT_EQ((*m)->stockBuyingPower, 8.0);
  EXPECT_EQ((*m)->dayOpenPl, 12.0);

  JsonDoc three("[1,2,3]");
  m = deserialize_account_metrics(three.root());
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)->equity, 3.0);
  EXPECT_FALSE((*m)->initialMargin);

  auto read = [](simdjson::dom::element e) { return deserialize_account_metrics(e); };
  EXPECT_EQ(error_of("[1,2,3,4,5,6,7,8,9,10,11,12,13]", read), "invalid length 13, expected fewer elements in array");
  EXPECT_EQ(error_of(R"({"equity":"1000"})", read), "invalid type: string \"1000\", expected f64");
  EXPECT_EQ(error_of(R"({"equity":"NaN"})", read), "invalid type: string \"NaN\", expected f64");
  EXPECT_EQ(error_of(R"(true)", read), "invalid type: boolean `true`, expected struct AccountMetrics");
}

}  // namespace
}  // namespace qorvane
