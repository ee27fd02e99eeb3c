// The Interactive Brokers connect against the fake TWS: every failure row
// with its exact text, the client-id counter, the account choice, the
// managed-accounts edge cases, the live guard, and the first state.
#include "ibkr/ibkr_connect.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/ibkr/ibkr_fixture.hpp"
#include "ibkr/ibkr_broker.hpp"
#include "support/closed_port.hpp"

namespace qorvane {
namespace {

using testing::closed_port;
using testing::fast_timing;
using testservers::FakeFault;
using testservers::FakeTws;
using testservers::FakeTwsOptions;

// Sets only the broker type and the gateway address, so the client id and account stay at their
// Config defaults; the connect then takes the default client id that next_default_id predicts.
Config config_for(const FakeTws& fake) {
  Config c;
  c.broker.broker_type = BrokerType::Ibkr;
  c.broker.gateway_address = fake.address();
  return c;
}

// The client id the next connect of this process uses with base 2001.
std::int32_t next_default_id() { return 2001 + ibkr_connects_started(); }

// This suffix goes after both handshake failures, the close and the reset, but not after the
// timeout. DuplicateClientIdGetsTheRejectedHint looks for it as a substring of the message.
const char* kRejectedHint =
    " — TWS/Gateway may have rejected the connection (duplicate client_id, or handshake failed). Check that TWS is "
    "running and API connections are enabled.";

// Each case gets its own fake with one fault. The whole expected message is the formatted prefix,
// with the fake's address and the predicted id, followed by the case's text.
TEST(IbkrConnect, ConnectFailuresWithTheirHints) {
  struct Case {
    FakeFault fault;
    std::string text;  // after "Failed to connect to TWS/Gateway at {} (client_id={}): "
  };
  const Case cases[] = {
      {FakeFault::CloseInHandshake, std::string("handshake failed: failed to fill whole buffer: TWS closed the connection") + kRejectedHint},
      {FakeFault::ResetInHandshake, std::string("handshake failed: connection reset by peer") + kRejectedHint},
      {FakeFault::Silent, "handshake timed out after 300 ms waiting for the server version"},
  };
  for (const auto& c : cases) {
    FakeTwsOptions o;
    o.fault = c.fault;
    FakeTws fake(o);
    // Read before connect_ibkr, because every connect advances ibkr_connects_started, failed or
    // not, and the message names the id that this connect used.
    const std::int32_t id = next_default_id();
    IbkrTiming timing = fast_timing();
    // Only the silent fault needs its wait to run out. Cutting kReplyBound to 300 ms keeps the
    // loop short and matches the "300 ms" in the expected text.
    if (c.fault == FakeFault::Silent) timing.handshake = std::chrono::milliseconds(300);  // runs out
    auto r = connect_ibkr(config_for(fake), timing);
    ASSERT_FALSE(r.ok());
    // Every handshake failure in the table comes back as a Config error, not as a kind of its own.
    EXPECT_EQ(r.error().kind(), Error::Kind::Config);
    EXPECT_EQ(r.error().message(),
              fmt::format("Failed to connect to TWS/Gateway at {} (client_id={}): {}", fake.address(), id, c.text));
  }
  // No fake listens on closed_port, so the dial itself is refused. The {0} placeholder puts the
  // address into both the prefix and the inner "cannot connect to" text, and this failure carries
  // its own hint rather than kRejectedHint.
  Config refused;
  refused.broker.broker_type = BrokerType::Ibkr;
  const std::string address = fmt::format("127.0.0.1:{}", closed_port());
  refused.broker.gateway_address = address;
  const std::int32_t id = next_default_id();
  auto r = connect_ibkr(refused, fast_timing());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            fmt::format("Failed to connect to TWS/Gateway at {0} (client_id={1}): cannot connect to {0}: Connection "
                        "refused — is TWS/Gateway running and accepting API connections?",
                        address, id));
}

TEST(IbkrConnect, DuplicateClientIdGetsTheRejectedHint) {
  FakeTws fake;
  // The held connection takes exactly the id the next connect will choose. It must stay alive
  // until connect_ibkr returns so that the fake sees a duplicate, answers with error 326, and the
  // connect adds the rejected hint.
  auto held = tws::TwsClient::connect(fake.address(), next_default_id(), {});
  ASSERT_TRUE(held.ok());
  auto r = connect_ibkr(config_for(fake), fast_timing());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("after error 326"), std::string::npos) << r.error().message();
  EXPECT_NE(r.error().message().find(kRejectedHint), std::string::npos) << r.error().message();
}

