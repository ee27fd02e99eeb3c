// The stream reader thread against the fake server: updates in frame order,
// heartbeats, the keep-alive, the session refresh and its log lines, pongs,
// and the three ways the thread ends.
#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dxtrade/common_headers.hpp"
#include "dxtrade/ws/stream_reader.hpp"
#include "support/fake_login.hpp"
#include "support/fast_timing.hpp"
#include "support/fake_dxtrade.hpp"

namespace qorvane::dxtrade {
namespace {

using namespace std::chrono_literals;
using namespace testing;

const std::string kSessionTrackingId = "3f2b9c1e-7a4d-4e6b-9f10-2c8d5e7a1b34";

// One reader thread on a logged-in stream of the fake server.
class StreamReader : public ::testing::Test {
 protected:
  StreamReader() { server_.set_stream_script(quiet_stream()); }

  void start(bool with_refresh = true) {
    auto agent = make_dxtrade_agent(2s);
    jar_ = std::make_shared<CookieJar>(testing::fake_login(server_, *agent));
    std::string base = server_.base_url();
    auto socket = net::WebSocket::connect("ws" + base.substr(4) + "/client/connector",
                                          {{"Cookie", jar_->header()}}, net::WsOptions{});
    ASSERT_TRUE(socket.ok()) << socket.error().to_string();
    (*socket)->set_read_timeout(timing_.stream_read_timeout);
    auto [tx, rx] = make_queue<StateUpdate>();
    rx_.emplace(std::move(rx));
    std::optional<SessionRefresh> refresh;
    if (with_refresh) refresh = SessionRefresh{base, "tok", kSessionTrackingId, jar_, account_};
    ::testing::internal::CaptureStderr();
    capturing_ = true;
    thread_ = std::thread([this, s = std::move(*socket), tx = std::move(tx), refresh]() mutable {
      run_stream_reader(std::move(s), std::move(tx), std::move(refresh), timing_);
    });
  }

  // Joins the thread and returns what it wrote on standard error.
  std::string finish() {
    if (thread_.joinable()) thread_.join();
    if (!capturing_) return std::string();
    capturing_ = false;
    return unstamped(::testing::internal::GetCapturedStderr());
  }

  void TearDown() override {
    rx_.reset();
    finish();
  }

  // Takes updates until `done` holds for one of them (bounded).
  std::vector<StateUpdate> take_until(const std::function<bool(const StateUpdate&)>& done,
                                      std::chrono::milliseconds limit = 2s) {
    std::vector<StateUpdate> out;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      StateUpdate u{StateUpdate::Heartbeat{}};
      RecvStatus s = rx_->try_recv(u);
      if (s == RecvStatus::Closed) break;
      if (s == RecvStatus::Empty) {
        std::this_thread::sleep_for(1ms);
        continue;
      }
      bool stop = done(u);
      out.push_back(std::move(u));
      if (stop) break;
    }
    return out;
  }

