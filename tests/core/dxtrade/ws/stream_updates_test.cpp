// Stream messages into state updates, account conversion and the text of
// JSON values.
#include <gtest/gtest.h>

#include "dxtrade/ws/json_value_text.hpp"
#include "dxtrade/ws/stream_updates.hpp"
#include "support/envelope_doc.hpp"
#include "support/json_doc.hpp"

namespace qorvane::dxtrade {
namespace {

using testing::JsonDoc;
using testing::parse_envelope;

// Builds an envelope from a type, a body and an account, each given as JSON text, and converts it
// to updates. The account is JSON too, so the default "null" is the JSON null literal, and a
// string account must be quoted, as in R"("A1")".
std::vector<StateUpdate> updates_of(std::string type, std::string_view body, std::string_view account = "null") {
  return stream_message_to_updates(parse_envelope(std::move(type), body, account));
}

// The cases fix the text of each kind of value. Null gives the empty text. A string loses its
// quotes and escapes, so "a\"b" becomes a"b. A number keeps its text as sent, so 100.0 stays
// 100.0, and 18446744073709551615 (the largest unsigned 64-bit value) survives whole. Objects and
// arrays come out compact, with spaces dropped and object keys in sorted order: {"b":1,"a":[1, 2]}
// gives {"a":[1,2],"b":1}.
TEST(JsonValueText, ByKind) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", ""},          {R"("ABC")", "ABC"},  {"12345", "12345"},           {"1.5", "1.5"},
      {"100.0", "100.0"},    {"true", "true"},     {"false", "false"},           {R"({"b":1,"a":[1, 2]})", R"({"a":[1,2],"b":1})"},
      {R"(["x" , null])", R"(["x",null])"},        {R"("a\"b")", "a\"b"},        {"18446744073709551615", "18446744073709551615"},
  };
  // Each case runs through both value kinds the function accepts, a JsonDoc root and an
  // nlohmann::json. Both must yield the same text.
  for (const auto& [json_text, text] : cases) {
    JsonDoc doc(json_text);
    EXPECT_EQ(json_value_text(doc.root()), text) << json_text;
    EXPECT_EQ(json_value_text(nlohmann::json::parse(json_text)), text) << json_text;
  }
}

// The numeric id 12345 comes out as the text "12345". The remaining fields are copied across, and
// paper_money stays std::nullopt while the wire flag is unset.
TEST(StreamUpdates, AccountFromDxTrade) {
  DxTradeAccount a;
  a.id = 12345;
  a.accountCode = "DX1";
  a.cashType = "MARGIN";
  a.tradeAssetTypes = std::vector<std::string>{"STOCK", "OPTION"};
  a.currency = "USD";
  Account expected{"12345", "DX1", "MARGIN", std::vector<std::string>{"STOCK", "OPTION"}, "USD", std::nullopt};
  // A missing paper flag stays unknown: it is not a live account by default.
  EXPECT_EQ(account_from_dxtrade(a), expected);
  // An explicit false is kept as false. It is distinct from the unset std::nullopt above.
  a.paperMoney = false;
  EXPECT_EQ(account_from_dxtrade(a).paper_money, false);
  // An id that is neither a string nor a number still converts. It becomes its compact JSON text.
  DxTradeAccount object_id;
  object_id.id = nlohmann::json::parse(R"({"n":1})");
  EXPECT_EQ(account_from_dxtrade(object_id).id, R"({"n":1})");
}

TEST(StreamUpdates, Accounts) {
  // An empty ACCOUNTS body still yields exactly one Accounts update, with no current account and
  // an empty list. It does not yield zero updates.
  auto updates = updates_of("ACCOUNTS", "{}");
  ASSERT_EQ(updates.size(), 1u);
  auto accounts = updates[0].get_if<StateUpdate::Accounts>();
  ASSERT_TRUE(accounts);
  EXPECT_TRUE(accounts->available.empty());
  EXPECT_FALSE(accounts->current);

  // Ids of mixed kinds convert by their JSON text: "ABC" stays ABC, 7 becomes "7", and a null id
  // becomes the empty text. The entry with the null id is kept, not dropped, so three entries give
  // three accounts.
  updates = updates_of("ACCOUNTS", R"({"currentAccount":{"id":"ABC","paperMoney":true},
      "availableAccounts":[{"id":"ABC"},{"id":7,"accountCode":"C7"},{"id":null}]})");
  ASSERT_EQ(updates.size(), 1u);
  accounts = updates[0].get_if<StateUpdate::Accounts>();
  ASSERT_TRUE(accounts && accounts->current);
  EXPECT_EQ(accounts->current->id, "ABC");
  EXPECT_EQ(accounts->current->paper_money, true);
  ASSERT_EQ(accounts->available.size(), 3u);
  EXPECT_EQ(accounts->available[1].id, "7");
  EXPECT_EQ(accounts->available[1].account_code, "C7");
  EXPECT_EQ(accounts->available[2].id, "");
}

