// The TWS client over real loopback sockets against the fake TWS: the
// handshake at each version, the failure texts the connect's hints rely
// on, routing by message type, request id and order id, subscriptions
// (blocking read, poll, cancel, end) and what the fake records.
#include "tws/tws_client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/ibkr/ibkr_fixture.hpp"
#include "tws/tws_decoders.hpp"
#include "tws/tws_encoders.hpp"
#include "tws/tws_message.hpp"
#include "tws/tws_protocol.hpp"
#include "support/closed_port.hpp"
#include "testservers/tws/fake_tws.hpp"

namespace qorvane::tws {
namespace {

using namespace std::chrono_literals;
using qorvane::testing::closed_port;
using qorvane::testing::fake_tws_at;
using testservers::FakeFault;
using testservers::FakeTws;
using testservers::FakeTwsOptions;
using Status = Subscription::Status;
namespace msgs = testservers::fake_tws_messages;

// Generous bounds for the fake's replies; a handshake that must run out
// gets its own short one.
constexpr TwsClientOptions kBounds{qorvane::testing::kReplyBound, qorvane::testing::kReplyBound,
                                 qorvane::testing::kReplyBound};
// Uses the same reply bounds but a 300 ms handshake bound, so the Silent case times out quickly
// and its message names 300 ms.
constexpr TwsClientOptions kShortHandshake{qorvane::testing::kReplyBound, 300ms, qorvane::testing::kReplyBound};

// Connects with the generous bounds and reports a failure without stopping the test. It returns
// null in that case, so callers assert on the pointer before using it.
std::shared_ptr<TwsClient> connect_ok(const FakeTws& fake, std::int32_t client_id = 2001) {
  auto c = TwsClient::connect(fake.address(), client_id, kBounds);
  EXPECT_TRUE(c.ok()) << c.error().message();
  return c.ok() ? *c : nullptr;
}

// Reads until a message arrives (or the stream ends), within a bound that only catches a hang.
Subscription::Read next_message(Subscription& s) { return s.next(qorvane::testing::kReplyBound); }

// The record a read holds, by name, so that a test compares sequences.
struct RecordName {
  std::string operator()(const PositionData&) const { return "PositionData"; }
  std::string operator()(const PositionEnd&) const { return "PositionEnd"; }
  std::string operator()(const AccountSummaryEnd&) const { return "AccountSummaryEnd"; }
  std::string operator()(const OpenOrder&) const { return "OpenOrder"; }
  std::string operator()(const OrderStatus&) const { return "OrderStatus"; }
  std::string operator()(const OpenOrderEnd&) const { return "OpenOrderEnd"; }
  std::string operator()(const Execution&) const { return "Execution"; }
  std::string operator()(const ErrorMessage&) const { return "ErrorMessage"; }
  std::string operator()(const Pnl&) const { return "Pnl"; }
  // The catch-all matches every Record alternative not named above. A test that compares names
  // only sees "another record" for those alternatives.
  template <class Other>
  std::string operator()(const Other&) const {
    return "another record";
  }
};
// A read that holds no message renders as "(ended: reason)" or "(nothing)", so a failed sequence
// comparison shows why the stream stopped.
std::string record_name(const Subscription::Read& r) {
  if (r.status != Status::Message) return r.status == Status::Ended ? "(ended: " + r.end_reason + ")" : "(nothing)";
  std::string name;
  // visit passes the record with its concrete type, which picks the matching RecordName overload.
  r.reply->visit([&](const auto& record) { name = RecordName{}(record); });
  return name;
}
std::string next_record(Subscription& s) { return record_name(next_message(s)); }

// At each supported version the fake picks that version in the handshake. The client must report
// the version, connection time and accounts the fake sent, and send exactly one START_API carrying
// client id 2001 and an empty last field.
TEST(TwsClient, HandshakeAtEachVersion) {
  for (int v : {100, 131, 145, 169, 176}) {
    SCOPED_TRACE(v);
    auto o = fake_tws_at(v);
    o.next_valid_id = 40;
    FakeTws fake(o);
    auto client = connect_ok(fake);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->server_version(), v);
    EXPECT_EQ(client->connection_time(), "20240115 09:30:00 EST");
    EXPECT_EQ(client->initial_managed_accounts(), "DU111,DU222");
    // The client offers the same v100..176 range whatever version the fake then chooses.
    EXPECT_EQ(fake.handshakes(), std::vector<std::string>{"v100..176"});
    auto start = fake.received(out::kStartApi);
    ASSERT_EQ(start.size(), 1u);
    EXPECT_EQ(start[0].fields, (std::vector<std::string>{"71", "2", "2001", ""}));
    EXPECT_EQ(start[0].error, "");
    // Order ids start at the fake's next valid id, 40, and each call returns one more than the one
    // before.
    EXPECT_EQ(client->next_order_id(), 40);
    EXPECT_EQ(client->next_order_id(), 41);
  }
}

// The kind is what callers decide on; the text is what the trader reads.
TEST(TwsClient, ConnectFailuresSayWhatHappened) {
  // Each fake fault is paired with a fragment the message must contain and the Failure kind
  // callers branch on.
  struct Case {
    FakeFault fault;
    const char* contains;
    Failure kind;
  };
  for (const Case& c :
       {Case{FakeFault::CloseInHandshake, "handshake failed: failed to fill whole buffer", Failure::Closed},
        Case{FakeFault::ResetInHandshake, "handshake failed: connection reset by peer", Failure::Reset},
        Case{FakeFault::Silent, "handshake timed out after 300 ms waiting for the server version",
             Failure::TimedOut}}) {
    FakeTwsOptions o;
    o.fault = c.fault;
    FakeTws fake(o);
    // Only the silent fake needs the short handshake bound; the closing and resetting fakes fail
    // on their own.
    auto client = TwsClient::connect(fake.address(), 1, c.fault == FakeFault::Silent ? kShortHandshake : kBounds);
    ASSERT_FALSE(client.ok()) << c.contains;
    EXPECT_NE(client.error().message().find(c.contains), std::string::npos) << client.error().message();
    EXPECT_EQ(client.error().kind(), c.kind) << c.contains;
  }
  // closed_port gives a port with no listener, so the connect fails as Refused and the message
  // carries the system's text.
  auto refused = TwsClient::connect("127.0.0.1:" + std::to_string(closed_port()), 1, kBounds);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("Connection refused"), std::string::npos) << refused.error().message();
  EXPECT_EQ(refused.error().kind(), Failure::Refused);
  // A missing port, a missing host, an empty port and a port above 65535 all fail as BadAddress
  // with the "expected host:port" hint.
  for (const char* bad : {"localhost", "127.0.0.1:", "127.0.0.1:70000", ":4002"}) {
    auto r = TwsClient::connect(bad, 1, kBounds);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message().find("expected host:port"), std::string::npos) << bad;
    EXPECT_EQ(r.error().kind(), Failure::BadAddress) << bad;
  }
}