// Default ids are 2001 plus the started-connect counter, a configured id is client_id plus the
// same counter, and the fake records the id of each connection made to it.
TEST(IbkrConnect, ProgressLinesAndTheCounter) {
  FakeTws fake;
  Config c = config_for(fake);
  const std::int32_t first = next_default_id();
  ::testing::internal::CaptureStderr();
  auto one = connect_ibkr(c, fast_timing());
  // The capture surrounds the first connect only, so exactly its two progress lines are compared.
  const std::string lines = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(one.ok()) << one.error().message();
  EXPECT_EQ(lines, fmt::format("[ibkr] connecting to {} with client_id={}\n"
                               "[ibkr] connected successfully (server_version=176)\n",
                               fake.address(), first));
  auto two = connect_ibkr(c, fast_timing());  // the first connection still holds its id
  ASSERT_TRUE(two.ok());
  // With client_id 5, the two connects below take 5 + offset and 6 + offset, since each one
  // advances the counter by one.
  c.broker.client_id = 5;
  const std::int32_t offset = ibkr_connects_started();
  ASSERT_TRUE(connect_ibkr(c, fast_timing()).ok());
  ASSERT_TRUE(connect_ibkr(c, fast_timing()).ok());
  // A failed connect advances the counter too.
  FakeTwsOptions closing;
  closing.fault = FakeFault::CloseInHandshake;
  FakeTws closed(closing);
  // This connect goes to the other fake, so it is missing from fake.client_ids, but it still uses
  // an id and advances the counter.
  ASSERT_FALSE(connect_ibkr(config_for(closed), fast_timing()).ok());
  ASSERT_TRUE(connect_ibkr(config_for(fake), fast_timing()).ok());
  // Worked through with first = 2001 + n: the two default connects take first and first + 1,
  // giving offset = n + 2. The configured connects take 5 + offset and 6 + offset. The failing
  // connect uses first + 4 on the other fake, so the last connect takes first + 5.
  EXPECT_EQ(fake.client_ids(), (std::vector<int>{first, first + 1, 5 + offset, 6 + offset, first + 5}));
}

// IB Gateway's own port is where a real gateway may listen: the default is
// checked without dialling it (ProgressLinesAndTheCounter shows the connect
// dialling what the choice gives).
TEST(IbkrConnect, AddressAndClientIdChoice) {
  // taken is the count passed to ibkr_client_id and added to the base id. The want_ fields are the
  // address and id the choice must give.
  struct Case {
    std::optional<std::string> address;
    std::optional<std::int32_t> client_id;
    std::int32_t taken;
    std::string want_address;
    std::int32_t want_id;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 0, "127.0.0.1:4002", 2001},
      {std::nullopt, std::nullopt, 1, "127.0.0.1:4002", 2002},
      {"10.0.0.2:4001", 5, 0, "10.0.0.2:4001", 5},
      {"10.0.0.2:4001", 5, 1, "10.0.0.2:4001", 6},
      {"", -1, 1, "", 0},
      {std::nullopt, 2147483647, 1, "127.0.0.1:4002", -2147483647 - 1},  // 32-bit addition wraps
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want_address + " " + std::to_string(c.want_id));
    BrokerConfig b;
    b.broker_type = BrokerType::Ibkr;
    b.gateway_address = c.address;
    b.client_id = c.client_id;
    EXPECT_EQ(ibkr_gateway_address(b), c.want_address);
    EXPECT_EQ(ibkr_client_id(b, c.taken), c.want_id);
  }
}

