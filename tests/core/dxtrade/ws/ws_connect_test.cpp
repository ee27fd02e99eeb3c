// Opening the dxTrade stream against the fake server: the connector URL and
// Host built from the base URL, the handshake as recorded, the two phases of
// the initial read with their tracking-id rules, and the endings that are
// not errors.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "dxtrade/ws/ws_connect.hpp"
#include "support/fake_login.hpp"
#include "support/fast_timing.hpp"
#include "support/fake_dxtrade.hpp"

namespace qorvane::dxtrade {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// The fixed connector path and query, appended to the converted base URL. The opening request
// always carries tracking id 0.
const std::string kQuery =
    "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript&X-Atmosphere-Transport="
    "websocket&X-Atmosphere-TrackMessageSize=true&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol="
    "true&sessionState=dx-new&guest-mode=false";

// Three texts shaped like tracking ids, for the server to push. kId3 mixes upper- and lower-case
// hex.
const std::string kId1 = "11111111-2222-3333-4444-555555555555";
const std::string kId2 = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
const std::string kId3 = "ABCDEF01-2345-6789-abcd-ef0123456789";

TEST(WsConnectUrl, BaseUrlToWebSocketUrlAndHost) {
  struct Case {
    std::string base, url, host;
  };
  const Case cases[] = {
      {"https://dx.example:8443", "wss://dx.example:8443" + kQuery, "dx.example:8443"},
      {"http://127.0.0.1:9000", "ws://127.0.0.1:9000" + kQuery, "127.0.0.1:9000"},
      {"https://dx.example/trade", "wss://dx.example/trade" + kQuery, "dx.example"},
      {"https://dx.example", "wss://dx.example" + kQuery, "dx.example"},
      // Replaced anywhere, not only at the start; Host ends at "://" too.
      {"https://a/?next=http://b", "wss://a/?next=ws://b" + kQuery, "a"},
      {"https://a.b://c", "wss://a.b://c" + kQuery, "a.b"},
      {"dx.example/x", "dx.example/x" + kQuery, "dx.example"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(websocket_url(c.base), c.url) << c.base;
    EXPECT_EQ(websocket_host(c.base), c.host) << c.base;
  }
}

// Each test gets its own fake server. timing_ starts from the fast test timing, and tests may
// change it before connecting.
class WsConnectTest : public ::testing::Test {
 protected:
  explicit WsConnectTest(FakeDxTradeOptions options = {}) : server_(std::move(options)) {}

  std::string login_cookie() {
    // Logs in against the fake server with a 2-second agent and turns the session into a Cookie
    // header value.
    auto agent = make_dxtrade_agent(2s);
    return cookie_header(testing::fake_login(server_, *agent));
  }

  // Reads timing_ when it is called, so any change to timing_ made before connecting takes effect.
  Result<WsConnection> connect(std::string cookie) { return ws_connect(server_.base_url(), cookie, timing_); }

  // Runs `during` on another thread once the stream is open, while the
  // connect reads.
  Result<WsConnection> connect_while(const std::function<void()>& during) {
    std::string cookie = login_cookie();
    // The count of opened streams is taken before connecting, so the helper waits for this
    // connect's stream and not for one opened earlier.
    const std::size_t opened = server_.streams_opened();
    // The thread captures locals by reference. It is joined before returning, so `during` and the
    // counters outlive it.
    std::thread t([&] {
      server_.wait_until([&] { return server_.streams_opened() == opened + 1; });
      during();
    });
    auto c = connect(cookie);
    t.join();
    return c;
  }

  FakeDxTradeServer server_;
  DxTradeTiming timing_ = testing::fast_dxtrade_timing();
};

TEST_F(WsConnectTest, HandshakeAndTheFirstPictureOfTheAccount) {
  std::string cookie = login_cookie();
  auto c = connect(cookie);
  ASSERT_TRUE(c.ok()) << c.error().to_string();

  // The handshake is sent exactly once. Its headers come in a fixed order, with Origin set to the
  // base URL.
  auto recorded = server_.requests_to("/client/connector");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].target, kQuery);
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  ASSERT_EQ(recorded[0].headers.size(), 7u);
  std::vector<RecordedHeader> first_six(recorded[0].headers.begin(), recorded[0].headers.begin() + 6);
  EXPECT_EQ(first_six, (std::vector<RecordedHeader>{{"Host", host},
                                                    {"Cookie", cookie},
                                                    {"Origin", server_.base_url()},
                                                    {"Connection", "Upgrade"},
                                                    {"Upgrade", "websocket"},
                                                    {"Sec-WebSocket-Version", "13"}}));
  // The seventh header is the random WebSocket key, so only its length is checked. It is 24
  // characters, the base64 text of a 16-byte nonce.
  EXPECT_EQ(recorded[0].headers[6].name, "Sec-WebSocket-Key");
  EXPECT_EQ(recorded[0].headers[6].value.size(), 24u);