// The fake answers a reused client id with error 326 and then closes. The failure message joins
// the close reason with that error's text, while the first connection stays up and a new id still
// connects.
TEST(TwsClient, SecondConnectionWithTheSameClientIdIsRefused) {
  FakeTws fake;
  auto first = connect_ok(fake, 7);
  auto second = TwsClient::connect(fake.address(), 7, kBounds);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().message(),
            "handshake failed: failed to fill whole buffer: TWS closed the connection (after error 326: Unable to "
            "connect as the client id is already in use. Retry with a unique client id.)");
  EXPECT_TRUE(first->connected());
  EXPECT_TRUE(connect_ok(fake, 8));
}

// 99 and 177 lie just outside v100..176, so each end of the range is tested, and Unsupported sets
// this apart from I/O failures.
TEST(TwsClient, ServerVersionOutsideOurRangeIsRefused) {
  for (int v : {99, 177}) {
    FakeTws fake(fake_tws_at(v));
    auto client = TwsClient::connect(fake.address(), 1, kBounds);
    ASSERT_FALSE(client.ok());
    EXPECT_EQ(client.error().message(),
              "handshake failed: TWS chose server version " + std::to_string(v) + " outside v100..176");
    EXPECT_EQ(client.error().kind(), Failure::Unsupported);
  }
}

