// Reading the dxTrade stream's wire records: defaults of missing keys, the
// two record shapes, and the error texts the debug lines carry.
#include <gtest/gtest.h>

#include "dxtrade/ws/account_wire.hpp"
#include "dxtrade/ws/ladder_wire.hpp"
#include "dxtrade/ws/price_wire.hpp"
#include "dxtrade/ws/settings_wire.hpp"
#include "dxtrade/ws/short_locate_wire.hpp"
#include "dxtrade/ws/time_and_sale_wire.hpp"
#include "dxtrade/ws/ws_envelope.hpp"
#include "json/json_value.hpp"
#include "support/json_doc.hpp"

namespace qorvane::dxtrade {
namespace {

using testing::JsonDoc;

template <class R>
Result<R> read_text(std::string_view text) {
  // The JsonDoc lives only inside this call. Tests therefore compare owned fields of the result.
  JsonDoc doc(text);
  return json::read<R>(doc.root());
}

template <class R>
std::string error_of(std::string_view text) {
  // A success gives "<ok>", so a case expected to fail but passing shows up as a readable mismatch
  // instead of a call to error() on a good result.
  auto r = read_text<R>(text);
  return r ? std::string("<ok>") : r.error().message();
}

// One row of the error table. The record name only labels a failing row, and error points at the
// error_of instantiation for that record type, so one table covers every record.
struct ErrorCase {
  const char* record;
  std::string (*error)(std::string_view);
  const char* json;
  const char* expected;
};

TEST(WireRecords, ErrorTexts) {
  // The message shapes are as follows. A wrong kind where a record stands: "invalid type: <kind>
  // `value`, expected struct Name", with strings in escaped quotes instead of backticks. A short
  // positional array: "invalid length N, expected struct Name with K elements". Here K is the
  // total field count, not the required count, so [10.5] cites 3 elements even though [10.5,300]
  // is accepted, and K of 1 uses "element". A long array: "expected fewer elements in array". A
  // bad field names the expected primitive: i64, f64, a string, a boolean, a sequence or a map.
  const ErrorCase cases[] = {
      // A value of the wrong kind where a record stands names the record.
      {"QuoteWire", error_of<QuoteWire>, "5", "invalid type: integer `5`, expected struct QuoteWire"},
      {"TradeWire", error_of<TradeWire>, "null", "invalid type: null, expected struct TradeWire"},
      {"SummaryWire", error_of<SummaryWire>, "true", "invalid type: boolean `true`, expected struct SummaryWire"},
      {"AccountsBody", error_of<AccountsBody>, R"("x")", "invalid type: string \"x\", expected struct AccountsBody"},
      {"DxTradeAccount", error_of<DxTradeAccount>, "1.5",
       "invalid type: floating point `1.5`, expected struct DxTradeAccount"},
      {"AccountMetricsBody", error_of<AccountMetricsBody>, "7",
       "invalid type: integer `7`, expected struct AccountMetricsBody"},
      {"ShortLocateOrderWire", error_of<ShortLocateOrderWire>, "7",
       "invalid type: integer `7`, expected struct ShortLocateOrderWire"},
      {"ShortLocateUpdateBody", error_of<ShortLocateUpdateBody>, "7",
       "invalid type: integer `7`, expected struct ShortLocateUpdateBody"},
      {"ShortLocateDestinationsBody", error_of<ShortLocateDestinationsBody>, "7",
       "invalid type: integer `7`, expected struct ShortLocateDestinationsBody"},
      {"UserSettingsBody", error_of<UserSettingsBody>, "7", "invalid type: integer `7`, expected struct UserSettingsBody"},
      {"DefaultRoutesBody", error_of<DefaultRoutesBody>, "7",
       "invalid type: integer `7`, expected struct DefaultRoutesBody"},
      {"LadderBookWire", error_of<LadderBookWire>, "7", "invalid type: integer `7`, expected struct LadderBookWire"},
      {"LadderSymbolWire", error_of<LadderSymbolWire>, "7", "invalid type: integer `7`, expected struct LadderSymbolWire"},
      {"LadderLevelWire", error_of<LadderLevelWire>, "7", "invalid type: integer `7`, expected struct LadderLevelWire"},
      {"LadderExchangeWire", error_of<LadderExchangeWire>, "7",
       "invalid type: integer `7`, expected struct LadderExchangeWire"},
      {"TimeAndSaleSymbolWire", error_of<TimeAndSaleSymbolWire>, "7",
       "invalid type: integer `7`, expected struct TimeAndSaleSymbolWire"},
      {"TimeAndSaleEntryWire", error_of<TimeAndSaleEntryWire>, "7",
       "invalid type: integer `7`, expected struct TimeAndSaleEntryWire"},
      {"WsEnvelope", error_of<WsEnvelope>, "7", "invalid type: integer `7`, expected struct WsEnvelope"},
      // Too short in positional form: the record with its field count.
      {"AccountsBody", error_of<AccountsBody>, "[]", "invalid length 0, expected struct AccountsBody with 2 elements"},
      {"DxTradeAccount", error_of<DxTradeAccount>, "[]",
       "invalid length 0, expected struct DxTradeAccount with 6 elements"},
      {"ShortLocateOrderWire", error_of<ShortLocateOrderWire>, "[]",
       "invalid length 0, expected struct ShortLocateOrderWire with 15 elements"},
      {"UserSettingsBody", error_of<UserSettingsBody>, "[]",
       "invalid length 0, expected struct UserSettingsBody with 1 element"},
      {"DefaultRoutesBody", error_of<DefaultRoutesBody>, "[]",
       "invalid length 0, expected struct DefaultRoutesBody with 1 element"},
      {"LadderBookWire", error_of<LadderBookWire>, "[]",
       "invalid length 0, expected struct LadderBookWire with 3 elements"},
      {"LadderSymbolWire", error_of<LadderSymbolWire>, R"(["AAPL"])",
       "invalid length 1, expected struct LadderSymbolWire with 2 elements"},
      {"LadderLevelWire", error_of<LadderLevelWire>, "[10.5]",
       "invalid length 1, expected struct LadderLevelWire with 3 elements"},
      {"LadderExchangeWire", error_of<LadderExchangeWire>, "[]",
       "invalid length 0, expected struct LadderExchangeWire with 2 elements"},
      {"TimeAndSaleSymbolWire", error_of<TimeAndSaleSymbolWire>, "[]",
       "invalid length 0, expected struct TimeAndSaleSymbolWire with 2 elements"},
      {"TimeAndSaleEntryWire", error_of<TimeAndSaleEntryWire>, "[1,null,2.5]",
       "invalid length 3, expected struct TimeAndSaleEntryWire with 5 elements"},
      {"WsEnvelope", error_of<WsEnvelope>, R"(["QUOTE",null])",
       "invalid length 2, expected struct WsEnvelope with 3 elements"},
      // Too long in positional form.
      {"LadderLevelWire", error_of<LadderLevelWire>, "[10.5,300,[],1]",
       "invalid length 4, expected fewer elements in array"},
      {"WsEnvelope", error_of<WsEnvelope>, R"(["QUOTE",null,[],1])",
       "invalid length 4, expected fewer elements in array"},
      // Wrong kinds of fields and missing required keys.
      {"LadderLevelWire", error_of<LadderLevelWire>, R"({"price":1,"size":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {"QuoteWire", error_of<QuoteWire>, R"({"bid":"1.5"})", "invalid type: string \"1.5\", expected f64"},
      {"QuoteWire", error_of<QuoteWire>, R"({"date":1.7e12})", "invalid type: floating point `1700000000000.0`, expected i64"},
      {"QuoteWire", error_of<QuoteWire>, R"({"date":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"LadderBookWire", error_of<LadderBookWire>, R"({"bids":[]})", "missing field `orderBookSymbol`"},
      {"LadderBookWire", error_of<LadderBookWire>, R"({"orderBookSymbol":null})",
       "invalid type: null, expected struct LadderSymbolWire"},
      {"LadderLevelWire", error_of<LadderLevelWire>, R"({"price":1,"size":2,"marketMakerTOs":null})",
       "invalid type: null, expected a sequence"},
      {"DxTradeAccount", error_of<DxTradeAccount>, R"({"accountCode":"A"})", "missing field `id`"},
      {"DxTradeAccount", error_of<DxTradeAccount>, R"({"id":1,"paperMoney":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {"DxTradeAccount", error_of<DxTradeAccount>, R"({"id":1,"tradeAssetTypes":["STOCK",5]})",
       "invalid type: integer `5`, expected a string"},
      {"AccountsBody", error_of<AccountsBody>, R"({"availableAccounts":null})",
       "invalid type: null, expected a sequence"},
      {"ShortLocateOrderWire", error_of<ShortLocateOrderWire>, R"({"orderId":7,"symbol":null})",
       "invalid type: null, expected a string"},
      {"ShortLocateOrderWire", error_of<ShortLocateOrderWire>, R"({"symbol":"AAPL"})", "missing field `orderId`"},
      {"ShortLocateDestinationsBody", error_of<ShortLocateDestinationsBody>, R"({"destinationCodes":null})",
       "invalid type: null, expected a sequence"},
      {"UserSettingsBody", error_of<UserSettingsBody>, "{}", "missing field `settings`"},
      {"UserSettingsBody", error_of<UserSettingsBody>, R"({"settings":{"a":"x","b":5}})",
       "invalid type: integer `5`, expected a string"},
      {"UserSettingsBody", error_of<UserSettingsBody>, R"({"settings":[]})", "invalid type: sequence, expected a map"},
      {"DefaultRoutesBody", error_of<DefaultRoutesBody>, "{}", "missing field `defaultRoutes`"},
      {"DefaultRoutesBody", error_of<DefaultRoutesBody>, R"({"defaultRoutes":{"A1":"STOCK"}})",
       "invalid type: string \"STOCK\", expected a map"},
      {"SummaryWire", error_of<SummaryWire>, R"({"dayHigh":true})",
       "invalid type: boolean `true`, expected a float or the string \"NaN\""},
      {"SummaryWire", error_of<SummaryWire>, R"({"dayHigh":" 1"})", "invalid float literal"},
      {"SummaryWire", error_of<SummaryWire>, R"({"dayHigh":""})", "cannot parse float from empty string"},
      {"SummaryWire", error_of<SummaryWire>, R"({"openInterest":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {"TimeAndSaleEntryWire", error_of<TimeAndSaleEntryWire>, R"({"time":1,"price":2})", "missing field `size`"},
      {"TradeWire", error_of<TradeWire>, R"({"volume":10.5})", "invalid type: floating point `10.5`, expected i64"},
      {"WsEnvelope", error_of<WsEnvelope>, R"({"type":"QUOTE","accountId":null})", "missing field `body`"},
      {"WsEnvelope", error_of<WsEnvelope>, R"({"type":5,"accountId":null,"body":[]})",
       "invalid type: integer `5`, expected a string"},
  };
  // Worked rows from the table above. A float such as 1.7e12 is refused where i64 is expected even
  // when it is integral, and it is printed as `1700000000000.0`. 9223372036854775808 is 2^63, one
  // past the i64 maximum, so it is an "invalid value", not an "invalid type". Summary floats take
  // numbers or strings, so " 1" fails as "invalid float literal" and "" fails as the empty-string
  // error. Each row prints its record and JSON on failure.
  for (const auto& c : cases) EXPECT_EQ(c.error(c.json), c.expected) << c.record << " " << c.json;
}

TEST(WireRecords, MissingKeysTakeTheirDefaults) {
  // A missing key and an explicit null both give the field's default: {"bid":null} reads as
  // QuoteWire{}.
  auto quote = read_text<QuoteWire>(R"({"symbol":"AAPL"})");
  ASSERT_TRUE(quote);
  QuoteWire only_symbol;
  only_symbol.symbol = "AAPL";
  EXPECT_EQ(*quote, only_symbol);
  quote = read_text<QuoteWire>(R"({"bid":null})");
  ASSERT_TRUE(quote);
  EXPECT_EQ(*quote, QuoteWire{});
  // Records whose every field has a default never fail for a short array.
  quote = read_text<QuoteWire>("[]");
  ASSERT_TRUE(quote);
  EXPECT_EQ(*quote, QuoteWire{});

  // orderId is the only field ShortLocateOrderWire requires. All its other fields take their
  // defaults.
  auto locate = read_text<ShortLocateOrderWire>(R"({"orderId":7})");
  ASSERT_TRUE(locate);
  ShortLocateOrderWire only_id;
  only_id.orderId = 7;
  EXPECT_EQ(*locate, only_id);

  // A missing size defaults to 0. This is where the ARCA level's 0 in the stream tests comes from.
  auto mm = read_text<LadderExchangeWire>(R"({"exchangeCode":"NSDQ"})");
  ASSERT_TRUE(mm);
  EXPECT_EQ(*mm, (LadderExchangeWire{"NSDQ", 0}));

  // In positional form, trailing fields with defaults may be left out: the missing market makers
  // become an empty list.
  auto level = read_text<LadderLevelWire>("[10.5,300]");
  ASSERT_TRUE(level);
  EXPECT_EQ(*level, (LadderLevelWire{10.5, 300, {}}));

  // Both keys of AccountsBody may be missing. But a null availableAccounts is an error ("expected
  // a sequence"), so for sequences null does not count as missing.
  auto accounts = read_text<AccountsBody>("{}");
  ASSERT_TRUE(accounts);
  EXPECT_EQ(*accounts, AccountsBody{});
  // A null currentAccount gives an empty optional. A null account id is kept as a JSON null: the
  // id key is required (a missing id fails), but any value is accepted.
  accounts = read_text<AccountsBody>(R"({"currentAccount":null,"availableAccounts":[{"id":null}]})");
  ASSERT_TRUE(accounts);
  EXPECT_FALSE(accounts->currentAccount);
  ASSERT_EQ(accounts->availableAccounts.size(), 1u);
  EXPECT_TRUE(accounts->availableAccounts[0].id.is_null());
  // In positional form the current account must be there, even as null.
  accounts = read_text<AccountsBody>(R"([null])");
  ASSERT_TRUE(accounts);
  EXPECT_EQ(*accounts, AccountsBody{});

  // Missing sequence fields default to empty: destinationCodes here, and list in the time-and-sale
  // group below.
  auto destinations = read_text<ShortLocateDestinationsBody>("{}");
  ASSERT_TRUE(destinations);
  EXPECT_TRUE(destinations->destinationCodes.empty());

  auto group = read_text<TimeAndSaleSymbolWire>(R"({"symbol":"AAPL"})");
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->list.empty());
}

TEST(WireRecords, ValuesAsSent) {
  // Summary floats take strings as well as numbers: "12.5" reads as 12.5, and the integer 12 reads
  // as 12.0. Both "NaN" and "nan" give an empty optional rather than a NaN value.
  auto summary = read_text<SummaryWire>(R"({"dayHigh":"NaN","dayLow":"12.5","dayOpen":12,"prevDayClose":"nan"})");
  ASSERT_TRUE(summary) << summary.error().message();
  EXPECT_FALSE(summary->dayHigh);
  EXPECT_EQ(summary->dayLow, 12.5);
  EXPECT_EQ(summary->dayOpen, 12.0);
  EXPECT_FALSE(summary->prevDayClose);

  // The account id stays a raw nlohmann::json value, so the number 12345 is compared as JSON, not
  // as text.
  auto account = read_text<DxTradeAccount>(
      R"({"id":12345,"accountCode":"DX1","paperMoney":true,"cashType":"MARGIN","tradeAssetTypes":["STOCK","OPTION"],"currency":"USD"})");
  ASSERT_TRUE(account);
  EXPECT_EQ(account->id, nlohmann::json(12345));
  EXPECT_EQ(account->accountCode, "DX1");
  EXPECT_EQ(account->paperMoney, true);
  EXPECT_EQ(account->tradeAssetTypes, (std::vector<std::string>{"STOCK", "OPTION"}));

  // A null openPl gives an empty optional. Unlike summary floats, metrics fields refuse strings,
  // so "NaN" is a type error.
  auto metrics = read_text<AccountMetricsBody>(R"({"allMetrics":{"equity":1000,"openPl":null}})");
  ASSERT_TRUE(metrics);
  ASSERT_TRUE(metrics->allMetrics);
  EXPECT_EQ(metrics->allMetrics->equity, 1000.0);
  EXPECT_FALSE(metrics->allMetrics->openPl);
  EXPECT_EQ(error_of<AccountMetricsBody>(R"({"allMetrics":{"equity":"NaN"}})"),
            "invalid type: string \"NaN\", expected f64");

  // Unlisted keys are skipped whatever their value.
  auto book = read_text<LadderBookWire>(
      R"({"extra":{"a":[1,{"b":null}]},"orderBookSymbol":{"symbol":"AAPL","modelFilter":"ORDER","x":[]},
          "bids":[[10.5,300,[{"exchangeCode":"NSDQ","size":100,"y":true}]]],"asks":[{"price":10.6,"size":200}]})");
  ASSERT_TRUE(book) << book.error().message();
  EXPECT_EQ(book->orderBookSymbol, (LadderSymbolWire{"AAPL", "ORDER"}));
  EXPECT_EQ(book->bids, (std::vector<LadderLevelWire>{{10.5, 300, {{"NSDQ", 100}}}}));
  EXPECT_EQ(book->asks, (std::vector<LadderLevelWire>{{10.6, 200, {}}}));

  // A print without exchangeCode gets std::nullopt. Its fields follow the positional order: time,
  // exchange, price, size, type.
  auto print = read_text<TimeAndSaleEntryWire>(R"({"time":5,"price":10,"size":1.5,"type":"T"})");
  ASSERT_TRUE(print);
  EXPECT_EQ(*print, (TimeAndSaleEntryWire{5, std::nullopt, 10.0, 1.5, "T"}));

  // defaultRoutes maps each account to a map from asset type to route.
  auto routes = read_text<DefaultRoutesBody>(R"({"defaultRoutes":{"A1":{"STOCK":"SMART","OPTION":"CBOE"}}})");
  ASSERT_TRUE(routes);
  EXPECT_EQ(routes->defaultRoutes.at("A1").at("OPTION"), "CBOE");
}

TEST(WireRecords, EnvelopeForms) {
  // Key order does not matter and extra keys such as "x" are ignored. accountId and body stay JSON
  // values of the document instead of being converted, so they are inspected through the
  // document's value interface.
  JsonDoc object(R"({"body":[1],"x":{},"accountId":"A1","type":"QUOTE"})");
  auto e = read_ws_envelope(object.root());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, "QUOTE");
  EXPECT_EQ(std::string_view(e->accountId.get_string().value_unsafe()), "A1");
  EXPECT_TRUE(e->body.is_array());