  FakeDxTradeServer server_;
  DxTradeTiming timing_ = testing::fast_dxtrade_timing();
  SharedCookieJar jar_ = std::make_shared<CookieJar>();
  SharedAccountCell account_ = std::make_shared<AccountCell>(std::string("A1"));
  std::optional<Receiver<StateUpdate>> rx_;
  std::thread thread_;
  bool capturing_ = false;
};

template <class T>
bool is(const StateUpdate& u) {
  return std::holds_alternative<T>(u.kind);
}

TEST_F(StreamReader, FrameBecomesUpdatesInOrderAndIdleReadsBecomeHeartbeats) {
  timing_.refresh_first_due = 1h;
  const auto started = std::chrono::steady_clock::now();
  start();
  const std::string orders =
      testservers::dxtrade::envelope("ORDERS", R"("A1")", R"([{"orderId":"9","instrument":"AAPL","quantity":1}])");
  // A tracking id in a frame changes nothing.
  server_.push("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee|" +
               testservers::dxtrade::frame_of({orders, testservers::dxtrade::quote_envelope({"AAPL", "MSFT", "TSLA"}, 1)}));
  auto got = take_until([](const StateUpdate& u) {
    return is<StateUpdate::PriceUpdate>(u) && std::get<StateUpdate::PriceUpdate>(u.kind).quote.symbol == "TSLA";
  });
  std::vector<std::string> kinds;
  for (const auto& u : got) {
    if (is<StateUpdate::Orders>(u)) kinds.push_back("orders");
    if (is<StateUpdate::PriceUpdate>(u)) kinds.push_back(std::get<StateUpdate::PriceUpdate>(u.kind).quote.symbol);
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"orders", "AAPL", "MSFT", "TSLA"}));

  std::size_t idle = 0;
  take_until([&](const StateUpdate& u) { return is<StateUpdate::Heartbeat>(u) && ++idle == 3; }, 5s);
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // One per 30 ms read time-out: they keep coming while the stream is idle,
  // and each took a whole time-out, so there are never more than fit in the
  // time the thread has run.
  EXPECT_EQ(idle, 3u);
  std::size_t heartbeats = idle;
  for (const auto& u : got) heartbeats += is<StateUpdate::Heartbeat>(u);
  EXPECT_LE(heartbeats * timing_.stream_read_timeout, elapsed);
}

TEST_F(StreamReader, KeepAliveAndSessionRefreshOnTheirTimers) {
  // Refreshes due at 50 ms and 1.55 s, keep-alives at 1 s and 2 s: each
  // half a second or more from the next, so their order holds on a loaded
  // machine too.
  timing_.refresh_first_due = 50ms;
  timing_.refresh_interval = 1500ms;
  timing_.keepalive_interval = 1s;
  start();
  auto keepalives = [&] { return server_.ws_received().size(); };
  auto refreshes_sent = [&] { return server_.requests_to("/api/accounts/switch").size(); };
  ASSERT_TRUE(server_.wait_until([&] { return refreshes_sent() >= 1; }, 5s));
  EXPECT_EQ(keepalives(), 0u);
  // The reader thread sends the keep-alive once the first refresh is over.
  ASSERT_TRUE(server_.wait_until([&] { return keepalives() >= 1; }, 5s));
  EXPECT_EQ(refreshes_sent(), 1u);
  // The trader switches account (the next refresh follows), and a frame
  // brings another tracking id (refreshes keep the session's).
  account_->set("A&B 1");
  server_.push("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee|");
  ASSERT_TRUE(server_.wait_until([&] { return refreshes_sent() >= 2; }, 5s));
  EXPECT_EQ(keepalives(), 1u);
  rx_.reset();
  finish();

  // Keep-alive: "X" once a period.
  auto received = server_.ws_received();
  EXPECT_EQ(received[0].kind, "text");
  EXPECT_EQ(received[0].data, "X");

  auto refreshes = server_.requests_to("/api/accounts/switch");
  EXPECT_EQ(refreshes[0].target, "/api/accounts/switch?accountId=A1");
  EXPECT_EQ(refreshes[0].header("X-Atmosphere-tracking-id"), kSessionTrackingId);
  const RecordedRequest& r = refreshes[1];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/accounts/switch?accountId=A%26B%201");
  EXPECT_EQ(r.body, "");
  const std::string base = server_.base_url();
  std::vector<RecordedHeader> expected = {{"Host", "127.0.0.1:" + std::to_string(server_.port())},
                                          {"User-Agent", std::string(kBrowserUserAgent)},
                                          {"Accept-Encoding", "gzip"},
                                          {"Content-Type", "application/json; charset=UTF-8"},
                                          {"Accept", "*/*"},
                                          {"X-Requested-With", "XMLHttpRequest"},
                                          {"X-CSRF-Token", "tok"},
                                          {"X-Atmosphere-tracking-id", kSessionTrackingId},
                                          {"Cookie", r.header("Cookie")},
                                          {"Origin", base},
                                          {"Referer", base + "/"},
                                          {"Sec-Fetch-Dest", "empty"},
                                          {"Sec-Fetch-Mode", "cors"},
                                          {"Sec-Fetch-Site", "same-origin"},
                                          {"Content-Length", "0"}};
  EXPECT_EQ(r.headers, expected);
}

