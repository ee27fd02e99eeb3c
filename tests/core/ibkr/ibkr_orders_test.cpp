// TWS orders as the terminal's records: the status, type and time-in-force
// words, the fields of one order, and the open-order fetch, where each
// order is paired with its latest status whichever of the two TWS sent
// first.
#include "ibkr/ibkr_orders.hpp"

#include <gtest/gtest.h>

#include "core/ibkr/ibkr_fixture.hpp"
#include "ibkr/ibkr_order_key.hpp"

namespace qorvane {
namespace {

using testing::ConnectedFake;
using testing::fast_timing;
using testservers::FakeOrder;

TEST(IbkrOrders, StatusTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"ApiPending", "PENDING"},   {"PendingSubmit", "PENDING"},  {"PreSubmitted", "PENDING"},
      {"Submitted", "WORKING"},    {"Filled", "FILLED"},          {"Cancelled", "CANCELLED"},
      {"ApiCancelled", "CANCELLED"}, {"Inactive", "REJECTED"},    {"PendingCancel", "PENDINGCANCEL"},
      {"submitted", "SUBMITTED"},  {"filled", "FILLED"},          {"", ""},
      {"Geändert", "GEÄNDERT"},
      // Bytes that are no character stay as they came, and the text after
      // them is read from the next byte on.
      {"\xc3" "a", "\xc3" "A"}, {"x\xe4\xb8", "X\xe4\xb8"}, {"\xf8\x80\x80\x80" "b", "\xf8\x80\x80\x80" "B"},
      {"\x80" "ok", "\x80" "OK"},
      // Overlong forms would read as NUL, ESC, "A" and "/": they stay bytes.
      {"\xc0\x80" "x", "\xc0\x80" "X"}, {"a\xc0\x9b" "b", "A\xc0\x9b" "B"}, {"\xc1\xa1" "z", "\xc1\xa1" "Z"},
      {"\xe0\x80\xaf" "c", "\xe0\x80\xaf" "C"}, {"\xe0\x9f\xbf" "y", "\xe0\x9f\xbf" "Y"},
      {"\xf0\x80\x80\x80" "d", "\xf0\x80\x80\x80" "D"}, {"\xf0\x8f\xbf\xbf" "d", "\xf0\x8f\xbf\xbf" "D"},
      // Surrogates, values past U+10FFFF and lead bytes F5 to FF.
      {"x\xed\xa0\x80" "y", "X\xed\xa0\x80" "Y"}, {"\xed\xbf\xbf" "q", "\xed\xbf\xbf" "Q"},
      {"\xf4\x90\x80\x80" "e", "\xf4\x90\x80\x80" "E"}, {"\xf7\xbf\xbf\xbf" "e", "\xf7\xbf\xbf\xbf" "E"},
      {"\xf5\x80\x80\x80" "f", "\xf5\x80\x80\x80" "F"}, {"g\xfe" "h\xff", "G\xfe" "H\xff"},
      // Well-formed text around them is still upper-cased.
      {"ä", "Ä"}, {"straße", "STRAßE"}, {"ä\xc0\x80" "é", "Ä\xc0\x80" "É"}, {"\xf4\x8f\xbf\xbf" "a", "\xf4\x8f\xbf\xbf" "A"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(ibkr_status_text(in), out) << in;
}

constexpr std::int32_t kClient = 2001;

tws::OpenOrder open_order(std::int32_t id, const char* type, const char* tif, const char* action) {
  tws::OpenOrder o;
  o.order.order_id = id;
  o.order.client_id = kClient;
  o.contract.symbol = "AAPL";
  o.order.action = action;
  o.order.total_quantity = 10;
  o.order.order_type = type;
  o.order.tif = tif;
  o.order.account = "DU222";
  o.state.status = "PreSubmitted";
  return o;
}

TEST(IbkrOrders, TypeSideAndTimeInForceTranslations) {
  struct Case {
    const char *type, *tif, *action;
    const char *want_type, *want_tif, *want_side;
  };
  const Case cases[] = {
      {"MKT", "DAY", "BUY", "MARKET", "DAY", "BUY"},       {"LMT", "GTC", "SELL", "LIMIT", "GTC", "SELL"},
      {"STP", "IOC", "SSHORT", "STOP", "IOC", "SELL"},     {"STP LMT", "GTD", "SLONG", "STOP_LIMIT", "GTD", "SELL"},
      {"TRAIL", "OPG", "BUY", "TRAIL", "DAY", "BUY"},      {"REL", "FOK", "BUY", "REL", "DAY", "BUY"},
      {"mkt", "DTC", "buy", "mkt", "DAY", "SELL"},         {"STPLMT", "AUC", "BUY", "STPLMT", "DAY", "BUY"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const Order o = order_from_ibkr(open_order(7, c.type, c.tif, c.action), nullptr);
    EXPECT_EQ(o.type, c.want_type);
    EXPECT_EQ(o.tif, c.want_tif);
    EXPECT_EQ(o.timeInForce, c.want_tif);
    EXPECT_EQ(o.side, c.want_side);
  }
}

TEST(IbkrOrders, FieldsOfOneOrder) {
  auto open = open_order(7, "LMT", "DAY", "BUY");
  open.order.limit_price = 150.25;
  Order without = order_from_ibkr(open, nullptr);
  Order expected;
  expected.account = "DU222";
  expected.orderId = "7";
  expected.orderChainId = "2001:7";
  expected.type = "LIMIT";
  expected.instrument = "AAPL";
  expected.status = "PENDING";
  expected.side = "BUY";
  expected.tif = "DAY";
  expected.timeInForce = "DAY";
  expected.quantity = 10;
  expected.limitPrice = 150.25;
  EXPECT_EQ(without, expected);

  // A status gives the status and the fills; an average price of 0 is none.
  tws::OrderStatus status;
  status.status = "Submitted";
  status.filled = 0;
  status.remaining = 10;
  Order with = order_from_ibkr(open, &status);
  EXPECT_EQ(with.status, "WORKING");
  EXPECT_EQ(with.filledQuantity, 0.0);
  EXPECT_EQ(with.remainingQuantity, 10.0);
  EXPECT_EQ(with.averagePrice, std::nullopt);
  status.avg_fill_price = 149.4;
  EXPECT_EQ(order_from_ibkr(open, &status).averagePrice, 149.4);

  open.order.order_id = -5;
  open.order.limit_price.reset();
  const Order negative = order_from_ibkr(open, nullptr);
  EXPECT_EQ(negative.orderId, "-5");
  EXPECT_EQ(negative.orderChainId, "2001:-5");
  EXPECT_EQ(negative.limitPrice, std::nullopt);
}

// TWS numbers orders per API client, and orders entered in TWS all have id
// 0: an API order is named by its client id and order id, this
// connection's own as any other, and an order entered in TWS by its perm
// id, so no two orders share a chain id and none changes it at a reconnect.
TEST(IbkrOrders, EveryOrderIsNamedByItsClientOrItsPermId) {
  struct Case {
    const char* name;
    std::int32_t client_id, order_id;
    std::int64_t perm_id;
    const char *order_id_text, *chain_id;
  };
  const Case cases[] = {
      {"one client's", kClient, 17, 900017, "17", "2001:17"},
      {"negative (bound to client 0 in TWS)", kClient, -3, 900003, "-3", "2001:-3"},
      {"another API client's, same id", 2002, 17, 900117, "17", "2002:17"},
      {"client 0's", 0, 17, 900217, "17", "0:17"},
      {"entered in TWS", 0, 0, 41, "0", "perm:41"},
      {"entered in TWS, another", 0, 0, 42, "0", "perm:42"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto open = open_order(c.order_id, "LMT", "DAY", "BUY");
    open.order.client_id = c.client_id;
    open.order.perm_id = c.perm_id;
    const Order o = order_from_ibkr(open, nullptr);
    EXPECT_EQ(o.orderId, c.order_id_text);
    EXPECT_EQ(o.orderChainId, c.chain_id);
    const auto named = parse_ibkr_order_chain_id(c.chain_id);
    ASSERT_TRUE(named);
    EXPECT_EQ(*named, IbkrOrderKey::of(open));
  }
  // Texts that are no chain id: a bare order id, and ones that do not read whole.
  for (const char* text : {"17", "", ":", "2001:", ":17", "2001:17x", "2001:0", "perm:", "perm:x", "Perm:4", "a:b",
                           " 2001:17", "2001:+17", "2001:17:1"})
    EXPECT_FALSE(parse_ibkr_order_chain_id(text)) << text;
}

FakeOrder order(std::int32_t id, const char* account, double filled, std::optional<std::string> status_after,
                bool status_first = false) {
  FakeOrder o;
  o.order_id = id;
  o.symbol = "AAPL";
  o.quantity = 10;
  o.limit_price = 150;
  o.account = account;
  o.status = "PreSubmitted";
  o.status_after = std::move(status_after);
  o.filled = filled;
  o.remaining = 10 - filled;
  o.avg_fill_price = filled > 0 ? 149.4 : 0;
  o.status_first = status_first;
  return o;
}

TEST(IbkrOrders, OpenOrdersCarryTheirFills) {
  testservers::FakeTwsOptions options;
  // TWS sends each open order, then its status: an order 4 of 10 filled
  // must show its fill. The status may also come first; an order without
  // status keeps its own; another account's order and a repeated id stay.
  options.open_orders = {order(7, "DU111", 4, "Submitted"), order(8, "DU111", 0, "Submitted", true),
                         order(9, "DU222", 0, std::nullopt), order(7, "DU111", 5, "Submitted")};
  ConnectedFake f(options);
  auto orders = fetch_ibkr_open_orders(*f.client, fast_timing());
  ASSERT_TRUE(orders.ok()) << orders.error().message();
  ASSERT_EQ(orders->size(), 4u);
  struct Want {
    const char* id;
    const char* account;
    const char* status;
    std::optional<double> filled, remaining, average;
  };
  const Want want[] = {{"7", "DU111", "WORKING", 5.0, 5.0, 149.4},  // the latest status of id 7
                       {"8", "DU111", "WORKING", 0.0, 10.0, std::nullopt},
                       {"9", "DU222", "PENDING", std::nullopt, std::nullopt, std::nullopt},
                       {"7", "DU111", "WORKING", 5.0, 5.0, 149.4}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const Order& o = (*orders)[i];
    EXPECT_EQ(o.orderId, want[i].id);
    EXPECT_EQ(o.account, want[i].account);
    EXPECT_EQ(o.status, want[i].status);
    EXPECT_EQ(o.filledQuantity, want[i].filled);
    EXPECT_EQ(o.remainingQuantity, want[i].remaining);
    EXPECT_EQ(o.averagePrice, want[i].average);
  }
  EXPECT_EQ(f.fake.received(16)[0].fields, (std::vector<std::string>{"16", "1"}));
}

TEST(IbkrOrders, OnlyTheEndMarkerGivesNoOrders) {
  ConnectedFake f;
  auto orders = fetch_ibkr_open_orders(*f.client, fast_timing());
  ASSERT_TRUE(orders.ok());
  EXPECT_TRUE(orders->empty());
}

// A list that does not reach OPEN_ORDER_END is no answer, however many
// orders came before: the connection closing, or the bound running out.
TEST(IbkrOrders, FailedFetchesAreToldApart) {
  using std::chrono::milliseconds;
  const char* closed = "connection closed: failed to fill whole buffer: TWS closed the connection";
  struct Case {
    const char* name;
    testservers::FakeFault fault;
    std::string text;  // after "Failed to fetch open orders: "
  };
  const Case cases[] = {
      {"silent", testservers::FakeFault::SilentOpenOrders, "timed out after 150 ms waiting for OPEN_ORDER_END"},
      {"orders, no end", testservers::FakeFault::OpenOrdersWithoutEnd,
       "timed out after 150 ms waiting for OPEN_ORDER_END"},
      {"orders, then the connection closes", testservers::FakeFault::CloseInOpenOrders, closed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testservers::FakeTwsOptions o;
    o.fault = c.fault;
    o.open_orders = {order(7, "DU111", 4, "Submitted"), order(8, "DU111", 0, std::nullopt)};
    ConnectedFake f(o);
    IbkrTiming timing = fast_timing();
    timing.open_orders = milliseconds(150);  // runs out against a fake that sends no end
    ::testing::internal::CaptureStderr();
    auto orders = fetch_ibkr_open_orders(*f.client, timing);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ibkr] failed to fetch open orders: " + c.text + "\n");
    ASSERT_FALSE(orders.ok()) << orders->size() << " orders";
    EXPECT_EQ(orders.error().kind(), Error::Kind::Config);
    EXPECT_EQ(orders.error().message(), "Failed to fetch open orders: " + c.text);
  }

  // A connection already gone: the request cannot be sent.
  ConnectedFake f;
  f.fake.drop_connections();
  ASSERT_TRUE(testing::eventually([&] { return !f.client->connected(); }, testing::kReplyBound));
  ::testing::internal::CaptureStderr();
  auto refused = fetch_ibkr_open_orders(*f.client, fast_timing());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string("[ibkr] failed to fetch open orders: not connected: ") + closed + "\n");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), std::string("Failed to fetch open orders: not connected: ") + closed);
}

}  // namespace
}  // namespace qorvane
