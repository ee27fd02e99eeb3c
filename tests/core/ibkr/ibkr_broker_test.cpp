// IbkrBroker against the fake TWS over loopback: the orders it sends (field
// lists as TWS receives them), the cancel and its confirmation, the
// refusals, the simple operations and disconnect.
#include "ibkr/ibkr_broker.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/ibkr/ibkr_fixture.hpp"
#include "ibkr/ibkr_order_placement.hpp"
#include "tws/tws_protocol.hpp"

namespace qorvane {
namespace {

using namespace std::chrono_literals;
using testing::fake_tws_at;
using testing::ConnectedFake;
using testservers::FakeOrder;
namespace msgs = testservers::fake_tws_messages;
using Fields = std::vector<std::string>;

using testing::fast_timing;

// A session whose client belongs to a broker for DU111.
struct BrokerSession {
  explicit BrokerSession(testservers::FakeTwsOptions options = {}, IbkrTiming timing = fast_timing())
      : s(std::move(options)), broker(std::make_shared<IbkrBroker>(std::move(s.client), "DU111", timing)) {}
  ConnectedFake s;
  std::shared_ptr<IbkrBroker> broker;
};

std::string text_of(const Result<std::string>& r) { return r ? *r : r.error().to_string(); }
template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string("(success)") : r.error().to_string();
}

struct OrderArgs {
  std::string symbol, side, type;
  double quantity;
  std::optional<double> limit, stop;
  std::string tif;
};

Result<std::string> place(IbkrBroker& b, const OrderArgs& a) {
  return b.place_order(a.symbol, a.side, a.type, a.quantity, a.limit, a.stop, a.tif, "OPEN", "265598");
}

TEST(IbkrPlaceOrder, SendsTheMappedStockOrder) {
  struct Case {
    OrderArgs args;
    const char *action, *type, *limit, *tif, *quantity;
  };
  const Case cases[] = {
      // The stop price, position effect and instrument id are not sent.
      {{"AAPL", "BUY", "LIMIT", 100, 10.5, 9.75, "GTC"}, "BUY", "LMT", "10.5", "GTC", "100"},
      // A market order sends no limit price even when one is given.
      {{"AAPL", "SELL", "MARKET", 5, 12.0, std::nullopt, "IOC"}, "SELL", "MKT", "", "IOC", "5"},
      // Only exactly BUY buys; only exactly GTC and IOC pass.
      {{"BRK B", "sell", "LIMIT", 1, 1.25, std::nullopt, "DAY"}, "SELL", "LMT", "1.25", "DAY", "1"},
      {{"MSFT", "Buy", "MARKET", 2.5, std::nullopt, std::nullopt, "GTD"}, "SELL", "MKT", "", "DAY", "2.5"},
      {{"MSFT", "BUY", "MARKET", 3, std::nullopt, std::nullopt, ""}, "BUY", "MKT", "", "DAY", "3"},
      {{"MSFT", "BUY", "LIMIT", 4, 7, std::nullopt, "gtc"}, "BUY", "LMT", "7", "DAY", "4"},
  };
  auto o = fake_tws_at(176);
  o.next_valid_id = 40;
  BrokerSession b(o);
  int expected_id = 40;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.side + " " + c.args.type + " " + c.args.tif);
    EXPECT_EQ(text_of(place(*b.broker, c.args)), fmt::format("Order {} submitted", expected_id));
    ASSERT_TRUE(b.s.fake.wait_for_message(tws::out::kPlaceOrder, expected_id - 39));
    const auto sent = b.s.fake.received(tws::out::kPlaceOrder).back();
    EXPECT_EQ(sent.error, "");
    EXPECT_EQ(sent.field("orderId"), std::to_string(expected_id));
    EXPECT_EQ(sent.field("symbol"), c.args.symbol);
    EXPECT_EQ(sent.field("secType"), "STK");
    EXPECT_EQ(sent.field("exchange"), "SMART");
    EXPECT_EQ(sent.field("currency"), "USD");
    EXPECT_EQ(sent.field("conId"), "0");
    EXPECT_EQ(sent.field("primaryExchange"), "");
    EXPECT_EQ(sent.field("action"), c.action);
    EXPECT_EQ(sent.field("orderType"), c.type);
    EXPECT_EQ(sent.field("lmtPrice"), c.limit);
    EXPECT_EQ(sent.field("auxPrice"), "");
    EXPECT_EQ(sent.field("tif"), c.tif);
    EXPECT_EQ(sent.field("totalQuantity"), c.quantity);
    EXPECT_EQ(sent.field("account"), "DU111");
    ++expected_id;
  }
  // The account is the one current when the order is placed.
  ASSERT_TRUE(b.broker->switch_account("DU222").ok());
  EXPECT_EQ(text_of(place(*b.broker, {"AAPL", "BUY", "MARKET", 1, std::nullopt, std::nullopt, "DAY"})),
            fmt::format("Order {} submitted", expected_id));
  ASSERT_TRUE(b.s.fake.wait_for_message(tws::out::kPlaceOrder, expected_id - 39));
  EXPECT_EQ(b.s.fake.received(tws::out::kPlaceOrder).back().field("account"), "DU222");
}