// Two identical summary requests still get separate request ids, numbered one after the other from
// kFirstRequestId. Each subscription sees only the summary value tagged with its own id, plus its
// own end.
TEST(TwsClient, RoutesByTypeAndRequestId) {
  FakeTwsOptions o;
  o.positions = {{"DU111", 1, "AAPL", 10, 1}, {"DU222", 2, "MSFT", 5, 2}};
  o.summary = {{"DU111", "NetLiquidation", "100"}};
  FakeTws fake(o);
  auto client = connect_ok(fake);
  auto positions = client->req_positions();
  auto summary_a = client->req_account_summary("All", "NetLiquidation");
  auto summary_b = client->req_account_summary("All", "NetLiquidation");
  ASSERT_TRUE(positions.ok() && summary_a.ok() && summary_b.ok());
  EXPECT_GE(summary_a->id(), kFirstRequestId);
  EXPECT_EQ(summary_b->id(), summary_a->id() + 1);

  std::vector<std::string> records;
  // Both positions arrive in the order sent, then the end marker.
  for (int i = 0; i < 3; ++i) records.push_back(next_record(*positions));
  EXPECT_EQ(records, (std::vector<std::string>{"PositionData", "PositionData", "PositionEnd"}));
  for (auto* s : {&*summary_a, &*summary_b}) {
    auto first = next_message(*s);
    // get_if returns null for any other record kind, so the assert guards the dereference on the
    // next line.
    ASSERT_TRUE(first.get_if<AccountSummaryValue>()) << record_name(first);
    EXPECT_EQ(first.get_if<AccountSummaryValue>()->req_id, s->id());
    EXPECT_EQ(next_record(*s), "AccountSummaryEnd");
  }
  // Nothing else reached them; a poll does not wait.
  EXPECT_EQ(positions->poll().status, Status::Nothing);
  // A bounded next that runs out also returns Nothing rather than Ended.
  EXPECT_EQ(summary_a->next(20ms).status, Status::Nothing);

  // Cancelling tells TWS for the requests that have a cancel message.
  positions->cancel();
  // Replacing the subscription with an empty one cancels the old one as well. Its
  // CANCEL_ACCOUNT_SUMMARY carries the first request id, which the check below compares.
  summary_a = Subscription();
  ASSERT_TRUE(fake.wait_for_message(out::kCancelAccountSummary));
  ASSERT_TRUE(fake.wait_for_message(out::kCancelPositions));
  EXPECT_EQ(fake.received(out::kCancelAccountSummary)[0].field("reqId"), std::to_string(kFirstRequestId));
  // Once cancelled, a read returns the end with reason "cancelled" and kind Cancelled.
  const auto cancelled = positions->next(10ms);
  EXPECT_EQ(cancelled.end_reason, "cancelled");
  EXPECT_EQ(cancelled.end_kind, Failure::Cancelled);
}

