// The account phase of the dxTrade connect against the fake server: the
// switch to the target account, the drain, a new stream when the account
// changed with the short-locate lists carried over, the live guard and the
// default STOCK route, with the "[connect]" lines they write.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "dxtrade/account_phase.hpp"
#include "dxtrade/common_headers.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "support/dxtrade_session.hpp"

namespace qorvane::dxtrade {
namespace {

using namespace std::chrono_literals;
using namespace testing;

class AccountPhase : public testing::DxTradeSessionTest {
 protected:
  DxTradeBroker& broker_of(BrokerConnection& c) { return dynamic_cast<DxTradeBroker&>(*c.broker); }
};

TEST_F(AccountPhase, ConfiguredAccountOtherThanTheStreamsGetsANewStream) {
  FakeAccountData data = testservers::dxtrade::default_account_data();
  data.short_locate_destinations = {"LOCA", "LOCB"};
  server_.set_account_data(data);
  // The server's picture after the switch has no destinations: the saved ones fill the empty list.
  FakeAccountData later = data;
  later.short_locate_destinations.clear();
  on_switch_show(later);
  config_.account.id = "A2";
  auto result = connect();
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_EQ(server_.streams_opened(), 2u);
  EXPECT_EQ(server_.requests_to("/api/accounts/switch").at(0).target, "/api/accounts/switch?accountId=A2");
  ASSERT_TRUE(result->state.current_account);
  EXPECT_EQ(result->state.current_account->id, "A2");
  EXPECT_EQ(result->state.positions.at(0).symbol, "TSLA");
  EXPECT_EQ(result->state.short_locate_destinations, (std::vector<std::string>{"LOCA", "LOCB"}));
  // The old stream got a Close frame; the broker holds the new stream's tracking id.
  EXPECT_TRUE(server_.wait_until([&] {
    for (const auto& r : server_.ws_received()) {
      if (r.stream == 1 && r.kind == "close") return true;
    }
    return false;
  }));
  DxTradeBroker& broker = broker_of(*result);
  EXPECT_EQ(broker.tracking_id, server_.tracking_ids().at(1));
  EXPECT_EQ(broker.account_id->get(), "A2");
  // The new stream's handshake carries the cookie the switch answer set.
  EXPECT_NE(server_.requests_to("/client/connector").at(1).header("Cookie").find(
                "JSESSIONID=" + server_.issued_cookies().at("JSESSIONID")),
            std::string::npos);
  for (const char* line : {"[connect] Account switch: target=A2, current=Some(\"A1\"), needs_new_ws=true",
                           "[connect] Pre-drain short locate: 2 destinations, 0 requests",
                           "[connect] Saved 2 destinations and 0 locates before new WS",
                           "[connect] New WS handshake: 0 destinations, 0 requests",
                           "[connect] Final short locate: 2 destinations, 0 requests"}) {
    EXPECT_TRUE(has_line(err_, line)) << line << "\n" << err_;
  }
}

TEST_F(AccountPhase, NewStreamRefusedEndsTheConnect) {
  int upgrades = 0;
  server_.on("GET", "/client/connector", [&](const RecordedRequest&) -> std::optional<FakeReply> {
    if (++upgrades == 1) return std::nullopt;
    return FakeReply::json(503, "busy");
  });
  config_.account.id = "A2";
  auto result = connect();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(),
            "WebSocket error: WebSocket upgrade declined by the server: HTTP 503 Service Unavailable");
  EXPECT_EQ(upgrades, 2);
}

TEST_F(AccountPhase, ListsTheNewStreamFilledStay) {
  FakeAccountData data = testservers::dxtrade::default_account_data();
  data.short_locate_destinations = {"LOCA"};
  server_.set_account_data(data);
  FakeAccountData later = data;
  later.short_locate_destinations = {"NEWER"};
  on_switch_show(later);
  config_.account.id = "A2";
  auto result = connect();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->state.short_locate_destinations, (std::vector<std::string>{"NEWER"}));
}