// PLACE_ORDER of a market sell of 5 "BRK B", good till cancelled, for
// DU222, order id 3, section by section as IB lays it out; and its cancel.
const Fields kContract = {"0", "BRK B", "STK", "", "0", "", "", "SMART", "", "USD", "", "", "", ""};
const Fields kOrderMain = {"SELL", "5", "MKT", "", ""};
const Fields kExtended = {"GTC", "", "DU222", "", "0", "", "1", "0", "0", "0", "0", "0", "0", "0",
                          "", "0", "", "", "", "", "", ""};
const Fields kShortSaleToRandomize = {
    "0", "", "-1", "0", "", "", "0", "", "", "0", "0", "", "0", "", "", "", "", "", "0", "", "", "", "",
    "0", "", "", "", "", "", "", "", "", "", "", "0", "", "", "0", "0", "", "", "0", "", "0", "0", "0"};
const Fields kConditionsAndAdjusted = {"0", "", "", "", "", "", "", "0"};

Fields join(std::initializer_list<Fields> parts) {
  Fields out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(IbkrPlaceOrder, GoldenListsByVersion) {
  const Fields at176 = join({{"3", "3"}, kContract, kOrderMain, kExtended, {""}, kShortSaleToRandomize,
                             kConditionsAndAdjusted, {"", "", ""}, {""}, {"", "", "", ""}, {"0", "0", "0"},
                             {"", "", ""}, {"0"}, {"", ""}});
  const Fields at145 = join({{"3", "3"}, kContract, kOrderMain, kExtended, {""}, kShortSaleToRandomize,
                             kConditionsAndAdjusted, {"", "", ""}, {""}, {"", "", "", ""}, {"0", "0"}});
  const Fields at131 = join({{"3", "45", "3"}, kContract, kOrderMain, kExtended, {""}, kShortSaleToRandomize,
                             kConditionsAndAdjusted, {"", "", ""}, {""}});
  const Fields at100 = join({{"3", "45", "3"}, kContract, kOrderMain, kExtended, kShortSaleToRandomize});
  struct Case {
    int version;
    const Fields& place;
    Fields cancel;
  };
  const Case cases[] = {{176, at176, {"4", "1", "3", ""}}, {169, at176, {"4", "1", "3", ""}},
                        {145, at145, {"4", "1", "3"}},     {131, at131, {"4", "1", "3"}},
                        {100, at100, {"4", "1", "3"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto o = fake_tws_at(c.version);
    o.next_valid_id = 3;
    BrokerSession b(o);
    ASSERT_TRUE(b.broker->switch_account("DU222").ok());
    EXPECT_EQ(text_of(place(*b.broker, {"BRK B", "SELL", "MARKET", 5, 101.5, std::nullopt, "GTC"})),
              "Order 3 submitted");
    // The fake echoes the order and confirms its cancel.
    EXPECT_EQ(text_of(b.broker->cancel_order("DU222", "3")), "Order 3 cancelled");
    const auto placed = b.s.fake.received(tws::out::kPlaceOrder);
    const auto cancelled = b.s.fake.received(tws::out::kCancelOrder);
    ASSERT_EQ(placed.size(), 1u);
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(placed[0].fields, c.place);
    EXPECT_EQ(placed[0].error, "");
    EXPECT_EQ(cancelled[0].fields, c.cancel);
    EXPECT_EQ(cancelled[0].error, "");
  }
}

TEST(IbkrPlaceOrder, Refusals) {
  struct Case {
    const char* name;
    int version;
    bool disconnect;
    OrderArgs args;
    std::string want;
  };
  const Case cases[] = {
      // The order's own faults come first, connected or not.
      {"limit without price", 176, false, {"AAPL", "BUY", "LIMIT", 1, std::nullopt, 5.0, "DAY"},
       "config error: Limit price required for LIMIT orders"},
      {"limit without price, disconnected", 176, true, {"AAPL", "BUY", "LIMIT", 1, std::nullopt, 5.0, "DAY"},
       "config error: Limit price required for LIMIT orders"},
      {"stop limit", 176, false, {"AAPL", "BUY", "STOP_LIMIT", 1, 5.0, 4.0, "DAY"},
       "config error: Unsupported order type: STOP_LIMIT"},
      {"stop market", 176, true, {"AAPL", "BUY", "STOP_MARKET", 1, std::nullopt, 4.0, "DAY"},
       "config error: Unsupported order type: STOP_MARKET"},
      {"lower-case type", 176, false, {"AAPL", "BUY", "limit", 1, 5.0, std::nullopt, "DAY"},
       "config error: Unsupported order type: limit"},
      {"disconnected", 176, true, {"AAPL", "BUY", "MARKET", 1, std::nullopt, std::nullopt, "DAY"},
       "config error: IBKR client disconnected"},
      // The client refuses what the server's version cannot carry.
      {"fraction before 101", 100, false, {"AAPL", "BUY", "MARKET", 1.5, std::nullopt, std::nullopt, "DAY"},
       "config error: Failed to place order: server version 100 does not support fractional quantities (needs 101)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = fake_tws_at(c.version);
    o.next_valid_id = 10;
    BrokerSession b(o);
    if (c.disconnect) b.broker->disconnect();
    EXPECT_EQ(text_of(place(*b.broker, c.args)), c.want);
    if (c.disconnect) continue;
    // Nothing went out; a refused order still used up its id.
    EXPECT_EQ(text_of(place(*b.broker, {"AAPL", "BUY", "MARKET", 1, std::nullopt, std::nullopt, "DAY"})),
              c.version == 100 ? "Order 11 submitted" : "Order 10 submitted");
    ASSERT_TRUE(b.s.fake.wait_for_message(tws::out::kPlaceOrder));
    EXPECT_EQ(b.s.fake.received(tws::out::kPlaceOrder).size(), 1u);
  }
}

TEST(IbkrPlaceOrder, ConnectionGoneFailsWithTheClientsText) {
  BrokerSession b;
  b.s.fake.drop_connections();
  auto client = b.broker->ibkr_client();
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(testing::eventually([&] { return !(*client)->connected(); }, testing::kReplyBound));
  auto r = place(*b.broker, {"AAPL", "BUY", "MARKET", 1, std::nullopt, std::nullopt, "DAY"});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().message().starts_with("Failed to place order: not connected: connection closed"))
      << r.error().message();
}

TEST(IbkrCancelOrder, WaitsForTwsToConfirm) {
  using Replies = std::function<std::vector<Fields>(int version)>;
  auto status = [](int v, const char* s, std::int32_t id = 7) {
    FakeOrder o;
    o.order_id = id;
    o.status_after = s;
    o.remaining = 10;
    return msgs::order_status(v, o, 2001);
  };
  struct Case {
    const char* name;
    Replies replies;
    bool drop_after;
    std::string want;  // a prefix when it ends with "…"
  };
  const Case cases[] = {
      {"pending, then cancelled", [&](int v) { return std::vector<Fields>{status(v, "PendingCancel"), status(v, "Cancelled")}; },
       false, "Order 7 cancelled"},
      {"cancelled by the API", [&](int v) { return std::vector<Fields>{status(v, "ApiCancelled")}; }, false,
       "Order 7 cancelled"},
      {"202 before any status",
       [](int v) { return std::vector<Fields>{msgs::error(v, 7, 202, "Order Canceled - reason:")}; }, false,
       "Order 7 cancelled"},
      {"a warning, then cancelled",
       [&](int v) {
         return std::vector<Fields>{msgs::error(v, 7, 399, "Order Message: Warning: your order will not be placed"),
                            status(v, "Cancelled")};
       },
       false, "Order 7 cancelled"},
      {"already filled",
       [](int v) {
         return std::vector<Fields>{msgs::error(v, 7, 10148, "OrderId 7 that needs to be cancelled cannot be cancelled, state: Filled.")};
       },
       false, "config error: Failed to cancel order: error 10148: OrderId 7 that needs to be cancelled cannot be cancelled, state: Filled."},
      {"not cancellable",
       [&](int v) {
         return std::vector<Fields>{status(v, "PendingCancel"),
                            msgs::error(v, 7, 161, "Cancel attempted when order is not in a cancellable state.")};
       },
       false, "config error: Failed to cancel order: error 161: Cancel attempted when order is not in a cancellable state."},
      // Another order's cancel confirms nothing about this one.
      {"only pending", [&](int v) { return std::vector<Fields>{status(v, "PendingCancel"), status(v, "Cancelled", 8)}; }, false,
       "config error: Failed to cancel order: TWS did not confirm the cancel of order 7 within 100 ms"},
      {"connection ends unconfirmed", [&](int v) { return std::vector<Fields>{status(v, "PendingCancel")}; }, true,
       "config error: Failed to cancel order: TWS did not confirm the cancel of order 7 (connection closed: …"},
  };
  for (int version : {176, 100}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(version));
      auto o = fake_tws_at(version);
      o.unanswered = {tws::out::kCancelOrder};
      IbkrTiming timing = fast_timing();
      const bool waits_out = std::string(c.want).find("within") != std::string::npos;
      if (waits_out) timing.cancel = 100ms;
      BrokerSession b(o, timing);
      auto answer = b.s.answer(tws::out::kCancelOrder, [&](const testservers::Received&) {
        auto replies = c.replies(version);
        return replies;
      });
      std::jthread dropper;
      if (c.drop_after) {
        dropper = std::jthread([&] {
          if (b.s.fake.wait_for_message(tws::out::kCancelOrder)) {
            std::this_thread::sleep_for(20ms);
            b.s.fake.drop_connections();
          }
        });
      }
      const std::string got = text_of(b.broker->cancel_order("DU111", "7"));
      if (c.want.ends_with("…"))
        EXPECT_TRUE(got.starts_with(c.want.substr(0, c.want.size() - std::string("…").size()))) << got;
      else
        EXPECT_EQ(got, c.want);
    }
  }
}

TEST(IbkrCancelOrder, OrderIdsAndTheFakesOwnAnswers) {
  auto o = fake_tws_at(176);
  FakeOrder resting;
  resting.order_id = 7;
  resting.symbol = "AAPL";
  resting.account = "DU111";
  o.open_orders = {resting};
  BrokerSession b(o);
  // Not an id: refused before anything is sent.
  for (const char* bad : {" 7", "7 ", "7.0", "", "+", "-", "0x7", "2147483648", "-2147483649", "7a", "++7"})
    EXPECT_EQ(text_of(b.broker->cancel_order("DU111", bad)), fmt::format("config error: Invalid order ID: {}", bad))
        << bad;
  EXPECT_TRUE(b.s.fake.received(tws::out::kCancelOrder).empty());
  // A leading plus sign names the same order; TWS confirms with a status and 202.
  EXPECT_EQ(text_of(b.broker->cancel_order("ignored", "+7")), "Order 7 cancelled");
  // An order TWS does not know: its 10147 ends the wait at once.
  EXPECT_EQ(text_of(b.broker->cancel_order("DU111", "0099")),
            "config error: Failed to cancel order: error 10147: OrderId 99 that needs to be cancelled is not found.");
  const auto sent = b.s.fake.received(tws::out::kCancelOrder);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].field("orderId"), "7");
  EXPECT_EQ(sent[1].field("orderId"), "99");
}

