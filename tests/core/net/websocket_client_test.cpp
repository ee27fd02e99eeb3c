// The WebSocket client against the fake dxTrade server over loopback: the
// handshake as written, reads under a time-out that lose nothing, pings,
// Close and dropped connections, redirects kept to the origin, TLS.
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "net/websocket_client.hpp"
#include "support/test_ca.hpp"
#include "support/fake_dxtrade.hpp"

namespace qorvane::net {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// A server whose streams send nothing unless told, and accept anyone.
FakeDxTradeOptions quiet(bool tls = false) {
  // With tls set, the server's base URL is https, and ws_url turns it into wss.
  FakeDxTradeOptions o;
  o.tls = tls;
  o.stream_needs_login = false;
  o.stream = quiet_stream();
  return o;
}

WsOptions fast() {
  WsOptions o;
  // Only a failing test waits this long; a TLS handshake with the fake
  // server under the sanitizers on a loaded machine can take seconds.
  o.io_timeout = 10s;
  o.close_timeout = 500ms;
  return o;
}

std::string ws_url(const FakeDxTradeServer& s, const std::string& path = "/client/connector?x=1") {
  std::string base = s.base_url();
  base.replace(0, base.find("://"), base.rfind("https", 0) == 0 ? "wss" : "ws");
  return base + path;
}

// A failed connect is recorded as a test failure and returns null, so a caller only needs
// ASSERT_TRUE on the result.
std::unique_ptr<WebSocket> open(const FakeDxTradeServer& s, const HeaderList& headers = {}) {
  auto ws = WebSocket::connect(ws_url(s), headers, fast());
  EXPECT_TRUE(ws.ok()) << (ws.ok() ? "" : ws.error().to_string());
  return ws.ok() ? std::move(*ws) : nullptr;
}

// The caller's Host replaces the default one, and the caller's headers come first in the order
// given. Exactly four handshake headers follow, the last being a key whose base64 form of 16 bytes
// is 22 characters and ==.
TEST(WebSocketClient, HandshakeCarriesTheCallersHeadersThenTheProtocolsFour) {
  FakeDxTradeServer server(quiet());
  auto ws = open(server, {{"Host", "dx.example:8443"}, {"Cookie", ""}, {"Origin", "https://dx.example:8443"}});
  ASSERT_TRUE(ws);
  auto recorded = server.requests_to("/client/connector");
  ASSERT_EQ(recorded.size(), 1u);
  const RecordedRequest& r = recorded[0];
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/client/connector?x=1");
  ASSERT_EQ(r.headers.size(), 7u);
  EXPECT_EQ(r.headers[0], (RecordedHeader{"Host", "dx.example:8443"}));
  EXPECT_EQ(r.headers[1], (RecordedHeader{"Cookie", ""}));
  EXPECT_EQ(r.headers[2], (RecordedHeader{"Origin", "https://dx.example:8443"}));
  EXPECT_EQ(r.headers[3], (RecordedHeader{"Connection", "Upgrade"}));
  EXPECT_EQ(r.headers[4], (RecordedHeader{"Upgrade", "websocket"}));
  EXPECT_EQ(r.headers[5], (RecordedHeader{"Sec-WebSocket-Version", "13"}));
  EXPECT_EQ(r.headers[6].name, "Sec-WebSocket-Key");
  EXPECT_TRUE(std::regex_match(r.headers[6].value, std::regex("[A-Za-z0-9+/]{22}==")))
      << r.headers[6].value;
  // A fresh key on every handshake.
  auto again = open(server, {{"Cookie", "a=1"}});
  ASSERT_TRUE(again);
  auto second = server.requests_to("/client/connector").at(1);
  // When the caller gives no Host, the client writes the loopback address and port first, and the
  // key differs from the first handshake's.
  EXPECT_EQ(second.headers[0], (RecordedHeader{"Host", "127.0.0.1:" + std::to_string(server.port())}));
  EXPECT_NE(second.headers.back().value, r.headers[6].value);
}

// Three time-outs in a row must leave the connection usable. A message of 3 << 20 bytes must then
// arrive whole, in order between the two small ones.
TEST(WebSocketClient, TimedOutReadsLoseNothingAndMessagesComeWhole) {
  FakeDxTradeServer server(quiet());
  auto ws = open(server);
  ASSERT_TRUE(ws);
  ws->set_read_timeout(20ms);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ws->read().kind, WsMessage::Kind::TimedOut);
  const std::string big(3 << 20, 'q');
  server.push("first|frame");
  server.push(big);
  server.push("third");
  std::vector<std::string> got;
  // At most 200 reads of 20 ms each allow about four seconds. Time-outs are skipped and only Text
  // messages are collected.
  for (int i = 0; i < 200 && got.size() < 3; ++i) {
    WsMessage m = ws->read();
    ASSERT_NE(m.kind, WsMessage::Kind::Failed) << m.error;
    if (m.kind == WsMessage::Kind::Text) got.emplace_back(m.data);
  }
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "first|frame");
  EXPECT_EQ(got[1], big);
  EXPECT_EQ(got[2], "third");
  // A zero time-out still takes what has arrived.
  server.push("now");
  // With a zero time-out a read does not wait, so the loop polls with 1 ms sleeps for at most
  // about two seconds.
  ws->set_read_timeout(0ms);
  std::string seen;
  for (int i = 0; i < 2000 && seen.empty(); ++i) {
    WsMessage m = ws->read();
    if (m.kind == WsMessage::Kind::Text) seen = std::string(m.data);
    if (seen.empty()) std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(seen, "now");
}