TEST(StreamUpdates, OnePerEntry) {
  // One update per entry, but an entry without a symbol ({"bid":3}) yields nothing. So four
  // entries give three updates, in the order sent.
  auto updates = updates_of("QUOTE", R"([{"symbol":"A","bid":1},{"symbol":"B"},{"bid":3},{"symbol":"C","ask":2}])");
  ASSERT_EQ(updates.size(), 3u);
  std::vector<std::string> symbols;
  for (const auto& u : updates) symbols.push_back(u.get_if<StateUpdate::PriceUpdate>()->quote.symbol);
  EXPECT_EQ(symbols, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(updates_of("QUOTE", "[]").empty());
  // SUMMARY entries yield no update even when they carry a symbol and a price field.
  EXPECT_TRUE(updates_of("SUMMARY", R"([{"symbol":"A","dayHigh":1}])").empty());
  EXPECT_EQ(updates_of("TRADE", R"([{"symbol":"A","last":1},{"symbol":"B","last":2}])").size(), 2u);

  // A numeric orderId 2 becomes the request id "2". The SHORT_LOCATE_STATUS body below is a single
  // object, not an array, and gives one update.
  updates = updates_of("SHORT_LOCATE_ORDER", R"([{"orderId":1},{"orderId":2}])");
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[1].get_if<StateUpdate::ShortLocateUpdate>()->request.id, "2");
  EXPECT_EQ(updates_of("SHORT_LOCATE_STATUS", R"({"id":"L1"})").size(), 1u);

  // A MESSAGE entry in the TRADE_LOG category whose orderStatus is REJECTED becomes an
  // OrderRejection. Its code is taken from orderCode, and its reason from rejectReason.
  updates = updates_of("MESSAGE", R"([{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED",
      "rejectReason":"No funds","symbol":"AAPL","orderCode":"C1"}}])");
  ASSERT_EQ(updates.size(), 1u);
  auto rejection = updates[0].get_if<StateUpdate::OrderRejection>();
  ASSERT_TRUE(rejection);
  EXPECT_EQ(rejection->code, "C1");
  EXPECT_EQ(rejection->symbol, "AAPL");
  EXPECT_EQ(rejection->reason, "No funds");
}

TEST(StreamUpdates, OnlyOrderBooksOfTheOrderModel) {
  // Only the first book survives. The second has the COMPOSITE_REGIONAL filter, and the third's
  // "order" fails because the match on ORDER is case-sensitive. Bids come in object form with
  // market makers, and a maker without a size gets 0 (ARCA). Asks come in positional [price, size]
  // form and carry no makers.
  auto updates = updates_of("LADDER", R"([
      {"orderBookSymbol":{"symbol":"AAPL","modelFilter":"ORDER"},
       "bids":[{"price":10.5,"size":300,"marketMakerTOs":[{"exchangeCode":"NSDQ","size":100},{"exchangeCode":"ARCA"}]}],
       "asks":[[10.6,200],[10.7,100]]},
      {"orderBookSymbol":{"symbol":"AAPL","modelFilter":"COMPOSITE_REGIONAL"},"bids":[[1,1]]},
      {"orderBookSymbol":{"symbol":"MSFT","modelFilter":"order"}}])");
  ASSERT_EQ(updates.size(), 1u);
  auto book = updates[0].get_if<StateUpdate::OrderBook>();
  ASSERT_TRUE(book);
  EXPECT_EQ(book->symbol, "AAPL");
  EXPECT_EQ(book->bids, (std::vector<BookLevel>{{10.5, 300, {{"NSDQ", 100}, {"ARCA", 0}}}}));
  EXPECT_EQ(book->asks, (std::vector<BookLevel>{{10.6, 200, {}}, {10.7, 100, {}}}));
  // A positional orderBookSymbol with a non-ORDER filter yields no book either.
  EXPECT_TRUE(updates_of("LADDER", R"([{"orderBookSymbol":["AAPL","COMPOSITE_REGIONAL"]}])").empty());
}

