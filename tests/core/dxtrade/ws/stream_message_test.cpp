// Reading envelopes into typed stream messages: dispatch by type, the
// failures that end as Raw, order completion, prices and rejections.
#include <gtest/gtest.h>

#include "dxtrade/ws/stream_message.hpp"
#include "support/envelope_doc.hpp"

namespace qorvane::dxtrade {
namespace {

using testing::parse_envelope;

// Looks up a display name by `m.kind.index()`, so the array's order has to follow the alternatives
// of `StreamMessage::Kind`. With Raw last, a type that fails to read shows as "Raw" in the table
// below.
const char* variant_name(const StreamMessage& m) {
  static const char* names[] = {"Accounts",  "AccountSwitched", "AccountMetrics",          "Orders",
                                "Positions", "Instruments",     "Quotes",                  "Trades",
                                "Summaries", "ShortLocateDestinations", "ShortLocateUpdate", "ShortLocateOrders",
                                "DefaultRoutes", "UserSettings", "Ladder", "TimeAndSales", "OrderRejections", "Raw"};
  // This check catches an added or removed alternative at compile time. It does not catch a
  // reordering, which would only show as wrong names in the cases.
  static_assert(std::size(names) == std::variant_size_v<StreamMessage::Kind>);
  return names[m.kind.index()];
}

// One dispatch row: the envelope's type text, its JSON body, and the name `variant_name` should
// give for the parsed message.
struct Case {
  const char* type;
  const char* body;
  const char* expected;
};

// A body whose shape or field types don't fit gives Raw rather than a partly filled message. For
// example, `{"allMetrics":{"equity":"1000"}}` is Raw because equity is text, while
// `{"allMetrics":{}}` reads fine. Type matching is exact: "quote" and " QUOTE" both end as Raw.
// The four types SHORT_LOCATE_UPDATE, _QUOTE, _STATUS and _REQUEST all read into
// ShortLocateUpdate.
TEST(StreamMessage, DispatchAndFailures) {
  // Other rules these rows show: fractional values where whole numbers are expected give Raw
  // (volume 10.5, openInterest 1.5, size 1.5). A time-and-sale entry without size gives Raw.
  // Settings values must be text. A MESSAGE with no rejection, or of another category, ends as
  // Raw.
  const Case cases[] = {
      {"ACCOUNTS", R"({"currentAccount":{"id":1},"availableAccounts":[{"id":1}]})", "Accounts"},
      {"ACCOUNTS", R"({"availableAccounts":null})", "Raw"},
      {"ACCOUNTS", "[]", "Raw"},
      {"ACCOUNT_SWITCHED", "null", "AccountSwitched"},
      {"ACCOUNT_METRICS", R"({"allMetrics":{}})", "AccountMetrics"},
      {"ACCOUNT_METRICS", "{}", "Raw"},
      {"ACCOUNT_METRICS", R"({"allMetrics":null})", "Raw"},
      {"ACCOUNT_METRICS", "[]", "Raw"},
      {"ACCOUNT_METRICS", R"({"allMetrics":{"equity":"1000"}})", "Raw"},
      {"ORDERS", R"([{"orderId":"1"}])", "Orders"},
      {"ORDERS", R"({"orderId":"1"})", "Raw"},
      {"ORDERS", R"([{"orderId":"1"},{"legs":[{"instrument":5}]}])", "Raw"},
      {"POSITIONS", R"([{"uid":"P1","positionKey":{"instrumentId":42}}])", "Positions"},
      {"POSITIONS", R"([{"quantity":"5"}])", "Raw"},
      {"INSTRUMENTS", R"([{"id":1,"symbol":"AAPL"},{"id":"2","symbol":"MSFT"}])", "Instruments"},
      {"INSTRUMENTS", R"([{"precision":1.5}])", "Raw"},
      {"QUOTE", R"([{"symbol":"AAPL","bid":1.5}])", "Quotes"},
      {"QUOTE", R"([{"symbol":"AAPL","bid":"1.5"}])", "Raw"},
      {"QUOTE", R"([{"symbol":"AAPL","date":1.7e12}])", "Raw"},
      {"QUOTE", R"({"symbol":"AAPL"})", "Raw"},
      {"quote", R"([{"symbol":"AAPL"}])", "Raw"},
      {" QUOTE", R"([{"symbol":"AAPL"}])", "Raw"},
      {"TRADE", R"([{"symbol":"AAPL","last":10}])", "Trades"},
      {"TRADE", R"([{"symbol":"AAPL","volume":10.5}])", "Raw"},
      {"SUMMARY", R"([{"symbol":"AAPL","dayHigh":"NaN"}])", "Summaries"},
      {"SUMMARY", R"([{"symbol":"AAPL","openInterest":1.5}])", "Raw"},
      {"SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":["LOC1","LOC2"]})", "ShortLocateDestinations"},
      {"SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":[1]})", "Raw"},
      {"SHORT_LOCATE_ORDER", "[]", "ShortLocateOrders"},
      {"SHORT_LOCATE_ORDER", R"([{"orderId":7,"symbol":null}])", "Raw"},
      {"SHORT_LOCATE_UPDATE", R"({"id":"L1"})", "ShortLocateUpdate"},
      {"SHORT_LOCATE_QUOTE", R"({"requestId":"L1"})", "ShortLocateUpdate"},
      {"SHORT_LOCATE_STATUS", R"({"id":"L1","status":"FILLED"})", "ShortLocateUpdate"},
      {"SHORT_LOCATE_REQUEST", R"({"id":"L1"})", "ShortLocateUpdate"},
      {"SHORT_LOCATE_QUOTE", "{}", "Raw"},
      {"SHORT_LOCATE_UPDATE", R"({"id":5})", "Raw"},
      {"RIZE_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A1":{"STOCK":"SMART"}}})", "DefaultRoutes"},
      {"RIZE_DEFAULT_BROKERAGE_ROUTING", "{}", "Raw"},
      {"USER_SETTINGS", R"({"settings":{}})", "UserSettings"},
      {"USER_SETTINGS", R"({"settings":{"a":1}})", "Raw"},
      {"LADDER", "[]", "Ladder"},
      {"LADDER", R"([{"orderBookSymbol":{"symbol":"AAPL","modelFilter":"ORDER"},"bids":[{"price":1,"size":1.5}]}])",
       "Raw"},
      {"TIME_AND_SALE", R"([{"symbol":"AAPL","list":[{"time":1,"price":2,"size":3}]}])", "TimeAndSales"},
      {"TIME_AND_SALE", R"([{"symbol":"AAPL","list":[{"time":1,"price":2}]}])", "Raw"},
      {"MESSAGE", R"({"messageCategory":"TRADE_LOG"})", "Raw"},
      {"MESSAGE", R"([{"messageCategory":"NEWS","parametersTO":{"orderStatus":"REJECTED","rejectReason":"x"}}])",
       "Raw"},
      {"HEARTBEAT", "{}", "Raw"},
  };
  for (const auto& c : cases) {
    // The third argument is the envelope's account as JSON text; "A1" here.
    StreamMessage m = parse_envelope(c.type, c.body, R"("A1")");
    // Streaming the type and body names the failing row, since the loop otherwise reports every
    // row at the same place.
    EXPECT_STREQ(variant_name(m), c.expected) << c.type << " " << c.body;
    // Raw holds the type and the body exactly as the envelope had them.
    if (auto raw = m.get_if<StreamMessage::Raw>()) {
      EXPECT_EQ(raw->type, c.type);
      // The body is compared as parsed JSON, so Raw must keep the envelope's value itself, not a
      // rewritten text of it.
      EXPECT_EQ(raw->body, nlohmann::json::parse(c.body)) << c.body;
    }
  }
}