// requests is how many managed-accounts requests (message 17) reached the fake. The close case
// fails later, at the check for an empty answer, not at the request.
TEST(IbkrConnect, ManagedAccountsFailures) {
  struct Case {
    FakeFault fault;
    std::string managed;
    std::string text;
    std::size_t requests;
  };
  const Case cases[] = {
      // A reset is retried (the connection is gone, so the three retries fail at once).
      {FakeFault::ResetOnManagedAccounts, "DU111",
       "Failed to get managed accounts: not connected: connection closed: connection reset by peer", 1},
      {FakeFault::CloseOnManagedAccounts, "DU111", "No managed accounts returned by TWS", 1},
  };
  for (const auto& c : cases) {
    FakeTwsOptions o;
    o.fault = c.fault;
    o.managed_accounts = c.managed;
    FakeTws fake(o);
    auto r = connect_ibkr(config_for(fake), fast_timing());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.text);
    // The fake counts only requests that arrive. After a reset the retries never reach it, so the
    // count stays at one.
    EXPECT_EQ(fake.received(17).size(), c.requests);
  }
}

// The managed-accounts request gets only its answer from the routing; a
// reply of any other kind fails the step with what TWS wrote, never reads
// a record that is not there.
TEST(IbkrConnect, ManagedAccountsAnswerOfEveryKind) {
  // No fake is involved: each raw message is decoded at server version 176 and handed straight to
  // ibkr_managed_account_codes.
  struct Case {
    std::vector<std::string> fields;  // the message as TWS sent it
    std::vector<std::string> codes;
    std::string failure;  // empty: the codes
  };
  // An empty account list gives one empty code, not none. Replies of any other kind are quoted
  // with their fields joined by '|', so a trailing empty field shows as a trailing '|'.
  const Case cases[] = {
      {{"15", "1", "DU111,DU222"}, {"DU111", "DU222"}, ""},
      {{"15", "1", ""}, {""}, ""},
      {{"15", "1"}, {}, "Failed to get managed accounts: message 15 ends after 2 fields"},  // unreadable
      {{"4", "2", "-1", "2104", "Market data farm connection is OK:usfarm", ""},
       {},
       "Failed to get managed accounts: unexpected message: 4|2|-1|2104|Market data farm connection is OK:usfarm|"},
      {{"62", "1"}, {}, "Failed to get managed accounts: unexpected message: 62|1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.fields, "|")));
    tws::TwsMessage message = tws::TwsMessage::from_fields(c.fields);
    const tws::ReplyPtr reply = tws::Reply::decode(message, 176);
    // Decoding yields a reply even for the two-field message 15, so that failure has to come from
    // ibkr_managed_account_codes.
    ASSERT_TRUE(reply);
    const auto codes = ibkr_managed_account_codes(*reply);
    if (c.failure.empty()) {
      ASSERT_TRUE(codes.ok()) << codes.error().message();
      EXPECT_EQ(*codes, c.codes);
      continue;
    }
    ASSERT_FALSE(codes.ok());
    EXPECT_EQ(codes.error().kind(), Error::Kind::Config);
    EXPECT_EQ(codes.error().message(), c.failure);
  }
}

// Each case sets the fake's managed-accounts text and the configured account, then checks the
// accounts listed, the current account in the state, and the current account the broker holds.
TEST(IbkrConnect, AccountChoiceAndManagedAccountsText) {
  struct Case {
    std::string managed;
    std::optional<std::string> configured;
    std::vector<std::string> ids;
    std::string current;
  };
  // A configured id must match a managed code exactly, case included. "du222" and the unknown
  // "DU999" both fall back to the first code. A trailing comma adds an empty code, and a
  // configured "" picks that empty code.
  const Case cases[] = {
      {"DU111,DU222", std::nullopt, {"DU111", "DU222"}, "DU111"},
      {"DU111,DU222", "DU222", {"DU111", "DU222"}, "DU222"},
      {"DU111,DU222", "DU999", {"DU111", "DU222"}, "DU111"},
      {"DU111,DU222", "du222", {"DU111", "DU222"}, "DU111"},
      {"DU111,DU222,", "", {"DU111", "DU222", ""}, ""},
      {"", std::nullopt, {""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.managed);
    FakeTwsOptions o;
    o.managed_accounts = c.managed;
    FakeTws fake(o);
    Config config = config_for(fake);
    config.account.id = c.configured;
    config.account.allow_live = true;  // the empty code is not a paper account
    auto r = connect_ibkr(config, fast_timing());
    ASSERT_TRUE(r.ok()) << r.error().message();
    std::vector<std::string> ids;
    for (const auto& a : r->state.accounts) ids.push_back(a.id);
    EXPECT_EQ(ids, c.ids);
    ASSERT_TRUE(r->state.current_account);
    EXPECT_EQ(r->state.current_account->id, c.current);
    EXPECT_EQ(std::dynamic_pointer_cast<IbkrBroker>(r->broker)->current_account(), c.current);
    // The managed-accounts request goes out as "17", "1".
    EXPECT_EQ(fake.received(17).at(0).fields, (std::vector<std::string>{"17", "1"}));
  }
}

// The live code is listed first, so the default choice lands on it. ibkr_account does not mark
// U1234567 as paper, so the guard refuses it unless allow_live is set.
TEST(IbkrConnect, LiveAccountGuard) {
  FakeTwsOptions o;
  o.managed_accounts = "U1234567,DU111";
  o.positions = {{"U1234567", 1, "AAPL", 1, 1}};
  FakeTws fake(o);
  auto refused = connect_ibkr(config_for(fake), fast_timing());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), Error::Kind::LiveAccountGuard);
  EXPECT_EQ(refused.error().account(), "U1234567");
  EXPECT_EQ(refused.error().paper_money(), std::optional<bool>(false));
  // Nothing was asked for the refused account, and its connection is closed.
  for (int id : {61, 62, 16, 92}) EXPECT_TRUE(fake.received(id).empty()) << id;
  // The fake sees the close asynchronously, so the test polls within kReplyBound instead of
  // checking once.
  EXPECT_TRUE(testing::eventually([&] { return fake.open_connections() == 0; }, testing::kReplyBound));

  Config live = config_for(fake);
  live.account.allow_live = true;
  // Same fake, now with live accounts allowed. The live account's one position shows up, and its
  // request 92 names U1234567 with request id 1073741825, one past the 1073741824 that the lookup
  // tests see on a connection's first request.
  auto allowed = connect_ibkr(live, fast_timing());
  ASSERT_TRUE(allowed.ok());
  EXPECT_EQ(allowed->state.positions.size(), 1u);
  ASSERT_TRUE(fake.wait_for_message(92));
  EXPECT_EQ(fake.received(92).at(0).fields, (std::vector<std::string>{"92", "1073741825", "U1234567", ""}));
}