// The ping is handed to the reader and answered with a pong carrying the same payload. The 50 ms
// pause gives a second pong time to show up before the count of one is checked.
TEST(WebSocketClient, PingIsAnsweredOnceWithItsPayloadAndReported) {
  FakeDxTradeServer server(quiet());
  auto ws = open(server);
  ASSERT_TRUE(ws);
  ws->set_read_timeout(2s);
  server.push_ping("beat-1");
  WsMessage m = ws->read();
  ASSERT_EQ(m.kind, WsMessage::Kind::Ping);
  EXPECT_EQ(m.data, "beat-1");
  ASSERT_TRUE(server.wait_until([&] { return !server.ws_received().empty(); }));
  std::this_thread::sleep_for(50ms);
  auto records = server.ws_received();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, "pong");
  EXPECT_EQ(records[0].data, "beat-1");
}

// close() sends a Close frame with an empty payload, and any send after it fails.
TEST(WebSocketClient, SendsTextAndACloseWithoutStatus) {
  FakeDxTradeServer server(quiet());
  auto ws = open(server);
  ASSERT_TRUE(ws);
  ASSERT_TRUE(ws->send_text("X").ok());
  ws->close();
  ASSERT_TRUE(server.wait_until([&] { return server.ws_received().size() >= 2; }));
  auto records = server.ws_received();
  EXPECT_EQ(records[0].kind, "text");
  EXPECT_EQ(records[0].data, "X");
  EXPECT_EQ(records[1].kind, "close");
  EXPECT_EQ(records[1].data, "");
  EXPECT_FALSE(ws->send_text("after").ok());
}

// close_streams ends both open streams, and each client reads Close, again on every later read.
// drop_streams cuts the connection without a Close frame, so the read fails with a message.
TEST(WebSocketClient, CloseFromTheServerAndADroppedConnectionEndTheStream) {
  FakeDxTradeServer server(quiet());
  auto closed = open(server);
  auto dropped = open(server);
  ASSERT_TRUE(closed && dropped);
  closed->set_read_timeout(2s);
  dropped->set_read_timeout(2s);
  server.close_streams();
  EXPECT_EQ(closed->read().kind, WsMessage::Kind::Close);
  EXPECT_EQ(closed->read().kind, WsMessage::Kind::Close);  // and stays ended
  EXPECT_EQ(dropped->read().kind, WsMessage::Kind::Close);

  auto third = open(server);
  ASSERT_TRUE(third);
  third->set_read_timeout(2s);
  server.drop_streams();
  WsMessage m = third->read();
  EXPECT_EQ(m.kind, WsMessage::Kind::Failed);
  EXPECT_FALSE(m.error.empty());
}