// The id is taken only when accountId is a JSON string. Numbers, null, a missing key or a
// non-object body leave it empty, yet the message is still AccountSwitched, never Raw.
TEST(StreamMessage, AccountSwitchedTakesOnlyAStringId) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"accountId":"A2"})", "A2"}, {R"({"accountId":123})", ""}, {R"({"accountId":null})", ""},
      {"null", ""},                    {"[]", ""},                    {R"({"other":"A2"})", ""},
  };
  for (const auto& [body, id] : cases) {
    StreamMessage m = parse_envelope("ACCOUNT_SWITCHED", body);
    // Inside the loop, ASSERT ends the whole test at the first failing body. That keeps the next
    // line from dereferencing a null pointer.
    ASSERT_TRUE(m.get_if<StreamMessage::AccountSwitched>()) << body;
    EXPECT_EQ(m.get_if<StreamMessage::AccountSwitched>()->account_id, id) << body;
  }
}

// The envelope's account JSON becomes the message's `account_id` text. A string gives its contents
// ("7"), null gives "", and an object is written out again with its keys sorted: b,a becomes a,b.
TEST(StreamMessage, AccountTextOfTheEnvelope) {
  StreamMessage m = parse_envelope("ACCOUNT_METRICS", R"({"allMetrics":{"equity":1000,"openPl":null}})", "7");
  auto metrics = m.get_if<StreamMessage::AccountMetrics>();
  ASSERT_TRUE(metrics);
  EXPECT_EQ(metrics->account_id, "7");
  EXPECT_EQ(metrics->metrics.equity, 1000.0);
  // A null openPl leaves that metric empty without turning the message into Raw.
  EXPECT_FALSE(metrics->metrics.openPl);

  m = parse_envelope("POSITIONS", R"([{"uid":"P1"}])", R"({"b":1,"a":[true]})");
  ASSERT_TRUE(m.get_if<StreamMessage::Positions>());
  EXPECT_EQ(m.get_if<StreamMessage::Positions>()->account_id, R"({"a":[true],"b":1})");

  // A null account leaves orders without account and the message's text empty.
  m = parse_envelope("ORDERS", R"([{"orderId":"1"}])", "null");
  auto orders = m.get_if<StreamMessage::Orders>();
  ASSERT_TRUE(orders);
  EXPECT_EQ(orders->account_id, "");
  EXPECT_FALSE(orders->orders.at(0).account);
}