TEST(IbkrConnect, TheFirstState) {
  FakeTwsOptions o;
  // Positions of accounts other than the current one are dropped, which is why only the DU111 row
  // is left at the size check below.
  o.positions = {{"DU111", 265598, "AAPL", 100, 150.25}, {"DU222", 1, "MSFT", 5, 1}};
  o.open_orders = {{.order_id = 7, .symbol = "AAPL", .quantity = 10, .limit_price = 149.5, .account = "DU111",
                    .status_after = "Submitted", .filled = 4, .remaining = 6, .avg_fill_price = 149.4}};
  o.summary = {{"DU111", "NetLiquidation", "100250.5"}, {"DU111", "BuyingPower", "320000"}};
  FakeTws fake(o);
  auto r = connect_ibkr(config_for(fake), fast_timing());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->broker->name(), "ibkr");
  const AccountState& s = r->state;
  ASSERT_EQ(s.positions.size(), 1u);
  EXPECT_EQ(s.positions[0].symbol, "AAPL");
  ASSERT_EQ(s.orders.size(), 1u);
  EXPECT_EQ(s.orders[0].filledQuantity, 4.0);
  EXPECT_EQ(s.orders[0].averagePrice, 149.4);
  ASSERT_TRUE(s.metrics);
  // The summary tags are mapped by name: NetLiquidation fills netLiquidation and BuyingPower fills
  // stockBuyingPower, each parsed from its text.
  EXPECT_EQ(s.metrics->netLiquidation, 100250.5);
  EXPECT_EQ(s.metrics->stockBuyingPower, 320000.0);
  ASSERT_TRUE(s.current_account);
  EXPECT_EQ(*s.current_account, ibkr_account("DU111"));

  // The requests in order, after the handshake.
  ASSERT_TRUE(fake.wait_for_message(92));
  // The fake may not yet have read the last request when connect_ibkr returns, so the ids are
  // collected only after 92 has arrived.
  std::vector<int> ids;
  for (const auto& m : fake.received()) ids.push_back(m.msg_id);
  EXPECT_EQ(ids, (std::vector<int>{71, 17, 61, 64, 16, 62, 63, 92}));
}