  // The connection keeps the first tracking id the server issued. The state is filled from the
  // default script's frames.
  EXPECT_EQ(c->tracking_id, server_.tracking_ids().at(0));
  const AccountState& s = c->state;
  ASSERT_TRUE(s.current_account);
  EXPECT_EQ(s.current_account->id, "A1");
  EXPECT_EQ(s.accounts.size(), 3u);
  EXPECT_TRUE(s.metrics);
  EXPECT_EQ(s.positions.size(), 2u);
  EXPECT_EQ(s.orders.size(), 1u);
  EXPECT_EQ(s.instruments.size(), 2u);
  EXPECT_EQ(s.default_routes.at("A1").at("STOCK"), "SMART");
  EXPECT_EQ(s.user_settings.at("theme"), "dark");
  // After connect returns, the socket's read timeout is still the initial read timeout.
  EXPECT_EQ(c->socket->read_timeout(), timing_.initial_read_timeout);
}

TEST_F(WsConnectTest, TrackingIdLaterWinsInTheFirstPhaseFirstHeldStaysInTheSecond) {
  // The quiet stream sends nothing by itself, so only the pushes below arrive.
  server_.set_stream_script(quiet_stream());
  const std::string accounts = testservers::dxtrade::frame_of(
      {testservers::dxtrade::account_envelopes(testservers::dxtrade::default_account_data(), "A1").front()});
  // Room for the frames pushed after ACCOUNTS to arrive within the second phase.
  timing_.second_phase = 1s;
  // Before ACCOUNTS, each id replaces the last: kId1, framed as "36|id|0|X", then kId2 followed by
  // "|". After ACCOUNTS, kId3 is ignored, so kId2 stays.
  auto c = connect_while([&] {
    server_.push("36|" + kId1 + "|0|X");
    server_.push(kId2 + "|");
    server_.push(accounts);
    server_.push(kId3);
  });
  ASSERT_TRUE(c.ok()) << c.error().to_string();
  EXPECT_EQ(c->tracking_id, kId2);
  ASSERT_TRUE(c->state.current_account);

  // Here no id comes before ACCOUNTS. kId1 is the first id held in the second phase, and kId3 does
  // not replace it.
  auto late = connect_while([&] {
    server_.push(accounts);
    server_.push(kId1);
    server_.push(kId3);
  });
  ASSERT_TRUE(late.ok());
  EXPECT_EQ(late->tracking_id, kId1);
}

TEST_F(WsConnectTest, SecondPhaseEndsItsDeadlineAfterTheAccountsFrame) {
  // ACCOUNTS arrives about 100 ms after the upgrade. With a 150 ms second phase, the read lasts at
  // least 250 ms and far less than 20 s, so the second phase's deadline counts from the accounts
  // frame.
  StreamScript delayed;
  delayed.accounts_delay = 100ms;
  server_.set_stream_script(delayed);
  // The first phase's deadline lies far beyond: only the second phase's own
  // ends the read before it.
  timing_.first_phase = 20s;
  timing_.second_phase = 150ms;
  // The short read timeout makes each read return soon, so the deadlines are checked often.
  timing_.initial_read_timeout = 20ms;
  const std::string cookie = login_cookie();
  const auto start = std::chrono::steady_clock::now();
  auto c = connect(cookie);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(c.ok());
  EXPECT_GE(took, delayed.accounts_delay + timing_.second_phase);
  EXPECT_LT(took, timing_.first_phase);
  EXPECT_FALSE(c->tracking_id.empty());
  EXPECT_EQ(c->state.instruments.size(), 2u);
}

TEST_F(WsConnectTest, SilentServerEndsAtTheFirstReadAfterTheDeadline) {
  server_.set_stream_script(quiet_stream());
  // The first phase lasts 50 ms, but a single read waits up to 2 s. So the connect takes between 2
  // s and 4 s and still succeeds, with an empty state and no tracking id.
  timing_.first_phase = 50ms;
  timing_.initial_read_timeout = 2s;
  const std::string cookie = login_cookie();
  const auto start = std::chrono::steady_clock::now();
  auto c = connect(cookie);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(c.ok());
  // The one read that began before the deadline waits its whole time-out,
  // and no second read follows it.
  EXPECT_GE(took, timing_.initial_read_timeout);
  EXPECT_LT(took, 2 * timing_.initial_read_timeout);
  EXPECT_FALSE(c->state.current_account);
  EXPECT_EQ(c->tracking_id, "");
}