// A cancel names the order by its row's chain id: this connection's own
// ("2001:7") is cancelled by its order id, as is a bare order id; another
// client's order, which a cancel of that id would never reach, and one
// entered in TWS are refused before anything is sent.
TEST(IbkrCancelOrder, ByChainIdOnlyThisConnectionsOwnOrders) {
  struct Case {
    const char* id;
    std::string want;
    const char* sent;  // the order id TWS receives; none when refused
  };
  const Case cases[] = {
      {"2001:7", "Order 7 cancelled", "7"},
      {"8", "Order 8 cancelled", "8"},
      {"2002:9", "config error: Order 9 was placed by API client 2002, not this connection (client_id=2001): cancel "
                 "it there or in TWS", nullptr},
      {"0:9", "config error: Order 9 was placed by API client 0, not this connection (client_id=2001): cancel it "
              "there or in TWS", nullptr},
      {"perm:41", "config error: Order perm:41 was entered in TWS, not through this connection: cancel it in TWS",
       nullptr},
      {"2001:", "config error: Invalid order ID: 2001:", nullptr},
      {"2001:7x", "config error: Invalid order ID: 2001:7x", nullptr},
      {":7", "config error: Invalid order ID: :7", nullptr},
      {"2001:0", "config error: Invalid order ID: 2001:0", nullptr},
      {"2001 :7", "config error: Invalid order ID: 2001 :7", nullptr},
      {"perm:", "config error: Invalid order ID: perm:", nullptr},
      {"Perm:41", "config error: Invalid order ID: Perm:41", nullptr},
  };
  auto o = fake_tws_at(176);
  for (std::int32_t id : {7, 8, 9}) {
    FakeOrder resting;
    resting.order_id = id;
    resting.symbol = "AAPL";
    resting.account = "DU111";
    o.open_orders.push_back(resting);
  }
  BrokerSession b(o);
  ASSERT_EQ(b.broker->own_client_id(), 2001);
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(text_of(b.broker->cancel_order("DU111", c.id)), c.want);
    const auto cancels = b.s.fake.received(tws::out::kCancelOrder);
    if (c.sent) ++sent;
    ASSERT_EQ(cancels.size(), sent);
    if (c.sent) {
      EXPECT_EQ(cancels.back().field("orderId"), c.sent);
    }
  }
}