TEST(StreamUpdates, OnePrintPerEntry) {
  // Each print in each symbol's list becomes its own update: 2 + 3 = 5 in all, in the order sent.
  // Prints come as objects or as positional [time, exchange, price, size]. A missing or null
  // exchange code becomes the empty text, as in "AAPL//2" and "MSFT//4".
  auto updates = updates_of("TIME_AND_SALE", R"([
      {"symbol":"AAPL","list":[{"time":1,"exchangeCode":"Q","price":10,"size":100,"type":"T"},{"time":2,"price":11,"size":0.5}]},
      {"symbol":"MSFT","list":[[3,"P",20,1],[4,null,21,2],[5,"Z",22,3]]}])");
  ASSERT_EQ(updates.size(), 5u);
  std::vector<std::string> seen;
  for (const auto& u : updates) {
    auto p = u.get_if<StateUpdate::TimeAndSales>();
    ASSERT_TRUE(p);
    seen.push_back(p->symbol + "/" + p->exchange_code + "/" + std::to_string(p->time));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"AAPL/Q/1", "AAPL//2", "MSFT/P/3", "MSFT//4", "MSFT/Z/5"}));
  // A fractional size such as 0.5 is kept, not truncated.
  EXPECT_EQ(updates[1].get_if<StateUpdate::TimeAndSales>()->size, 0.5);
}

TEST(StreamUpdates, RawGivesNothing) {
  // These types produce no StateUpdate at all. ORDERS and ACCOUNT_METRICS still change the state
  // through apply_stream_message, as the next test shows.
  EXPECT_TRUE(updates_of("NEWS", R"({"text":"hello"})").empty());
  EXPECT_TRUE(updates_of("ORDERS", "{}").empty());
  EXPECT_TRUE(updates_of("ACCOUNT_METRICS", "{}").empty());
}

TEST(StreamUpdates, ApplyFoldsIntoTheState) {
  AccountState state;
  // The ORDERS body carries only orderId and quantity.
  apply_stream_message(state, parse_envelope("ORDERS", R"([{"orderId":"1","quantity":5}])", R"("A1")"));
  // No account is current yet: the orders wait for the accounts message.
  EXPECT_TRUE(state.orders.empty());
  apply_stream_message(state, parse_envelope("ACCOUNTS", R"({"currentAccount":{"id":"A1"},"availableAccounts":[{"id":"A1"}]})"));
  // Once ACCOUNTS makes A1 current, the held order is applied. Its side comes out as "BUY"
  // although the body had no side, and it is tagged with account A1.
  ASSERT_EQ(state.orders.size(), 1u);
  EXPECT_EQ(state.orders[0].side, "BUY");
  EXPECT_EQ(state.orders[0].account, "A1");

  apply_stream_message(state, parse_envelope("ACCOUNT_METRICS", R"({"allMetrics":{"equity":1000}})", R"("A1")"));
  ASSERT_TRUE(state.metrics);
  EXPECT_EQ(state.metrics->equity, 1000.0);

  // A copy of the state is taken so the next three messages can be shown to leave orders, quotes
  // and metrics untouched.
  AccountState before = state;
  apply_stream_message(state, parse_envelope("LADDER", R"([{"orderBookSymbol":{"symbol":"AAPL","modelFilter":"ORDER"}}])"));
  apply_stream_message(state, parse_envelope("TIME_AND_SALE", R"([{"symbol":"AAPL","list":[[1,"Q",2,3]]}])"));
  apply_stream_message(state, parse_envelope("NEWS", "{}"));
  EXPECT_EQ(state.orders, before.orders);
  EXPECT_EQ(state.quotes, before.quotes);
  EXPECT_EQ(state.metrics, before.metrics);
}

}  // namespace
}  // namespace qorvane::dxtrade