TEST_F(WsConnectTest, CloseOrDropDuringTheInitialReadIsNoError) {
  // The server closes right after the upgrade. This still counts as success, with an empty state.
  StreamScript closing;
  closing.close_after_upgrade = true;
  server_.set_stream_script(closing);
  auto closed = connect(login_cookie());
  ASSERT_TRUE(closed.ok()) << closed.error().to_string();
  EXPECT_TRUE(closed->state.accounts.empty());
  EXPECT_EQ(closed->tracking_id, "");

  // Tracking id, ACCOUNTS, ACCOUNT_METRICS, then the connection is gone.
  StreamScript dropping;
  dropping.drop_after_frames = 3;
  server_.set_stream_script(dropping);
  auto dropped = connect(login_cookie());
  ASSERT_TRUE(dropped.ok()) << dropped.error().to_string();
  EXPECT_TRUE(dropped->state.current_account);
  EXPECT_TRUE(dropped->state.metrics);
  // The state from frames that arrived before the drop is kept. No positions frame arrived, so
  // positions stay empty.
  EXPECT_TRUE(dropped->state.positions.empty());
}

TEST_F(WsConnectTest, PingsDuringTheInitialReadChangeNothing) {
  server_.set_stream_script(quiet_stream());
  // Room for the ping to arrive while the first phase still reads.
  timing_.first_phase = 1s;
  timing_.initial_read_timeout = 20ms;
  // A ping pushed during the first phase is answered with a pong and leaves the state untouched.
  auto c = connect_while([&] { server_.push_ping("p"); });
  ASSERT_TRUE(c.ok());
  EXPECT_TRUE(c->state.accounts.empty());
  EXPECT_TRUE(server_.wait_until([&] { return !server_.ws_received().empty(); }));
  EXPECT_EQ(server_.ws_received().at(0).kind, "pong");
}

TEST_F(WsConnectTest, FailuresOfTheHandshake) {
  // No session: the server declines the upgrade.
  auto declined = connect("");
  ASSERT_FALSE(declined.ok());
  EXPECT_EQ(declined.error().to_string(), "WebSocket error: WebSocket upgrade declined by the server: HTTP 403 Forbidden");
  // The empty cookie still went out as a header.
  EXPECT_TRUE(server_.requests_to("/client/connector").at(0).has_header("Cookie"));

  // A cookie containing a control character is refused while the request is being built, so
  // nothing is sent.
  auto control = connect("a=1\x01");
  ASSERT_FALSE(control.ok());
  EXPECT_EQ(control.error().to_string(), "WebSocket error: Failed to build WS request: invalid value of the Cookie header");
  // An empty base URL also fails while the request is being built.
  auto no_url = ws_connect("", "", timing_);
  ASSERT_FALSE(no_url.ok());
  EXPECT_EQ(no_url.error().message().rfind("Failed to build WS request: ", 0), 0u) << no_url.error().message();

  // Redirecting to its own target makes the connect give up with "too many redirects": the first
  // request plus four followed redirects make 5 requests.
  server_.on("GET", "/client/connector",
             [](const RecordedRequest& r) { return FakeReply::redirect(302, r.target); });
  auto looping = connect(login_cookie());
  ASSERT_FALSE(looping.ok());
  EXPECT_NE(looping.error().message().find("too many redirects"), std::string::npos);
  EXPECT_EQ(server_.requests_to("/client/connector").size(), 1u + 4u);
}

TEST_F(WsConnectTest, RedirectToAnotherHostIsRefusedAndTheCookiesStayHome) {
  FakeDxTradeServer other;
  const std::string target = "ws://localhost:" + std::to_string(other.port()) + kQuery;
  // The redirect names localhost while the stream runs on 127.0.0.1. The host texts differ, so the
  // redirect is refused, the error names both the target and the origin, and the other server
  // never receives a request or the cookies.
  server_.on("GET", "/client/connector", [&](const RecordedRequest&) { return FakeReply::redirect(302, target); });
  auto c = connect(login_cookie());
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind(), Error::Kind::WebSocket);
  EXPECT_EQ(c.error().message(),
            "refused redirect to " + target + ": it leaves ws://127.0.0.1:" + std::to_string(server_.port()));
  EXPECT_TRUE(other.requests().empty());
}

}  // namespace
}  // namespace qorvane::dxtrade