// Wraps one order JSON in an ORDERS array, parses it under the given account, and returns the
// order as the parser completed it. It throws unless exactly one order comes back, so a Raw result
// fails the calling test instead of indexing an empty list.
Order completed(const char* order_json, const char* account = R"("A1")") {
  StreamMessage m = parse_envelope("ORDERS", std::string("[") + order_json + "]", account);
  auto orders = m.get_if<StreamMessage::Orders>();
  if (!orders || orders->orders.size() != 1) throw std::runtime_error(std::string("not one order: ") + order_json);
  return orders->orders[0];
}

// Completion fills a field only when the order lacks it: an explicit value, even "", wins. The
// instrument is the first key of an `instruments` object in sorted order ("AAPL" before "MSFT", ""
// before "a"). A string or array gives nothing. Side follows the sign of a numeric quantity: -3
// gives SELL, while 0 and -0.0 give BUY.
TEST(StreamMessage, OrderCompletion) {
  using O = std::optional<std::string>;
  struct Case {
    const char* order;
    // A pointer to a data member: `completed(...).*field` reads that one member, so a single table
    // covers account, instrument, side, tif and both times.
    O Order::*field;
    // Times are epoch milliseconds written as UTC seconds with the fraction dropped: 1700000000123
    // gives 2023-11-14T22:13:20Z. For transactionTime, lastFillTime wins over modifiedTime (1000
    // gives 00:00:01). A negative createdTime such as -1500 gives "".
    O expected;
  } cases[] = {
      {R"({})", &Order::account, "A1"},
      {R"({"account":"OTHER"})", &Order::account, "OTHER"},
      {R"({"account":""})", &Order::account, ""},
      {R"({"instruments":{"MSFT":{},"AAPL":{}}})", &Order::instrument, "AAPL"},
      {R"({"instruments":{}})", &Order::instrument, std::nullopt},
      {R"({"instruments":{"c":1,"b\"q":{}}})", &Order::instrument, "b\"q"},
      {R"({"instruments":{"a":1,"":2}})", &Order::instrument, ""},
      {R"({"instruments":"AAPL"})", &Order::instrument, std::nullopt},
      {R"({"instruments":["AAPL"]})", &Order::instrument, std::nullopt},
      {R"({"instrument":"IBM","instruments":{"AAPL":{}}})", &Order::instrument, "IBM"},
      {R"({"quantity":-3})", &Order::side, "SELL"},
      {R"({"quantity":0})", &Order::side, "BUY"},
      {R"({"quantity":-0.0})", &Order::side, "BUY"},
      {R"({"quantity":"5"})", &Order::side, std::nullopt},
      {R"({})", &Order::side, std::nullopt},
      {R"({"side":"","quantity":-3})", &Order::side, ""},
      {R"({"timeInForce":"DAY"})", &Order::tif, "DAY"},
      {R"({"tif":"GTC","timeInForce":"DAY"})", &Order::tif, "GTC"},
      {R"({})", &Order::tif, std::nullopt},
      {R"({"createdTime":1700000000123})", &Order::issueTime, "2023-11-14T22:13:20Z"},
      {R"({"issueTime":"x","createdTime":1700000000123})", &Order::issueTime, "x"},
      {R"({"lastFillTime":1000,"modifiedTime":2000})", &Order::transactionTime, "1970-01-01T00:00:01Z"},
      {R"({"modifiedTime":2000})", &Order::transactionTime, "1970-01-01T00:00:02Z"},
      {R"({"transactionTime":"t","lastFillTime":1000})", &Order::transactionTime, "t"},
      {R"({"createdTime":-1500})", &Order::issueTime, ""},
  };
  // Each row goes through its own parse, so a failing row does not affect the others.
  for (const auto& c : cases) EXPECT_EQ(completed(c.order).*c.field, c.expected) << c.order;
  // An empty account text completes nothing.
  EXPECT_FALSE(completed("{}", R"("")").account);
}