// A read until the end marker tells its own bound running out (Nothing)
// from the subscription ending first (Ended), and hands back the reply
// that ended it.
TEST(TwsClient, ReadUntilTheEndMarker) {
  FakeTwsOptions o;
  o.positions = {{"DU111", 1, "AAPL", 10, 1}, {"DU222", 2, "MSFT", 5, 2}};
  FakeTws fake(o);
  auto client = connect_ok(fake);
  std::vector<std::string> taken;
  // Collects each position's symbol, or "?" for any other record, and returns true to keep
  // reading.
  auto take_all = [&](const ReplyPtr& r) {
    taken.push_back(r->get_if<PositionData>() ? r->get_if<PositionData>()->contract.symbol : "?");
    return true;
  };
  auto whole = client->req_positions();
  ASSERT_TRUE(whole.ok());
  // Every reply before PositionEnd goes to the callback, and the returned read holds the end
  // marker itself.
  auto end = whole->read_until<PositionEnd>(qorvane::testing::kReplyBound, take_all);
  EXPECT_EQ(record_name(end), "PositionEnd");
  EXPECT_EQ(taken, (std::vector<std::string>{"AAPL", "MSFT"}));

  auto refused = client->req_positions();
  ASSERT_TRUE(refused.ok());
  // A callback that returns false stops the read at that reply and hands the reply back, here the
  // first position, AAPL.
  auto first = refused->read_until<PositionEnd>(qorvane::testing::kReplyBound, [](const ReplyPtr&) { return false; });
  ASSERT_TRUE(first.get_if<PositionData>()) << record_name(first);
  EXPECT_EQ(first.get_if<PositionData>()->contract.symbol, "AAPL");
  // Positions reach every open positions request: the rest of this one's
  // must be read before the next request's wait starts.
  EXPECT_EQ(record_name(refused->read_until<PositionEnd>(qorvane::testing::kReplyBound, take_all)), "PositionEnd");

  // The fake now leaves positions requests unanswered, so the read's own 50 ms bound runs out. The
  // result is Nothing with a TimedOut reason that names POSITION_END, not Ended.
  fake.set_fault(FakeFault::SilentPositions);
  auto silent = client->req_positions();
  ASSERT_TRUE(silent.ok());
  auto timed_out = silent->read_until<PositionEnd>(50ms, take_all);
  EXPECT_EQ(timed_out.status, Status::Nothing);
  EXPECT_EQ(timed_out.end_reason, "timed out after 50 ms waiting for POSITION_END");
  EXPECT_EQ(timed_out.end_kind, Failure::TimedOut);

  auto cut = client->req_positions();
  ASSERT_TRUE(cut.ok());
  // Waits until the fourth REQ_POSITIONS has reached the fake, so the drop lands after this
  // request was sent.
  ASSERT_TRUE(fake.wait_for_message(out::kReqPositions, 4));
  fake.drop_connections();
  // A dropped connection ends the read with Ended and kind Closed, unlike the timeout above.
  auto ended = cut->read_until<PositionEnd>(qorvane::testing::kReplyBound, take_all);
  EXPECT_EQ(ended.status, Status::Ended);
  EXPECT_EQ(ended.end_reason, "connection closed: failed to fill whole buffer: TWS closed the connection");
  EXPECT_EQ(ended.end_kind, Failure::Closed);
}

// One order with 4 of 10 filled; its status arrives with the open-orders answer.
TEST(TwsClient, OpenOrdersReachTheRequestAndTheOrderStream) {
  FakeTwsOptions o;
  o.open_orders = {{.order_id = 7, .symbol = "AAPL", .quantity = 10, .limit_price = 1.5, .account = "DU111",
                    .status_after = "Submitted", .filled = 4, .remaining = 6}};
  FakeTws fake(o);
  auto client = connect_ok(fake);
  auto updates = client->order_updates();
  ASSERT_TRUE(updates.ok());
  // While the first order-update stream exists, a second request for one fails.
  EXPECT_FALSE(client->order_updates().ok()) << "one order-update stream per connection";
  auto open = client->req_all_open_orders();
  ASSERT_TRUE(open.ok());
  // TWS's notice (id -1) between the orders and the end reaches neither.
  std::vector<std::string> records;
  for (int i = 0; i < 3; ++i) records.push_back(next_record(*open));
  EXPECT_EQ(records, (std::vector<std::string>{"OpenOrder", "OrderStatus", "OpenOrderEnd"}));
  // The order stream gets the answer's end as well, to tell which of its
  // messages the answer held.
  EXPECT_EQ(next_record(*updates), "OpenOrder");
  EXPECT_EQ(next_record(*updates), "OrderStatus");
  EXPECT_EQ(next_record(*updates), "OpenOrderEnd");
  EXPECT_EQ(updates->next(20ms).status, Status::Nothing);
  // REQ_ALL_OPEN_ORDERS is sent as exactly two fields.
  EXPECT_EQ(fake.received(out::kReqAllOpenOrders)[0].fields, (std::vector<std::string>{"16", "1"}));
}