// The server's Close is reported as soon as it arrives, answered, and the
// connection ends at close() whether or not the server ends TCP itself.
TEST(WebSocketClient, CloseFromTheServerIsReportedAndAnsweredWhetherOrNotItEndsTcp) {
  struct Case {
    const char* what;
    // A pointer to member lets each case choose how the server ends its stream.
    void (FakeDxTradeServer::*close)();
  };
  const Case cases[] = {{"server ends TCP", &FakeDxTradeServer::close_streams},
                        {"server keeps TCP open", &FakeDxTradeServer::close_streams_keeping_tcp}};
  for (const Case& c : cases) {
    FakeDxTradeServer server(quiet());
    auto ws = open(server);
    ASSERT_TRUE(ws) << c.what;
    // Longer than any wait a passing run makes: a Close held back behind
    // the TCP connection's end shows as a time-out.
    ws->set_read_timeout(5s);
    (server.*c.close)();
    // The Close is reported at once in both cases, and again on the next read.
    EXPECT_EQ(ws->read().kind, WsMessage::Kind::Close) << c.what;
    EXPECT_EQ(ws->read().kind, WsMessage::Kind::Close) << c.what;
    // Nothing more goes out, and a send says why instead of waiting.
    auto sent = ws->send_text("X");
    ASSERT_FALSE(sent.ok()) << c.what;
    // After the server's Close, a send fails at once with this message instead of waiting.
    EXPECT_EQ(sent.error().message(), "the server closed the connection") << c.what;
    ws->close();
    // open_streams reaching zero shows that close() ended the connection even when the server kept
    // TCP open. Only one frame reached the server: the client's answering Close.
    ASSERT_TRUE(server.wait_until([&] { return server.open_streams() == 0; })) << c.what;
    auto records = server.ws_received();
    ASSERT_EQ(records.size(), 1u) << c.what;
    EXPECT_EQ(records[0].kind, "close") << c.what;
  }
}