// With a summary but no positions or orders, both lists stay empty while metrics are still set.
// The fake's default managed accounts give two accounts.
TEST(IbkrConnect, NoPositionsNoOrdersAppliesNeither) {
  FakeTwsOptions o;
  o.summary = {{"DU111", "NetLiquidation", "5"}};
  FakeTws fake(o);
  auto r = connect_ibkr(config_for(fake), fast_timing());
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->state.positions.empty());
  EXPECT_TRUE(r->state.orders.empty());
  EXPECT_EQ(r->state.accounts.size(), 2u);
  EXPECT_TRUE(r->state.metrics);
}

// The connect fetches the open orders too: a list cut short is left out of
// the first state (never shown as the account's orders), and the orders in
// it are none the order-update thread takes for shown ones.
TEST(IbkrConnect, AnOrdersListCutShortIsLeftOut) {
  FakeTwsOptions o;
  o.open_orders = {{.order_id = 7, .symbol = "AAPL", .quantity = 10, .limit_price = 149.5, .account = "DU111",
                    .status_after = "Submitted"}};
  o.positions = {{"DU111", 265598, "AAPL", 100, 150.25}};
  o.fault = FakeFault::OpenOrdersWithoutEnd;
  FakeTws fake(o);
  IbkrTiming timing = fast_timing();
  timing.open_orders = std::chrono::milliseconds(100);  // runs out against a fake that sends no end
  ::testing::internal::CaptureStderr();
  auto r = connect_ibkr(config_for(fake), timing);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.ok()) << r.error().message();
  // A timed-out open-orders fetch is only logged to stderr; the connect still succeeds, keeps the
  // positions, and leaves the orders empty.
  EXPECT_NE(err.find("[ibkr] failed to fetch open orders: timed out after 100 ms waiting for OPEN_ORDER_END\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(r->state.orders.empty());
  EXPECT_EQ(r->state.positions.size(), 1u);
  const auto broker = std::dynamic_pointer_cast<IbkrBroker>(r->broker);
  // Fetched orders are keyed by the broker's own client id and the order id, so order 7 from the
  // cut-short list must not be there.
  EXPECT_FALSE(broker->fetched_orders().find({broker->own_client_id(), 7}));

  // TWS gone before the end: the connect fails at the P&L stream, as for any closed connection.
  o.fault = FakeFault::CloseInOpenOrders;
  FakeTws closing(o);
  ::testing::internal::CaptureStderr();
  // The captured stderr is thrown away only to keep the test output quiet; this case checks the
  // error message alone.
  auto closed = connect_ibkr(config_for(closing), fast_timing());
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().message(),
            "Failed to start P&L stream: not connected: connection closed: failed to fill whole buffer: TWS closed "
            "the connection");
}