// At each version an order is placed and then cancelled, checking both the sent bytes and how the
// replies are routed.
TEST(TwsClient, PlaceAndCancelAtEachVersion) {
  for (int v : {100, 131, 145, 169, 176}) {
    SCOPED_TRACE(v);
    auto o = fake_tws_at(v);
    o.next_valid_id = 12;
    FakeTws fake(o);
    auto client = connect_ok(fake);
    auto updates = client->order_updates();
    ASSERT_TRUE(updates.ok());
    const std::int32_t id = client->next_order_id();
    const NewOrder order{"BUY", 10, "LMT", 150.25, "DAY", "DU111"};
    ASSERT_TRUE(client->place_order(id, us_stock("AAPL"), order).ok());
    ASSERT_TRUE(fake.wait_for_message(out::kPlaceOrder));
    const auto placed = fake.received(out::kPlaceOrder)[0];
    EXPECT_EQ(placed.error, "");
    // The fields the fake received must equal the encoder's output for that version, split back
    // into fields.
    EXPECT_EQ(placed.fields, *frame_fields(*encode_place_order(v, id, us_stock("AAPL"), order)));
    // The order layout grows at 131, 145 and 169: 90, 103, 108 and then 115 fields.
    EXPECT_EQ(placed.fields.size(), v >= 169 ? 115u : v >= 145 ? 108u : v >= 131 ? 103u : 90u);
    EXPECT_EQ(next_record(*updates), "OpenOrder");
    auto submitted = next_message(*updates);
    ASSERT_TRUE(submitted.get_if<OrderStatus>()) << record_name(submitted);
    EXPECT_EQ(submitted.get_if<OrderStatus>()->status, "Submitted");

    // The cancel's subscription is keyed by the order id. It gets the Cancelled status, then error
    // 202 naming that id.
    auto cancel = client->cancel_order(id);
    ASSERT_TRUE(cancel.ok());
    auto cancelled = next_message(*cancel);
    ASSERT_TRUE(cancelled.get_if<OrderStatus>()) << record_name(cancelled);
    EXPECT_EQ(cancelled.get_if<OrderStatus>()->status, "Cancelled");
    auto notice = next_message(*cancel);
    ASSERT_TRUE(notice.get_if<ErrorMessage>()) << record_name(notice);
    EXPECT_EQ(notice.get_if<ErrorMessage>()->code, 202);
    EXPECT_EQ(notice.get_if<ErrorMessage>()->id, id);
    // The order stream gets the same two: one decoded reply for both.
    auto same_status = next_message(*updates);
    // The same reply pointer reaching both subscribers shows that one decoded reply is shared, not
    // decoded twice.
    EXPECT_EQ(same_status.reply, cancelled.reply);
    auto same_notice = next_message(*updates);
    EXPECT_EQ(same_notice.reply, notice.reply);
    // CANCEL_ORDER has one more field from 169 on.
    EXPECT_EQ(fake.received(out::kCancelOrder)[0].fields.size(), v >= 169 ? 4u : 3u);
  }
}

// TWS numbers orders per API client, and an open-orders answer tells of
// other clients' orders too: another client's order of the same id reaches
// the order stream, never a cancel waiting on ours.
TEST(TwsClient, ACancelWaitsOnThisClientsOrderOfItsIdOnly) {
  FakeTwsOptions o;
  // The fake does not answer CANCEL_ORDER, so only the messages sent by hand below arrive.
  o.unanswered = {out::kCancelOrder};
  FakeTws fake(o);
  auto client = connect_ok(fake);  // client id 2001
  auto updates = client->order_updates();
  ASSERT_TRUE(updates.ok());
  auto cancel = client->cancel_order(7);
  ASSERT_TRUE(cancel.ok());
  ASSERT_TRUE(fake.wait_for_message(out::kCancelOrder));
  testservers::FakeOrder order{.order_id = 7, .symbol = "AAPL", .quantity = 10, .limit_price = 150, .account = "DU111",
                               .status_after = "Cancelled"};
  // Order 7 of client 2002 as an open order, a status and an execution: all three must go to the
  // order stream only.
  fake.send_to_all(msgs::open_order(176, order, 2002));
  fake.send_to_all(msgs::order_status(176, order, 2002));
  fake.send_to_all(msgs::execution(176, -1, 7, "AAPL", "0001.01", 10, 150, 2002));
  order.status_after = "PendingCancel";
  // The same order id, now with this client's id 2001, must be the first message the cancel
  // receives.
  fake.send_to_all(msgs::order_status(176, order, 2001));
  auto first = next_message(*cancel);
  ASSERT_TRUE(first.get_if<OrderStatus>()) << record_name(first);
  EXPECT_EQ(first.get_if<OrderStatus>()->status, "PendingCancel");
  EXPECT_EQ(first.get_if<OrderStatus>()->client_id, 2001);
  std::vector<std::string> stream;
  for (int i = 0; i < 4; ++i) stream.push_back(next_record(*updates));
  EXPECT_EQ(stream, (std::vector<std::string>{"OpenOrder", "OrderStatus", "Execution", "OrderStatus"}));
}