// Quote entries without a symbol are dropped ({"bid":2}), and a symbol alone still gives a quote.
// The aggregate order used below puts markPrice (QUOTE) or last (TRADE) third, time fourth and
// volume fifth. Quantity and lastDirection of a trade are not kept.
TEST(StreamMessage, PricesIntoQuotes) {
  StreamMessage m = parse_envelope("QUOTE", R"([{"symbol":"AAPL","bid":1.5},{"bid":2},{"symbol":"MSFT"},
      {"symbol":"IBM","bid":1,"ask":2,"markPrice":1.5,"date":1700000000000}])");
  auto quotes = m.get_if<StreamMessage::Quotes>();
  ASSERT_TRUE(quotes);
  Quote aapl, msft, ibm;
  aapl.symbol = "AAPL";
  aapl.bid = 1.5;
  msft.symbol = "MSFT";
  ibm = {1.0, 2.0, 1.5, 1700000000000, std::nullopt, "IBM"};
  EXPECT_EQ(quotes->quotes, (std::vector<Quote>{aapl, msft, ibm}));

  m = parse_envelope("TRADE", R"([{"symbol":"AAPL","last":10,"volume":100,"time":5,"quantity":3,"lastDirection":1}])");
  auto trades = m.get_if<StreamMessage::Trades>();
  ASSERT_TRUE(trades);
  Quote trade{std::nullopt, std::nullopt, 10.0, 5, 100, "AAPL"};
  EXPECT_EQ(trades->quotes, std::vector<Quote>{trade});

  // Text numbers and "NaN" still read as Summaries, but that message yields no quotes at all.
  m = parse_envelope("SUMMARY", R"([{"symbol":"AAPL","dayHigh":"NaN","dayLow":"12.5","dayOpen":12}])");
  ASSERT_TRUE(m.get_if<StreamMessage::Summaries>());
  EXPECT_TRUE(m.get_if<StreamMessage::Summaries>()->quotes.empty());
}

// Numeric locate ids become their decimal text ("42", "-7"). LOCATE_FILLED maps to Accepted and
// createdTime 1000 gives 00:00:01.
TEST(StreamMessage, ShortLocateMessages) {
  StreamMessage m = parse_envelope("SHORT_LOCATE_ORDER", R"([{"orderId":42,"symbol":"GME","state":"LOCATE_FILLED"},
      {"orderId":-7,"createdTime":1000}])");
  auto orders = m.get_if<StreamMessage::ShortLocateOrders>();
  ASSERT_TRUE(orders);
  ASSERT_EQ(orders->requests.size(), 2u);
  EXPECT_EQ(orders->requests[0].id, "42");
  EXPECT_EQ(orders->requests[0].status, ShortLocateStatus::Accepted);
  EXPECT_EQ(orders->requests[1].id, "-7");
  EXPECT_EQ(orders->requests[1].created_at, "1970-01-01T00:00:01Z");

  // A status update takes its id from requestId, maps TIMEOUT to Expired, and writes createdTime 0
  // as the epoch itself.
  m = parse_envelope("SHORT_LOCATE_STATUS", R"({"requestId":"R9","status":"TIMEOUT","createdTime":0})");
  auto update = m.get_if<StreamMessage::ShortLocateUpdate>();
  ASSERT_TRUE(update);
  EXPECT_EQ(update->request.id, "R9");
  EXPECT_EQ(update->request.status, ShortLocateStatus::Expired);
  EXPECT_EQ(update->request.created_at, "1970-01-01T00:00:00Z");
}