TEST_F(StreamReader, RefreshOutcomesAndTheirLines) {
  struct Case {
    const char* what;
    FakeReply reply;
    std::string line;  // empty: no line at all
    std::map<std::string, std::string> stored;
  };
  auto with_cookies = [](int status) {
    FakeReply r = FakeReply::json(status, "{}");
    r.headers = {{"Set-Cookie", "JSESSIONID=fresh; Path=/"}, {"Set-Cookie", "extra=2"}};
    return r;
  };
  const Case cases[] = {
      {"409", FakeReply::json(409, "{}"), "", {}},
      {"500 without cookies", FakeReply::json(500, "{}"),
       "[T] [ws] HTTP session refresh FAILED: HTTP 500 (cookies updated: false)\n", {}},
      {"200 with two cookies", with_cookies(200), "[T] [ws] HTTP session refresh: 2 Set-Cookie headers merged\n",
       {{"JSESSIONID", "fresh"}, {"extra", "2"}}},
      {"403 with two cookies", with_cookies(403),
       "[T] [ws] HTTP session refresh FAILED: HTTP 403 (cookies updated: true)\n",
       {{"JSESSIONID", "fresh"}, {"extra", "2"}}},
  };
  for (const Case& c : cases) {
    auto jar = std::make_shared<CookieJar>(CookieMap{{"JSESSIONID", "old"}});
    FakeDxTradeServer server;
    server.on("POST", "/api/accounts/switch", [&](const RecordedRequest&) { return c.reply; });
    SessionRefresh refresh{server.base_url(), "tok", kSessionTrackingId, jar, account_};
    ::testing::internal::CaptureStderr();
    refresh_session(refresh, 1s);
    EXPECT_EQ(unstamped(::testing::internal::GetCapturedStderr()), c.line) << c.what;
    CookieMap expected = {{"JSESSIONID", "old"}};
    for (const auto& [k, v] : c.stored) expected[k] = v;
    EXPECT_EQ(jar->cookies(), expected) << c.what;
    EXPECT_EQ(server.requests_to("/api/accounts/switch").at(0).header("Cookie"), "JSESSIONID=old") << c.what;
  }

  std::string gone;
  {
    FakeDxTradeServer closed;
    gone = closed.base_url();
  }
  auto jar = std::make_shared<CookieJar>();
  ::testing::internal::CaptureStderr();
  refresh_session(SessionRefresh{gone, "tok", kSessionTrackingId, jar, account_}, 1s);
  std::string err = unstamped(::testing::internal::GetCapturedStderr());
  EXPECT_TRUE(std::regex_match(err, std::regex(R"(\[T\] \[ws\] HTTP session refresh FAILED: .*127\.0\.0\.1.* \(connection/timeout error\)\n)")))
      << err;

  // A server that never answers: the refresh's own deadline ends it.
  FakeDxTradeServer stalling;
  stalling.on("POST", "/api/accounts/switch", [](const RecordedRequest&) {
    FakeReply r;
    r.stall = true;
    return r;
  });
  const auto start = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  refresh_session(SessionRefresh{stalling.base_url(), "tok", kSessionTrackingId, jar, account_}, 100ms);
  err = unstamped(::testing::internal::GetCapturedStderr());
  // The server never answers: only the refresh's deadline ends the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(std::regex_match(err, std::regex(R"(\[T\] \[ws\] HTTP session refresh FAILED: .*timed out.* \(connection/timeout error\)\n)")))
      << err;
}

TEST_F(StreamReader, WithoutRefreshDataNoRequestIsSent) {
  timing_.refresh_first_due = 0ms;
  timing_.refresh_interval = 20ms;
  start(false);
  ASSERT_TRUE(server_.wait_until([&] { return !server_.ws_received().empty(); }, 2s));  // the keep-alive
  EXPECT_TRUE(server_.requests_to("/api/accounts/switch").empty());
}