// The fake answers an unknown symbol with error 200 carrying the request id, which routes the
// error to that request's subscription.
TEST(TwsClient, ErrorsForARequestGoToThatRequest) {
  FakeTws fake;
  auto client = connect_ok(fake);
  auto details = client->req_contract_details(us_stock("NOPE"));
  ASSERT_TRUE(details.ok());
  auto r = next_message(*details);
  const auto* e = r.get_if<ErrorMessage>();
  ASSERT_TRUE(e) << record_name(r);
  EXPECT_EQ(e->code, 200);
  EXPECT_EQ(e->id, details->id());
}

// At server version 100, req_pnl fails locally as Unsupported, and the fake receives no REQ_PNL.
TEST(TwsClient, PnlNeedsVersion127) {
  FakeTws old(fake_tws_at(100));
  auto client = connect_ok(old);
  auto pnl = client->req_pnl("DU111", "");
  ASSERT_FALSE(pnl.ok());
  EXPECT_EQ(pnl.error().message(), "server version 100 does not support PnL requests (needs 127)");
  EXPECT_EQ(pnl.error().kind(), Failure::Unsupported);
  EXPECT_TRUE(old.received(out::kReqPnl).empty());
}

// A thread blocks in an unbounded next. Releasing the client must wake it with Ended, the reason
// "the client closed the connection" and kind Cancelled, and must close the socket on the fake's
// side.
TEST(TwsClient, DroppingTheClientEndsABlockedRead) {
  FakeTws fake;
  auto client = connect_ok(fake);
  auto pnl = client->req_pnl("DU111", "");
  ASSERT_TRUE(pnl.ok());
  EXPECT_EQ(next_record(*pnl), "Pnl");
  std::atomic<bool> ended{false};
  std::string reason;
  Failure kind = Failure::Other;
  std::thread reader([&] {
    auto r = pnl->next();
    reason = r.end_reason;
    kind = r.end_kind;
    ended = r.status == Status::Ended;
  });
  // The pause lets the reader start waiting before the client is released.
  std::this_thread::sleep_for(20ms);
  client.reset();
  reader.join();
  EXPECT_TRUE(ended);
  EXPECT_EQ(reason, "connection closed: the client closed the connection");
  EXPECT_EQ(kind, Failure::Cancelled);
  EXPECT_TRUE(fake.wait_for([&] { return fake.open_connections() == 0; }));
}

// After the fake drops the connection, open subscriptions end as Closed, and new requests fail
// with "not connected: " followed by the close reason.
TEST(TwsClient, ALostConnectionEndsSubscriptionsAndRefusesRequests) {
  FakeTws fake;
  auto client = connect_ok(fake);
  auto updates = client->order_updates();
  ASSERT_TRUE(updates.ok());
  fake.drop_connections();
  auto r = next_message(*updates);
  EXPECT_EQ(r.status, Status::Ended);
  EXPECT_EQ(r.end_reason, "connection closed: failed to fill whole buffer: TWS closed the connection");
  EXPECT_EQ(r.end_kind, Failure::Closed);
  auto refused = client->req_positions();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "not connected: connection closed: failed to fill whole buffer: TWS closed the connection");
  EXPECT_EQ(refused.error().kind(), Failure::Closed);
  EXPECT_FALSE(client->connected());
}