TEST(IbkrConnect, TheTwoStreamsFailWithTheirTexts) {
  FakeTwsOptions old;
  // Version 100 gets through the handshake and the earlier requests but is below the 127 that the
  // P&L stream needs.
  old.server_version = 100;
  FakeTws fake_old(old);
  auto pnl = connect_ibkr(config_for(fake_old), fast_timing());
  ASSERT_FALSE(pnl.ok());
  EXPECT_EQ(pnl.error().message(),
            "Failed to start P&L stream: server version 100 does not support PnL requests (needs 127)");

  // TWS goes away in the middle of the summary: the P&L stream cannot
  // start on a closed connection.
  const std::string closed = "not connected: connection closed: failed to fill whole buffer: TWS closed the connection";
  FakeTwsOptions closing;
  closing.fault = FakeFault::CloseInSummary;
  FakeTws fake_closing(closing);
  auto in_summary = connect_ibkr(config_for(fake_closing), fast_timing());
  ASSERT_FALSE(in_summary.ok());
  EXPECT_EQ(in_summary.error().message(), "Failed to start P&L stream: " + closed);

  // Gone at the positions, before the order-update stream opens (it opens
  // before the open orders are fetched).
  FakeTwsOptions at_positions;
  at_positions.fault = FakeFault::CloseOnPositions;
  FakeTws fake_at_positions(at_positions);
  ::testing::internal::CaptureStderr();
  auto updates = connect_ibkr(config_for(fake_at_positions), fast_timing());
  (void)::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(updates.ok());
  EXPECT_EQ(updates.error().message(), "Failed to start order update stream: " + closed);
}

TEST(IbkrConnect, DisconnectDropsTheClientAndEndsTheStream) {
  FakeTws fake;
  auto r = connect_ibkr(config_for(fake), fast_timing());
  ASSERT_TRUE(r.ok());
  // Starting the stream creates the threads whose exit the queue's closed() state shows after the
  // disconnect.
  auto started = r->start_stream();
  ASSERT_TRUE(started.ok());
  ::testing::internal::CaptureStderr();
  r->broker->disconnect();
  // The second disconnect must be harmless. It logs the shutdown flag again, then "client already
  // gone" instead of dropping a client.
  r->broker->disconnect();
  EXPECT_TRUE(testing::eventually([&] { return fake.open_connections() == 0; }, testing::kReplyBound));
  // The stream's threads let go of the queue once they see the flag.
  EXPECT_TRUE(testing::eventually([&] { return started->events.closed(); }, testing::kReplyBound));
  // The threads' exit lines come between these, in no fixed order.
  std::string disconnect_lines;
  std::istringstream err(::testing::internal::GetCapturedStderr());
  // Only the disconnect lines are kept, because the threads' exit lines fall between them in no
  // fixed order.
  for (std::string line; std::getline(err, line);)
    if (line.starts_with("[ibkr] disconnect")) disconnect_lines += line + "\n";
  EXPECT_EQ(disconnect_lines,
            "[ibkr] disconnect: setting shutdown flag\n"
            "[ibkr] disconnect: client dropped, subscriptions will unblock\n"
            "[ibkr] disconnect: setting shutdown flag\n"
            "[ibkr] disconnect: client already gone\n");
  auto broker = std::dynamic_pointer_cast<IbkrBroker>(r->broker);
  ASSERT_FALSE(broker->ibkr_client().ok());
  EXPECT_EQ(broker->ibkr_client().error().message(), "IBKR client disconnected");
  // Short locate fails with its own HTTP-kind text, while place_order reports the dropped client.
  EXPECT_EQ(broker->short_locate_issue("AAPL", 1).error().to_string(), "HTTP error: Short locate not supported");
  EXPECT_EQ(broker->place_order("AAPL", "BUY", "LIMIT", 1, 1.0, std::nullopt, "DAY", std::nullopt, std::nullopt)
                .error()
                .message(),
            "IBKR client disconnected");
}

TEST(IbkrConnect, AccountRecords) {
  // Of these codes, only DU111 is paper: lowercase du111, a lone D, U123 and the empty code all
  // come back as not paper.
  for (auto [code, paper] : {std::pair{"DU111", true}, std::pair{"U123", false}, std::pair{"du111", false},
                             std::pair{"D", false}, std::pair{"", false}}) {
    const Account a = ibkr_account(code);
    EXPECT_EQ(a.id, code);
    EXPECT_EQ(a.account_code, code);
    EXPECT_EQ(a.currency, "USD");
    EXPECT_EQ(a.paper_money, paper) << code;
    EXPECT_FALSE(a.cash_type || a.trade_asset_types);
  }
}

}  // namespace
}  // namespace qorvane