TEST_F(AccountPhase, FirstStreamWithoutAnyCurrentAccount) {
  // The first stream sends its tracking id and is gone: its initial read
  // ends there, and the new stream has all the time it needs for its picture.
  StreamScript bare;
  bare.send_picture = false;
  bare.drop_after_frames = 1;
  server_.set_stream_script(bare);
  server_.on("POST", "/api/accounts/switch", [&](const RecordedRequest&) -> std::optional<FakeReply> {
    server_.set_stream_script({});
    return std::nullopt;
  });
  config_.account.id = "A2";
  auto result = connect();
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_TRUE(has_line(err_, "[connect] Account switch: target=A2, current=None, needs_new_ws=true")) << err_;
  EXPECT_EQ(result->state.current_account->id, "A2");
}

TEST_F(AccountPhase, NoTargetSkipsTheSwitchAndTheGuardRefusesAnUnknownAccount) {
  StreamScript bare;
  bare.send_picture = false;
  server_.set_stream_script(bare);
  timing_.first_phase = 60ms;
  auto result = connect();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(),
            "live account guard: account unknown is not a paper account (paperMoney=None). Set allow_live = true to "
            "trade on live accounts.");
  EXPECT_TRUE(server_.requests_to("/api/accounts/switch").empty());
  EXPECT_EQ(err_.find("[connect] Account switch"), std::string::npos) << err_;
}

TEST_F(AccountPhase, LiveGuard) {
  struct Case {
    std::optional<bool> paper;
    bool allow_live;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {true, false, std::nullopt},
      {false, false, "live account guard: account A1 is not a paper account (paperMoney=Some(false)). Set allow_live "
                     "= true to trade on live accounts."},
      {std::nullopt, false, "live account guard: account A1 is not a paper account (paperMoney=None). Set allow_live "
                            "= true to trade on live accounts."},
      {std::nullopt, true, std::nullopt},
      {false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    FakeAccountData data = testservers::dxtrade::default_account_data();
    data.accounts[0].paper = c.paper;
    server_.set_account_data(data);
    config_.account.allow_live = c.allow_live;
    auto result = connect();
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().to_string(), *c.error);
    } else {
      ASSERT_TRUE(result.ok()) << result.error().to_string();
    }
  }
}

// Mend: the account cell, which every order carries, holds the account the
// live guard checked, not the configured id the server may not have
// switched to.
TEST_F(AccountPhase, AccountCellHoldsTheAccountTheGuardChecked) {
  server_.on("POST", "/api/accounts/switch", [](const RecordedRequest&) {
    return FakeReply::json(500, R"({"error":"switch failed"})");
  });
  config_.account.id = "A2";
  auto result = connect();
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  EXPECT_TRUE(has_line(err_, "[auth] switch_account got 500 for account A2: {\"error\":\"switch failed\"}")) << err_;
  EXPECT_EQ(result->state.current_account->id, "A1");
  EXPECT_EQ(broker_of(*result).account_id->get(), "A1");

  // A live account stays refused even when the configured id names a paper one.
  server_.set_current_account("L1");
  auto live = connect();
  ASSERT_FALSE(live.ok());
  EXPECT_EQ(live.error().account(), "L1");

  // Only a state without any current account (allowed with allow_live) leaves the configured id.
  FakeDxTradeServer bare;
  bare.set_stream_script(quiet_stream());
  timing_.first_phase = 60ms;
  config_.broker.base_url = bare.base_url();
  config_.account.allow_live = true;
  auto unknown = connect();
  ASSERT_TRUE(unknown.ok()) << unknown.error().to_string();
  EXPECT_FALSE(unknown->state.current_account);
  EXPECT_EQ(broker_of(*unknown).account_id->get(), "A2");
}

TEST_F(AccountPhase, CloseOrDropDuringTheDrainEndsItAtOnce) {
  // A drain that kept on would take all of this.
  timing_.drain = 20s;
  timing_.drain_read_timeout = 500ms;
  for (bool drop : {false, true}) {
    FakeDxTradeServer server;
    server.on("POST", "/api/accounts/switch", [&](const RecordedRequest&) -> std::optional<FakeReply> {
      drop ? server.drop_streams() : server.close_streams();
      return std::nullopt;
    });
    config_.broker.base_url = server.base_url();
    const auto start = std::chrono::steady_clock::now();
    auto result = connect();
    EXPECT_LT(std::chrono::steady_clock::now() - start, timing_.drain) << drop;
    ASSERT_TRUE(result.ok()) << result.error().to_string();
    // The stream is gone, so the route went over REST.
    EXPECT_EQ(server.requests_to("/api/users/settings").size(), 1u) << drop;
  }
}