TEST(TwsClient, MessagesThatDoNotDecodeAreSkipped) {
  FakeTws fake;
  auto client = connect_ok(fake);
  auto updates = client->order_updates();
  ASSERT_TRUE(updates.ok());
  // An order status whose order id does not read, and a message with no numeric type: neither ends
  // the connection, and the valid status after them still arrives.
  fake.send_to_all({"3", "not-an-id"});
  fake.send_to_all({"nonsense"});
  fake.send_to_all({"3", "9", "Submitted", "0", "1", "0", "1", "0", "0", "1", "", "0"});
  auto r = next_message(*updates);
  ASSERT_TRUE(r.get_if<OrderStatus>()) << record_name(r);
  EXPECT_EQ(r.get_if<OrderStatus>()->order_id, 9);
  EXPECT_TRUE(client->connected());
}

// A message whose id reads but whose other fields do not still reaches the
// order or request it names, as Unreadable, so its waiter knows the
// answer is broken; the next message follows as usual.
TEST(TwsClient, AnUnreadableReplyReachesItsWaiter) {
  FakeTws fake;
  auto client = connect_ok(fake);
  auto updates = client->order_updates();
  ASSERT_TRUE(updates.ok());
  // The order id 9 reads, so the message routes, but "lots" in the filled field turns it into
  // Unreadable. That record carries the decoder's text, and the raw fields are joined with "|".
  fake.send_to_all({"3", "9", "Submitted", "lots", "1", "0", "1", "0", "0", "1", "", "0"});
  fake.send_to_all({"3", "9", "Submitted", "0", "1", "0", "1", "0", "0", "1", "", "0"});
  auto broken = next_message(*updates);
  const auto* unreadable = broken.get_if<Unreadable>();
  ASSERT_TRUE(unreadable) << record_name(broken);
  EXPECT_EQ(unreadable->what, "an order status");
  EXPECT_EQ(unreadable->error, "field 3 of message 3 is not a number: \"lots\"");
  EXPECT_EQ(broken.reply->text(), "3|9|Submitted|lots|1|0|1|0|0|1||0");
  EXPECT_EQ(next_record(*updates), "OrderStatus");
}

// One frame reader for the handshake and the reader thread: a length no
// TWS frame has ends the connection with the same text in both; a frame
// whose last field is cut off is one bad message, skipped.
TEST(TwsClient, FramesBeyondTheBoundEndTheConnection) {
  // The handshake and the reader thread share one frame bound and this text.
  const std::string too_large = "TWS sent a frame of 16777217 bytes, more than the 16777216 allowed";
  FakeTwsOptions o;
  o.fault = FakeFault::OversizeHello;
  FakeTws oversize(o);
  auto refused = TwsClient::connect(oversize.address(), 1, kBounds);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "handshake failed: " + too_large);
  EXPECT_EQ(refused.error().kind(), Failure::TooLarge);

  FakeTws fake;
  auto client = connect_ok(fake);
  auto updates = client->order_updates();
  ASSERT_TRUE(updates.ok());
  // The cut frame is dropped as one bad message, and the next order status is read as usual.
  fake.send_bytes_to_all(std::string("\0\0\0\x03" "3\0x", 7));  // no NUL after the last field
  fake.send_to_all({"3", "9", "Submitted", "0", "1", "0", "1", "0", "0", "1", "", "0"});
  auto r = next_message(*updates);
  ASSERT_TRUE(r.get_if<OrderStatus>()) << record_name(r);
  EXPECT_EQ(r.get_if<OrderStatus>()->order_id, 9);
  // This length prefix is over the bound, so the connection ends with TooLarge.
  fake.send_bytes_to_all(std::string("\x01\x00\x00\x01", 4));
  auto ended = next_message(*updates);
  EXPECT_EQ(ended.status, Status::Ended);
  EXPECT_EQ(ended.end_reason, "connection closed: " + too_large);
  EXPECT_EQ(ended.end_kind, Failure::TooLarge);
  EXPECT_FALSE(client->connected());
}

}  // namespace
}  // namespace qorvane::tws
