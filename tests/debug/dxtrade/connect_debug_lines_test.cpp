// The debug-only lines of the dxTrade connect's account phase and of the
// stream reader's keep-alive and session refresh. This binary runs with
// QORVANE_DEBUG set.
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/debug.hpp"
#include "dxtrade/ws/session_refresh.hpp"
#include "dxtrade/ws/stream_reader.hpp"
#include "support/dxtrade_session.hpp"

namespace qorvane::dxtrade {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Lines = std::vector<std::string>;

// Fixture that keeps only the debug lines starting with "[connect]", "[ws] Writing", "[ws]
// keepalive" or "[ws] HTTP", so each test can compare an exact, ordered list while other debug
// output is ignored.
class ConnectDebugLines : public testing::DxTradeSessionTest {
 protected:
  void SetUp() override {
    DxTradeSessionTest::SetUp();
    ASSERT_TRUE(debug_enabled()) << "run this binary with QORVANE_DEBUG set";
    // KeepaliveSent runs the stream reader on its own thread, so the sink can be called off the
    // test thread; every append therefore takes mutex_.
    set_debug_sink([this](std::string_view line) {
      std::lock_guard<std::mutex> lock(mutex_);
      // rfind(prefix, 0) == 0 is a starts-with test: it only looks for the prefix at position 0.
      if (line.rfind("[connect]", 0) == 0 || line.rfind("[ws] Writing", 0) == 0 || line.rfind("[ws] keepalive", 0) == 0 ||
          line.rfind("[ws] HTTP", 0) == 0) {
        lines_.emplace_back(line);
      }
    });
  }
  void TearDown() override {
    // Clearing the sink first stops later lines, including any written during the base teardown,
    // from reaching the lambda that captures this.
    set_debug_sink(nullptr);
    DxTradeSessionTest::TearDown();
  }
  Lines take() {
    std::lock_guard<std::mutex> lock(mutex_);
    // std::exchange returns the gathered lines and leaves lines_ empty, so each take() yields only
    // the lines since the previous call.
    return std::exchange(lines_, {});
  }

  std::mutex mutex_;
  Lines lines_;
};

// The default fake account has no STOCK route in its user settings, so connect writes SMART over
// the stream and logs these four lines in this order.
TEST_F(ConnectDebugLines, RouteWrittenOverTheStream) {
  ASSERT_TRUE(connect().ok());
  EXPECT_EQ(take(), (Lines{
                        "[connect] default_stock_route=Some(\"SMART\") user_has_stock_route=false",
                        "[connect] USER_SETTINGS missing STOCK route \xE2\x80\x94 setting DEFAULT_ORDER_ROUTE_A1 STOCK=SMART",
                        "[ws] Writing user settings: "
                        R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})",
                        "[connect] Sent SAVE_USER_SETTINGS via WS for STOCK route",
                    }));
}

TEST_F(ConnectDebugLines, RouteWrittenOverRestAfterTheStreamFailed) {
  StreamScript dropping;
  // Dropping the stream after eight frames makes the settings write over WebSocket fail, which
  // should send connect to the REST fallback.
  dropping.drop_after_frames = 8;
  server_.set_stream_script(dropping);
  ASSERT_TRUE(connect().ok());
  Lines lines = take();
  ASSERT_EQ(lines.size(), 5u);
  // Only the start and end of the failure line are checked, because the WebSocket error text
  // between them is not fixed.
  EXPECT_EQ(lines[3].rfind("[connect] WS settings write failed: WebSocket error: ", 0), 0u) << lines[3];
  EXPECT_NE(lines[3].find(" \xE2\x80\x94 trying REST fallback"), std::string::npos) << lines[3];
  EXPECT_EQ(lines[4], "[connect] userSettings REST response: {\"status\":\"OK\"}");
}

// The first connect sees one short locate destination, "LOCA"; after the switch the server shows
// none, so connecting to A2 must merge the one saved earlier.
TEST_F(ConnectDebugLines, SavedShortLocateListsMergedIntoTheNewStream) {
  FakeAccountData data = testservers::dxtrade::default_account_data();
  data.short_locate_destinations = {"LOCA"};
  server_.set_account_data(data);
  FakeAccountData later = data;
  later.short_locate_destinations.clear();
  on_switch_show(later);
  config_.account.id = "A2";
  ASSERT_TRUE(connect().ok());
  Lines lines = take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "[connect] Merging 1 saved short locate destinations from pre-switch WS");
  // The merge message goes only to the debug sink and never into err_.
  EXPECT_EQ(err_.find("Merging"), std::string::npos);  // debug lines only
}

TEST_F(ConnectDebugLines, RefreshOkLines) {
  auto jar = std::make_shared<CookieJar>();
  auto account = std::make_shared<AccountCell>(std::string("A1"));
  FakeDxTradeServer server;
  int status = 409;
  // The switch endpoint answers with whatever status holds when it is called, so one
  // SessionRefresh can be driven first with 409 and then with 200.
  server.on("POST", "/api/accounts/switch", [&](const RecordedRequest&) { return FakeReply::json(status, "{}"); });
  SessionRefresh refresh{server.base_url(), "tok", "", jar, account};
  refresh_session(refresh, 1s);
  status = 200;
  refresh_session(refresh, 1s);
  // A 409 is still logged as OK, tagged "already on account", and a 200 gets the plain OK line.
  EXPECT_EQ(take(), (Lines{"[ws] HTTP session refresh OK (status=409, already on account)",
                           "[ws] HTTP session refresh OK (status=200)"}));
}

TEST_F(ConnectDebugLines, KeepaliveSent) {
  FakeDxTradeOptions options;
  // With no stream login and no initial picture, the reader has nothing to read, so the first
  // thing it writes should be a keep-alive.
  options.stream_needs_login = false;
  options.stream.send_picture = false;
  FakeDxTradeServer server(options);
  std::string base = server.base_url();
  // The first four characters of the base URL, its "http", are replaced by "ws" to reach the
  // stream endpoint.
  auto socket = net::WebSocket::connect("ws" + base.substr(4) + "/client/connector", {}, net::WsOptions{});
  ASSERT_TRUE(socket.ok());
  (*socket)->set_read_timeout(10ms);
  auto [tx, rx] = make_queue<StateUpdate>();
  // The keep-alive interval of 20ms is longer than the 10ms read timeout, so the reader wakes at
  // least once before each keep-alive falls due.
  timing_.keepalive_interval = 20ms;
  std::thread reader([&, s = std::move(*socket), tx = std::move(tx)]() mutable {
    run_stream_reader(std::move(s), std::move(tx), std::nullopt, timing_);
  });
  ASSERT_TRUE(server.wait_until([&] { return !server.ws_received().empty(); }));
  { auto gone = std::move(rx); }
  reader.join();
  Lines lines = take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "[ws] keepalive sent");
}

}  // namespace
}  // namespace qorvane::dxtrade