// The status line names this connection's own order as "Order 7
// submitted" did; every other text is shown as the cancel named it.
TEST(IbkrBroker, ShownOrderIdIsTheOrderIdOfOurOwnOrders) {
  BrokerSession b;
  const std::pair<const char*, const char*> cases[] = {
      {"2001:7", "7"},       {"2001:-3", "-3"},       {"2002:7", "2002:7"}, {"0:7", "0:7"},
      {"perm:41", "perm:41"}, {"7", "7"},             {"+7", "+7"},         {"2001:0", "2001:0"},
      {"2001:7x", "2001:7x"}, {"", ""},
  };
  for (auto [id, shown] : cases) EXPECT_EQ(b.broker->shown_order_id(id), shown) << id;
}

// TWS's refusal in the trader's language: from 153 on TWS escapes its
// non-ASCII characters (the fake does as TWS), which reach the screen as
// the characters; below 153 the text is what TWS sent, byte for byte.
TEST(IbkrCancelOrder, RefusalTextsInUtf8AtEveryVersion) {
  const std::string german = "Auftrag nicht gefunden – Größe 😀";
  const std::string literal = "Auftrag nicht gefunden \\u2013 Gr\\u00f6\\u00dfe";
  struct Case {
    int version;
    std::string sent;  // given to the fake, which escapes it from 153 on
    std::string shown;
  };
  const Case cases[] = {{100, german, german},   {152, german, german}, {152, literal, literal},
                        {153, german, german},   {166, german, german}, {176, german, german},
                        {176, literal, "Auftrag nicht gefunden – Größe"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.version) + " " + c.sent);
    auto o = fake_tws_at(c.version);
    o.unanswered = {tws::out::kCancelOrder};
    BrokerSession b(o);
    auto answer = b.s.answer(tws::out::kCancelOrder, [&](const testservers::Received&) {
      return std::vector<Fields>{msgs::error(c.version, 99, 10147, c.sent)};
    });
    EXPECT_EQ(text_of(b.broker->cancel_order("DU111", "99")),
              "config error: Failed to cancel order: error 10147: " + c.shown);
  }
}