  // The positional form is [type, accountId, body]. A null accountId stays a JSON null value.
  JsonDoc array(R"(["QUOTE",null,[]])");
  e = read_ws_envelope(array.root());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, "QUOTE");
  EXPECT_TRUE(e->accountId.is_null());
}

// The envelope reader's one-pass form gives what the record reader gives,
// the error texts included, whatever the object holds.
TEST(WireRecords, EnvelopeReaderAgreesWithTheRecordReader) {
  // Turns either outcome into one comparable text. An error becomes "error: " plus its message,
  // and a success becomes the type plus the compact accountId and body. The two readers must
  // therefore match on outcome, values and wording.
  auto described = [](const Result<WsEnvelope>& r) {
    if (!r) return "error: " + r.error().message();
    std::string account, body;
    json::append_compact(r->accountId, account);
    json::append_compact(r->body, body);
    return r->type + " " + account + " " + body;
  };
  // The cases cover duplicated type, body and accountId keys, a duplicate whose later value has
  // the wrong kind, a missing body, a missing type, an empty object, the positional form and a
  // bare string. However the record reader settles each case, the one-pass reader must settle it
  // the same way.
  const char* cases[] = {
      R"({"type":"QUOTE","accountId":null,"body":[]})",
      R"({"body":{"a":1},"accountId":7,"type":"ORDERS","other":[1,2]})",
      R"({"type":"QUOTE","type":"TRADE","accountId":null,"body":[]})",
      R"({"type":"QUOTE","accountId":"A1","body":[1],"body":[2]})",
      R"({"type":"QUOTE","accountId":"A1","accountId":"A2","body":[]})",
      R"({"type":5,"accountId":null,"body":[]})",
      R"({"type":"QUOTE","type":5,"accountId":null,"body":[]})",
      R"({"type":"QUOTE","accountId":null})",
      R"({"accountId":null,"body":[]})",
      R"({})",
      R"(["QUOTE",null,[]])",
      R"("QUOTE")",
  };
  for (const char* text : cases) {
    JsonDoc doc(text);
    // Both readers read the same root of the same document.
    EXPECT_EQ(described(read_ws_envelope(doc.root())), described(json::read<WsEnvelope>(doc.root()))) << text;
  }
}

}  // namespace
}  // namespace qorvane::dxtrade