TEST_F(AccountPhase, DefaultStockRoute) {
  struct Case {
    const char* what;
    std::map<std::string, std::map<std::string, std::string>> routes;
    std::map<std::string, std::string> settings;
    std::optional<std::string> written;  // the SAVE_USER_SETTINGS value, if one is sent
    std::optional<std::string> route;
  };
  const Case cases[] = {
      {"route set already", {{"A1", {{"STOCK", "ARCA"}}}}, {{"DEFAULT_ORDER_ROUTE_A1 STOCK", "X"}}, std::nullopt,
       "ARCA"},
      {"set, no routes map entry", {}, {{"DEFAULT_ORDER_ROUTE_A1 STOCK", "X"}}, std::nullopt, std::nullopt},
      {"missing, routes map has one", {{"A1", {{"STOCK", "ARCA"}}}}, {}, "ARCA", "ARCA"},
      {"missing, no STOCK entry", {{"A1", {{"OPTION", "CBOE"}}}}, {}, "SMART", "SMART"},
  };
  for (const Case& c : cases) {
    FakeDxTradeServer server;
    FakeAccountData data = testservers::dxtrade::default_account_data();
    data.default_routes = c.routes;
    data.user_settings = c.settings;
    server.set_account_data(data);
    config_.broker.base_url = server.base_url();
    auto result = connect();
    ASSERT_TRUE(result.ok()) << c.what;
    EXPECT_EQ(broker_of(*result).route, c.route) << c.what;
    // The connect is back once the message is sent; the server reads it in
    // its own time. A write that should not come gets a short while to show.
    if (c.written) {
      ASSERT_TRUE(server.wait_until([&] { return !server.ws_received().empty(); })) << c.what;
    } else {
      std::this_thread::sleep_for(20ms);
    }
    auto received = server.ws_received();
    if (c.written) {
      EXPECT_EQ(received[0].data, R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":")" + *c.written +
                                      R"("}},"type":"SAVE_USER_SETTINGS"})")
          << c.what;
    } else {
      EXPECT_TRUE(received.empty()) << c.what;
    }
    EXPECT_TRUE(server.requests_to("/api/users/settings").empty()) << c.what;
  }
}

TEST_F(AccountPhase, StreamWriteFailsSoTheRouteGoesOverRest) {
  // The stream is gone after the picture, so the settings message cannot go out.
  StreamScript dropping;
  dropping.drop_after_frames = 8;  // the tracking id and the seven envelopes
  server_.set_stream_script(dropping);
  auto result = connect();
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  auto writes = server_.requests_to("/api/users/settings");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].method, "PUT");
  EXPECT_EQ(writes[0].body, R"({"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":"SMART"}})");
  // The three headers of the set after those the HTTP client adds itself.
  const std::string cookie = writes[0].header("Cookie");
  EXPECT_NE(cookie.find("JSESSIONID=" + server_.issued_cookies().at("JSESSIONID")), std::string::npos) << cookie;
  EXPECT_EQ(writes[0].headers, (std::vector<RecordedHeader>{
                                   {"Host", "127.0.0.1:" + std::to_string(server_.port())},
                                   {"User-Agent", std::string(kBrowserUserAgent)},
                                   {"Accept", "*/*"},
                                   {"Accept-Encoding", "gzip"},
                                   {"Content-Type", "application/json; charset=UTF-8"},
                                   {"X-CSRF-Token", server_.csrf_token()},
                                   {"Cookie", cookie},
                                   {"Content-Length", std::to_string(writes[0].body.size())},
                               }));
  EXPECT_EQ(broker_of(*result).route, "SMART");

  // A refused REST write is a warning; the connect goes on.
  FakeDxTradeServer refusing;
  refusing.set_stream_script(dropping);
  refusing.on("PUT", "/api/users/settings", [](const RecordedRequest&) { return FakeReply::json(403, "no"); });
  config_.broker.base_url = refusing.base_url();
  auto warned = connect();
  ASSERT_TRUE(warned.ok()) << warned.error().to_string();
  EXPECT_TRUE(has_line(err_, "[connect] WARNING: Could not set default stock route via REST: HTTP 403 from " +
                                 refusing.base_url() + "/api/users/settings: no"))
      << err_;
  EXPECT_EQ(broker_of(*warned).route, "SMART");
}

}  // namespace
}  // namespace qorvane::dxtrade