TEST(IbkrOrderId, ParsesSignedThirtyTwoBitDecimals) {
  const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
      {"7", 7},          {"+7", 7},           {"-7", -7},          {"007", 7},   {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
      {" 7", std::nullopt}, {"7.0", std::nullopt}, {"+-7", std::nullopt}, {"１", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_ibkr_order_id(text), want) << text;
}

TEST(IbkrBroker, SimpleOperationsAndRefusals) {
  auto o = fake_tws_at(176);
  o.positions = {{"DU111", 265598, "AAPL", 100, 150.25}, {"DU222", 272093, "MSFT", -50, 310.5}};
  BrokerSession b(o);
  IbkrBroker& broker = *b.broker;
  EXPECT_EQ(broker.name(), "ibkr");
  EXPECT_TRUE(broker.subscribe_quotes({"AAPL"}).ok());
  EXPECT_TRUE(broker.subscribe_depth({"AAPL"}, {"MSFT"}).ok());
  EXPECT_TRUE(broker.subscribe_time_and_sales({"AAPL"}, {}).ok());
  EXPECT_TRUE(broker.request_order_history(0, 1).ok());
  EXPECT_EQ(error_of(broker.short_locate_issue("AAPL", 100)), "HTTP error: Short locate not supported");
  EXPECT_EQ(error_of(broker.short_locate_accept("x")), "HTTP error: Short locate not supported");
  EXPECT_EQ(error_of(broker.short_locate_decline("y")), "HTTP error: Short locate not supported");
  EXPECT_EQ(text_of(broker.close_position("AAPL", "AAPL")), "config error: Use close_symbol_position for AAPL instead");

  auto positions = broker.fetch_positions();
  ASSERT_TRUE(positions.ok());
  ASSERT_EQ(positions->size(), 1u);
  EXPECT_EQ((*positions)[0].symbol, "AAPL");
  // Any code is taken; an account TWS does not manage simply has no positions.
  ASSERT_TRUE(broker.switch_account("DU999").ok());
  positions = broker.fetch_positions();
  ASSERT_TRUE(positions.ok());
  EXPECT_TRUE(positions->empty());
  auto orders = broker.fetch_orders();
  ASSERT_TRUE(orders.ok());
  // Nothing of the no-ops, refusals or the close reached TWS.
  for (const auto& r : b.s.fake.received()) EXPECT_TRUE(r.msg_id == 71 || r.msg_id == 61 || r.msg_id == 64 || r.msg_id == 16) << r.msg_id;
}

TEST(IbkrBroker, FailedPositionsFetchIsAnErrorNotAnEmptyAccount) {
  auto o = fake_tws_at(176);
  o.fault = testservers::FakeFault::SilentPositions;
  IbkrTiming timing = fast_timing();
  timing.positions = 50ms;
  BrokerSession b(o, timing);
  ::testing::internal::CaptureStderr();
  auto positions = b.broker->fetch_positions();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(error_of(positions), "config error: Failed to fetch positions: timed out after 50 ms waiting for POSITION_END");
  EXPECT_NE(err.find("[ibkr] failed to fetch positions: timed out after 50 ms"), std::string::npos) << err;
}

// r's orders: a list cut short fails (the terminal keeps its table), and
// the orders of a list that came whole are kept for the order-update thread.
TEST(IbkrBroker, FetchOrdersFailsOnAListCutShortAndKeepsWhatItShows) {
  auto o = fake_tws_at(176);
  FakeOrder seven;
  seven.order_id = 7;
  seven.symbol = "AAPL";
  seven.account = "DU111";
  seven.status_after = "Submitted";
  seven.filled = 2;
  seven.remaining = 8;
  FakeOrder eight = seven;
  eight.order_id = 8;
  o.open_orders = {seven, eight};
  o.fault = testservers::FakeFault::OpenOrdersWithoutEnd;
  BrokerSession b(o);  // the lists that come whole get the wait that only catches a hang
  {
    // A broker on the same connection whose wait runs out against a fake that sends no end.
    IbkrTiming timing = fast_timing();
    timing.open_orders = 100ms;
    IbkrBroker cut_short(*b.broker->ibkr_client(), "DU111", timing);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(error_of(cut_short.fetch_orders()),
              "config error: Failed to fetch open orders: timed out after 100 ms waiting for OPEN_ORDER_END");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[ibkr] failed to fetch open orders: timed out after 100 ms waiting for OPEN_ORDER_END\n");
    EXPECT_FALSE(cut_short.fetched_orders().find({2001, 7}));
  }
  // The fake answers in order and open orders carry no request id: once the
  // positions are in, the list cut short has been read to its last message,
  // and none of it (nor its fault) spills into the next list.
  ASSERT_TRUE(b.broker->fetch_positions().ok());

  b.s.fake.set_fault(testservers::FakeFault::None);
  auto orders = b.broker->fetch_orders();
  ASSERT_TRUE(orders.ok()) << orders.error().message();
  ASSERT_EQ(orders->size(), 2u);
  auto known = b.broker->fetched_orders().find({2001, 7});
  ASSERT_TRUE(known);
  EXPECT_EQ(known->open->contract.symbol, "AAPL");
  ASSERT_TRUE(known->status);
  EXPECT_EQ(known->status->filled, 2);
  EXPECT_TRUE(b.broker->fetched_orders().find({2001, 8}));
  EXPECT_FALSE(b.broker->fetched_orders().find({2001, 9}));

  // Order 7 is gone from the next list; its row stays, and so does what the thread knows of it.
  ASSERT_EQ(text_of(b.broker->cancel_order("DU111", "7")), "Order 7 cancelled");
  orders = b.broker->fetch_orders();
  ASSERT_TRUE(orders.ok());
  EXPECT_EQ(orders->size(), 1u);
  EXPECT_TRUE(b.broker->fetched_orders().find({2001, 7}));

  // The connection closes before the end: no answer either.
  b.s.fake.set_fault(testservers::FakeFault::CloseInOpenOrders);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(error_of(b.broker->fetch_orders()),
            "config error: Failed to fetch open orders: connection closed: failed to fill whole buffer: TWS closed "
            "the connection");
  (void)::testing::internal::GetCapturedStderr();
}

TEST(IbkrBroker, DisconnectStopsEverythingThatNeedsTws) {
  BrokerSession b;
  IbkrBroker& broker = *b.broker;
  ::testing::internal::CaptureStderr();
  broker.disconnect();
  broker.disconnect();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[ibkr] disconnect: setting shutdown flag\n"
            "[ibkr] disconnect: client dropped, subscriptions will unblock\n"
            "[ibkr] disconnect: setting shutdown flag\n"
            "[ibkr] disconnect: client already gone\n");
  EXPECT_TRUE(broker.stop_requested());
  const std::string gone = "config error: IBKR client disconnected";
  EXPECT_EQ(text_of(place(broker, {"AAPL", "BUY", "MARKET", 1, std::nullopt, std::nullopt, "DAY"})), gone);
  EXPECT_EQ(text_of(broker.cancel_order("DU111", "7")), gone);
  EXPECT_EQ(error_of(broker.search_symbols("AAPL")), gone);
  EXPECT_EQ(error_of(broker.instrument_info("AAPL")), gone);
  EXPECT_EQ(error_of(broker.fetch_positions()), gone);
  EXPECT_EQ(error_of(broker.fetch_orders()), gone);
  // What needs no connection still works.
  EXPECT_EQ(broker.name(), "ibkr");
  EXPECT_TRUE(broker.switch_account("DU222").ok());
  EXPECT_EQ(broker.current_account(), "DU222");
  EXPECT_EQ(error_of(broker.short_locate_issue("AAPL", 1)), "HTTP error: Short locate not supported");
  // Dropping the only handle closed the connection.
  EXPECT_TRUE(b.s.fake.wait_for([&] { return b.s.fake.open_connections() == 0; }, 2s));
}

TEST(IbkrBroker, LookupsGoThroughTheConnectedClient) {
  auto o = fake_tws_at(176);
  testservers::FakeSymbol hit;
  hit.con_id = 265598;
  hit.symbol = "AAPL";
  hit.description = "APPLE INC";
  o.symbols = {hit};
  testservers::FakeContract contract;
  contract.con_id = 265598;
  contract.symbol = "AAPL";
  contract.long_name = "APPLE INC";
  o.contracts = {contract};
  BrokerSession b(o);
  auto hits = b.broker->search_symbols("AAPL");
  ASSERT_TRUE(hits.ok());
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].symbol, "AAPL");
  auto info = b.broker->instrument_info("AAPL");
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info->description, "APPLE INC");
  EXPECT_EQ(error_of(b.broker->instrument_info("NOPE")),
            "config error: Contract details failed: error 200: No security definition has been found for the request");
}

}  // namespace
}  // namespace qorvane