TEST(StreamMessage, SettingsRoutesAndBooks) {
  StreamMessage m = parse_envelope("USER_SETTINGS", R"({"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":"SMART"}})");
  ASSERT_TRUE(m.get_if<StreamMessage::UserSettings>());
  EXPECT_EQ(m.get_if<StreamMessage::UserSettings>()->settings,
            (json::TextMap{{"DEFAULT_ORDER_ROUTE_A1 STOCK", "SMART"}}));

  m = parse_envelope("RIZE_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A1":{"STOCK":"SMART"},"A2":{}}})");
  ASSERT_TRUE(m.get_if<StreamMessage::DefaultRoutes>());
  EXPECT_EQ(m.get_if<StreamMessage::DefaultRoutes>()->routes,
            (json::TextMapMap{{"A1", {{"STOCK", "SMART"}}}, {"A2", {}}}));

  m = parse_envelope("SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":["LOC1","LOC2"]})");
  ASSERT_TRUE(m.get_if<StreamMessage::ShortLocateDestinations>());
  EXPECT_EQ(m.get_if<StreamMessage::ShortLocateDestinations>()->destinations,
            (std::vector<std::string>{"LOC1", "LOC2"}));

  // A numeric id in `availableAccounts` still reads, so both entries are kept; paperMoney comes
  // through as a bool.
  m = parse_envelope("ACCOUNTS", R"({"currentAccount":{"id":"A1","paperMoney":true},"availableAccounts":[{"id":"A1"},{"id":2}]})");
  auto accounts = m.get_if<StreamMessage::Accounts>();
  ASSERT_TRUE(accounts);
  ASSERT_TRUE(accounts->body.currentAccount);
  EXPECT_EQ(accounts->body.currentAccount->paperMoney, true);
  EXPECT_EQ(accounts->body.availableAccounts.size(), 2u);
}

// Keeps the body in a static string and returns its `c_str`, so each call overwrites the last
// text. The cases copy it into `std::string` before the next call runs, since braced initializers
// are evaluated in order.
const char* rejection(const char* parameters, const char* category = "TRADE_LOG") {
  static std::string body;
  body = std::string(R"([{"messageCategory":")") + category + R"(","parametersTO":)" + parameters + "}]";
  return body.c_str();
}

// A rejection needs category exactly "TRADE_LOG", an object `parametersTO`, orderStatus "REJECTED"
// and a non-empty text rejectReason. The key is orderKey when that is text, otherwise orderCode;
// symbol and key default to "". In a mixed array, entries that don't fit are skipped and the
// matching ones keep their order.
TEST(StreamMessage, RejectionsFromTradeLog) {
  using R = std::vector<OrderRejectionEntry>;
  struct Case {
    std::string body;
    std::optional<R> expected;  // absent: Raw
  } cases[] = {
      {rejection(R"({"orderStatus":"REJECTED","rejectReason":"No funds","symbol":"AAPL","orderKey":"K1","orderCode":"C1"})"),
       R{{"K1", "AAPL", "No funds"}}},
      {rejection(R"({"orderStatus":"REJECTED","rejectReason":"No funds","symbol":"AAPL","orderKey":5,"orderCode":"C1"})"),
       R{{"C1", "AAPL", "No funds"}}},
      {rejection(R"({"orderStatus":"REJECTED","rejectReason":"No funds"})"), R{{"", "", "No funds"}}},
      {rejection(R"({"orderStatus":"REJECTED","rejectReason":"","symbol":"AAPL"})"), std::nullopt},
      {rejection(R"({"orderStatus":"REJECTED","rejectReason":7,"symbol":"AAPL"})"), std::nullopt},
      {rejection(R"({"orderStatus":"FILLED","rejectReason":"x"})"), std::nullopt},
      {rejection(R"("REJECTED")"), std::nullopt},
      {rejection(R"({"orderStatus":"REJECTED","rejectReason":"x"})", "trade_log"), std::nullopt},
      {R"([1,"x",{"messageCategory":"TRADE_LOG"},{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":"r1"}},
          {"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED","rejectReason":"r2","symbol":"MSFT"}}])",
       R{{"", "", "r1"}, {"", "MSFT", "r2"}}},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    StreamMessage m = parse_envelope("MESSAGE", c.body);
    std::string err = ::testing::internal::GetCapturedStderr();
    auto rejections = m.get_if<StreamMessage::OrderRejections>();
    if (!c.expected) {
      EXPECT_TRUE(m.get_if<StreamMessage::Raw>()) << c.body;
      // A body that ends as Raw must write nothing at all.
      EXPECT_EQ(err, "") << c.body;
      continue;
    }
    ASSERT_TRUE(rejections) << c.body;
    EXPECT_EQ(rejections->rejections, *c.expected) << c.body;
    // Written whatever the debug switch says.
    std::string lines;
    // Each rejection writes exactly one line with its symbol and reason, in the order of the
    // rejections.
    for (const auto& r : *c.expected) lines += "[ws] ORDER REJECTED: symbol=" + r.symbol + " reason=" + r.reason + "\n";
    EXPECT_EQ(err, lines);
  }
}

}  // namespace
}  // namespace qorvane::dxtrade