TEST_F(StreamReader, PingGetsOnePongWithItsPayload) {
  timing_.keepalive_interval = 1h;
  timing_.refresh_first_due = 1h;
  start();
  server_.push_ping("ping-42");
  ASSERT_TRUE(server_.wait_until([&] { return !server_.ws_received().empty(); }));
  take_until([](const StateUpdate&) { return false; }, 100ms);
  auto received = server_.ws_received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].kind, "pong");
  EXPECT_EQ(received[0].data, "ping-42");
}

TEST_F(StreamReader, EndsWhenTheServerClosesWithALine) {
  start();
  server_.close_streams();
  take_until([](const StateUpdate&) { return false; });
  EXPECT_EQ(finish(), "[ws] Server sent Close frame \xE2\x80\x94 stream ending\n");
  StateUpdate u{StateUpdate::Heartbeat{}};
  EXPECT_EQ(rx_->try_recv(u), RecvStatus::Closed);
}

// After the server's Close the thread writes its one line and ends at
// once, also when the server keeps the TCP connection open: no heartbeat,
// keep-alive or stream error follows.
class StreamReaderAtClose : public StreamReader, public ::testing::WithParamInterface<bool> {};

TEST_P(StreamReaderAtClose, WritesTheCloseLineAloneAndEndsAtOnce) {
  const bool keep_tcp = GetParam();
  timing_.refresh_first_due = 1h;
  timing_.keepalive_interval = 60ms;
  start();
  take_until([](const StateUpdate& u) { return is<StateUpdate::Heartbeat>(u); });
  const auto closed = std::chrono::steady_clock::now();
  if (keep_tcp) {
    server_.close_streams_keeping_tcp();
  } else {
    server_.close_streams();
  }
  // The updates end with the thread: the queue closes once it is gone.
  take_until([](const StateUpdate&) { return false; }, 5s);
  StateUpdate u{StateUpdate::Heartbeat{}};
  EXPECT_EQ(rx_->try_recv(u), RecvStatus::Closed);
  // The thread ends with the Close; the bound only leaves room for a
  // loaded machine under the sanitizers.
  EXPECT_LT(std::chrono::steady_clock::now() - closed, 1s);
  EXPECT_EQ(finish(), "[ws] Server sent Close frame \xE2\x80\x94 stream ending\n");
  // The Close was answered and the TCP connection ended.
  ASSERT_TRUE(server_.wait_until([&] { return server_.open_streams() == 0; }));
  std::vector<std::string> kinds;
  for (const auto& r : server_.ws_received()) kinds.push_back(r.kind);
  ASSERT_FALSE(kinds.empty());
  EXPECT_EQ(kinds.back(), "close");
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "close"), 1);
}

INSTANTIATE_TEST_SUITE_P(ServerEndsTcpOrNot, StreamReaderAtClose, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "KeepsTcpOpen" : "EndsTcp"; });

TEST_F(StreamReader, EndsWhenTheConnectionDropsWithALine) {
  timing_.refresh_first_due = 1h;
  start();
  server_.drop_streams();
  take_until([](const StateUpdate&) { return false; });
  std::string err = finish();
  EXPECT_EQ(err.rfind("[ws] Stream error (closing): ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST_F(StreamReader, EndsSilentlyWithinOneReadTimeoutOnceNobodyReceives) {
  timing_.refresh_first_due = 1h;
  timing_.keepalive_interval = 1h;
  start();
  take_until([](const StateUpdate& u) { return is<StateUpdate::Heartbeat>(u); });
  const auto dropped = std::chrono::steady_clock::now();
  rx_.reset();
  std::string err = finish();
  // One read timeout is 30 ms here; the bound leaves room for a loaded
  // machine under the sanitizers and is still far below any other wait.
  EXPECT_LT(std::chrono::steady_clock::now() - dropped, 1s);
  EXPECT_EQ(err, "");
  // It said goodbye with a Close frame.
  ASSERT_TRUE(server_.wait_until([&] { return !server_.ws_received().empty(); }));
  EXPECT_EQ(server_.ws_received().at(0).kind, "close");
}

}  // namespace
}  // namespace qorvane::dxtrade