// In the first connect, a 302 leads to connector-2?x=1, which upgrades. After hops is set to 1,
// connector-2 sees x=2, x=3 and x=4 and keeps redirecting by 307, and the fourth redirect fails as
// too many. That second run sends four requests on top of the first run's two.
TEST(WebSocketClient, RedirectsStayWithinTheOriginAndStopAfterThree) {
  FakeDxTradeServer server(quiet());
  FakeDxTradeServer elsewhere(quiet());
  int hops = 0;
  server.on("GET", "/client/connector", [&](const RecordedRequest&) {
    return FakeReply::redirect(302, "/client/connector-2?x=" + std::to_string(++hops));
  });
  server.on("GET", "/client/connector-2", [&](const RecordedRequest& r) -> std::optional<FakeReply> {
    if (r.query("x") == "1") return std::nullopt;  // upgraded
    return FakeReply::redirect(307, "/client/connector-2?x=" + std::to_string(++hops));
  });
  auto followed = WebSocket::connect(ws_url(server), {{"Cookie", "s=1"}}, fast());
  ASSERT_TRUE(followed.ok()) << followed.error().to_string();
  auto landed = server.requests_to("/client/connector-2");
  ASSERT_EQ(landed.size(), 1u);
  // The caller's Cookie follows a redirect that stays within the origin.
  EXPECT_EQ(landed[0].header("Cookie"), "s=1");

  hops = 1;  // from now on /client/connector-2 redirects on and on
  auto looping = WebSocket::connect(ws_url(server), {}, fast());
  ASSERT_FALSE(looping.ok());
  EXPECT_EQ(looping.error().kind(), Error::Kind::WebSocket);
  EXPECT_NE(looping.error().message().find("too many redirects"), std::string::npos) << looping.error().message();
  EXPECT_EQ(server.requests_to("/client/connector").size() + server.requests_to("/client/connector-2").size(), 2u + 4u);

  FakeDxTradeServer away(quiet());
  const std::string target = ws_url(elsewhere);
  // The redirect from away points to elsewhere's port, another origin, so it is refused and
  // elsewhere receives no request and no cookie.
  away.on("GET", "/client/connector", [&](const RecordedRequest&) { return FakeReply::redirect(302, target); });
  auto refused = WebSocket::connect(ws_url(away), {{"Cookie", "secret=1"}}, fast());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "refused redirect to " + target + ": it leaves ws://127.0.0.1:" + std::to_string(away.port()));
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Trust comes from SSL_CERT_FILE: with it unset, the handshake fails on the certificate.
TEST(WebSocketClient, TlsVerifiesTheServerAndRefusesARedirectToPlainText) {
  FakeDxTradeServer server(quiet(true));
  {
    testing::ScopedEnv env;
    env.unset("SSL_CERT_FILE");
    auto untrusted = WebSocket::connect(ws_url(server), {}, fast());
    ASSERT_FALSE(untrusted.ok());
    EXPECT_NE(untrusted.error().message().find("certificate"), std::string::npos) << untrusted.error().message();
  }
  testing::TrustTestCa trust;
  auto ws = open(server);
  ASSERT_TRUE(ws);
  ws->set_read_timeout(2s);
  server.push("over tls");
  WsMessage m = ws->read();
  ASSERT_EQ(m.kind, WsMessage::Kind::Text) << m.error;
  EXPECT_EQ(m.data, "over tls");
  // The IP address of the certificate is checked as well.
  std::string by_ip = ws_url(server);
  // The 9 characters of localhost are replaced by the IP address, which the certificate also
  // covers, so this connect succeeds.
  by_ip.replace(by_ip.find("localhost"), 9, "127.0.0.1");
  EXPECT_TRUE(WebSocket::connect(by_ip, {}, fast()).ok());
  // The host name goes out as SNI; an IP address does not.
  EXPECT_EQ(server.tls_server_names(), (std::vector<std::string>{"localhost", ""}));

  // A certificate of the trusted authority, but for another host.
  FakeDxTradeOptions other_host = quiet(true);
  other_host.tls_other_host = true;
  FakeDxTradeServer impostor(other_host);
  auto mismatch = WebSocket::connect(ws_url(impostor), {{"Cookie", "secret=1"}}, fast());
  ASSERT_FALSE(mismatch.ok());
  EXPECT_NE(mismatch.error().message().find("hostname mismatch"), std::string::npos) << mismatch.error().message();
  EXPECT_TRUE(impostor.requests().empty());

  const std::string plain = "ws://localhost:" + std::to_string(server.port()) + "/client/connector";
  // /client/connector is routed again, so the next handshake gets a 301 to ws on the same host and
  // port. That is another origin and must be refused.
  server.on("GET", "/client/connector", [&](const RecordedRequest&) { return FakeReply::redirect(301, plain); });
  auto downgrade = WebSocket::connect(ws_url(server), {{"Cookie", "secret=1"}}, fast());
  ASSERT_FALSE(downgrade.ok());
  EXPECT_NE(downgrade.error().message().find("refused redirect to " + plain), std::string::npos)
      << downgrade.error().message();
}

// With stream_needs_login set and no login made, the server declines the upgrade with 403, and the
// error gives its status line.
TEST(WebSocketClient, DeclinedUpgradeAndUnreachableServer) {
  FakeDxTradeOptions o = quiet();
  o.stream_needs_login = true;
  FakeDxTradeServer server(o);
  auto declined = WebSocket::connect(ws_url(server), {}, fast());
  ASSERT_FALSE(declined.ok());
  EXPECT_EQ(declined.error().message(), "WebSocket upgrade declined by the server: HTTP 403 Forbidden");

  std::string gone;
  {
    // The server is destroyed when the block ends, so connecting to the URL it left behind is
    // refused.
    FakeDxTradeServer closed(quiet());
    gone = ws_url(closed);
  }
  auto refused = WebSocket::connect(gone, {}, fast());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().message().find("cannot connect to 127.0.0.1"), std::string::npos)
      << refused.error().message();
}

}  // namespace
}  // namespace qorvane::net
