// The dxTrade connect against the fake server: every request of the login,
// the stream and the account phase byte for byte from the server's record,
// the cookies of page and login reaching the handshake and later requests,
// the session handed over, and each failure's text.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxtrade/common_headers.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "dxtrade/sls_log.hpp"
#include "support/dxtrade_session.hpp"
#include "testservers/dxtrade/test_certificates.hpp"

namespace qorvane::dxtrade {
namespace {

using namespace std::chrono_literals;
using namespace testing;

// Builds the text "name=value" from the server's map of issued cookies. at() throws when the
// server never issued that name, so a missing cookie fails the test instead of matching an empty
// value.
std::string cookie_of(const std::map<std::string, std::string>& issued, const char* name) {
  return std::string(name) + "=" + issued.at(name);
}

// Wraps both sides in "; " and ";" so only a whole cookie matches. For the header "lb=node-1;
// dxauth=x" the pair "lb=node-1" is found in "; lb=node-1; dxauth=x;", but "lb=node" is not found,
// since "; lb=node;" does not occur.
bool has_cookie(const std::string& header, const std::string& pair) {
  return ("; " + header + ";").find("; " + pair + ";") != std::string::npos;
}

class DxTradeConnect : public testing::DxTradeSessionTest {};

TEST_F(DxTradeConnect, LogsInLikeTheBrowserAndHandsTheSessionOver) {
  // The configured URL ends in extra slashes. The checks below expect the broker's base_url and
  // the Origin header to equal the plain server URL, so connect must drop them.
  config_.broker.base_url = server_.base_url() + "//";
  const std::string base = server_.base_url();
  auto result = connect();
  ASSERT_TRUE(result.ok()) << result.error().to_string();

  auto requests = server_.requests();
  // The checks below read the first four requests in a fixed order: page, login, handshake, then
  // switch.
  ASSERT_GE(requests.size(), 4u);
  // 1: the login page, no cookies yet.
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/");
  EXPECT_EQ(requests[0].header("User-Agent"), kBrowserUserAgent);
  // Compares the whole list of headers the client set with the server's recorded list, so both the
  // order and the value of each header count.
  EXPECT_EQ(own_headers(requests[0]), recorded(login_page_headers()));
  // 2: the login, with the page's cookies and the credentials in the body.
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/api/auth/login");
  // The keys come out sorted, so password goes before username.
  EXPECT_EQ(requests[1].body, R"({"password":"s3cret","username":"trader"})");
  const std::string page_cookie = requests[1].header("Cookie");
  EXPECT_TRUE(has_cookie(page_cookie, "lb=node-1")) << page_cookie;
  // The expected list is built from the Cookie header actually sent. This check covers every other
  // header, while has_cookie above covers what the cookie holds.
  EXPECT_EQ(own_headers(requests[1]), recorded(login_headers(base, page_cookie)));
  // 3: the handshake, with the page's and the login's cookies.
  auto issued = server_.issued_cookies();
  EXPECT_EQ(requests[2].path, "/client/connector");
  const std::string stream_cookie = requests[2].header("Cookie");
  EXPECT_TRUE(has_cookie(stream_cookie, "lb=node-1")) << stream_cookie;
  // The handshake must carry both the page's lb cookie and the dxauth cookie that the login
  // issued.
  EXPECT_TRUE(has_cookie(stream_cookie, cookie_of(issued, "dxauth"))) << stream_cookie;
  EXPECT_EQ(requests[2].header("Origin"), base);
  // 4: the switch to the current account (A1, so 409), CSRF token of the page.
  EXPECT_EQ(requests[3].method, "POST");
  // The account goes in the query and the body is empty. The fake server answers 409, and connect
  // still succeeds.
  EXPECT_EQ(requests[3].target, "/api/accounts/switch?accountId=A1");
  EXPECT_EQ(requests[3].body, "");
  // The expected headers reuse the handshake's Cookie header and the CSRF token the server put in
  // the page.
  EXPECT_EQ(own_headers(requests[3]), recorded(account_switch_headers(base, server_.csrf_token(), stream_cookie)));
  EXPECT_EQ(server_.streams_opened(), 1u);
  // The user settings held no STOCK route for A1: written over the stream.
  ASSERT_TRUE(server_.wait_until([&] { return !server_.ws_received().empty(); }));
  EXPECT_EQ(server_.ws_received().at(0).data,
            R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_A1 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})");

  BrokerConnection& c = *result;
  ASSERT_TRUE(c.state.current_account);
  EXPECT_EQ(c.state.current_account->id, "A1");
  EXPECT_EQ(c.state.positions.size(), 2u);
  // Gives null if the connection holds another broker type, and the ASSERT stops before the
  // pointer is used.
  auto* broker = dynamic_cast<DxTradeBroker*>(c.broker.get());
  ASSERT_NE(broker, nullptr);
  EXPECT_EQ(broker->base_url, base);
  EXPECT_EQ(broker->csrf_token, server_.csrf_token());
  EXPECT_EQ(broker->tracking_id, server_.tracking_ids().at(0));
  EXPECT_EQ(broker->route, "SMART");
  EXPECT_EQ(broker->account_id->get(), "A1");
  EXPECT_FALSE(broker->allow_live);
  EXPECT_EQ(broker->name(), "dxtrade");
  // The switch's answer renewed the session id: the jar holds the newest.
  EXPECT_EQ(broker->cookies->cookies().at("JSESSIONID"), server_.issued_cookies().at("JSESSIONID"));
  EXPECT_TRUE(broker->fetch_positions()->empty());
  EXPECT_TRUE(broker->fetch_orders()->empty());
  EXPECT_FALSE(broker->fetches_see_account());
  // An order goes out on the account the session ended on.
  ::testing::internal::CaptureStderr();
  auto placed = broker->place_order("AAPL", "BUY", "LIMIT", 1, 1.0, std::nullopt, "DAY", std::nullopt, std::nullopt);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(placed.ok()) << placed.error().to_string();
  // rfind with position 0 is a starts-with test: the last order body must begin with accountId A1.
  EXPECT_EQ(server_.requests_to("/api/orders/single").back().body.rfind(R"({"accountId":"A1",)", 0), 0u);

  // The broker's REST calls carry the session's newest cookies and the tracking id.
  net::HeaderList common = common_headers(*broker);
  // In the common header list, index 6 holds the tracking id and the last entry holds the cookie
  // header.
  EXPECT_EQ(common[6].value, server_.tracking_ids().at(0));
  EXPECT_TRUE(has_cookie(common.back().value, cookie_of(server_.issued_cookies(), "JSESSIONID")));

  // The diagnostic lines must come in exactly this order. The last line's names come from the
  // broker's own jar, so the text does not depend on which cookies the server issued.
  EXPECT_EQ(unstamped(err_),
            "[connect] Account switch: target=A1, current=Some(\"A1\"), needs_new_ws=false\n"
            "[connect] Pre-drain short locate: 0 destinations, 0 requests\n"
            "[auth] switch_account got 409 for account A1: {\"message\":\"Account is already current\"}\n"
            "[connect] Post-drain short locate: 0 destinations, 0 requests\n"
            "[connect] Final short locate: 0 destinations, 0 requests\n"
            "[T] [connect] SLS diagnostic log initialized\n"
            "[T] [connect] Final cookie keys: " +
                debug_list(cookie_names(broker->cookies->header())) + "\n");
  // The log's path is set once per process: by this connect when it is the process's first.
  const auto log = dir_ / "appdata" / "qorvane" / "sls_debug.log";
  // Under a path set by an earlier test in the process, the file would belong to that test, so the
  // read is skipped.
  if (sls_log_path() == log) {
    EXPECT_NE(testing::read_file(log).find("Final cookie keys"), std::string::npos);
  }
}

TEST_F(DxTradeConnect, StreamStarterHandsTheSocketToTheReaderThread) {
  // The reader's reads wait long: a starter that waited for one of them
  // would not be back before its time-out.
  timing_.stream_read_timeout = 20s;
  // Pushes the first session refresh beyond the test's run.
  timing_.refresh_first_due = 1h;
  auto result = connect();
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  const auto start = std::chrono::steady_clock::now();
  auto started = result->start_stream();
  ASSERT_TRUE(started.ok());
  // Takes less time than one reader read, which shows that start_stream handed the socket over
  // instead of waiting on a read.
  EXPECT_LT(std::chrono::steady_clock::now() - start, timing_.stream_read_timeout);  // returns at once
  server_.push(testservers::dxtrade::frame_of({testservers::dxtrade::quote_envelope({"AAPL"}, 1)}));
  std::optional<StateUpdate> update;
  // Up to 100 receives, skipping updates of other kinds until a price update comes.
  for (int i = 0; i < 100; ++i) {
    update = started->events.recv();
    if (update && std::holds_alternative<StateUpdate::PriceUpdate>(update->kind)) break;
  }
  ASSERT_TRUE(update);
  EXPECT_EQ(std::get<StateUpdate::PriceUpdate>(update->kind).quote.symbol, "AAPL");
  // The starter is one-shot.
  EXPECT_FALSE(result->start_stream().ok());
  // disconnect stops nothing; the thread ends once the receiver is gone.
  result->broker->disconnect();
  EXPECT_EQ(server_.open_streams(), 1u);
  { auto gone = std::move(started->events); }
  // Its next update finds nobody and ends it.
  server_.push(testservers::dxtrade::frame_of({testservers::dxtrade::quote_envelope({"AAPL"}, 2)}));
  // Waits up to 5 s for the reader to close its socket after the push it cannot deliver.
  EXPECT_TRUE(server_.wait_until([&] { return server_.open_streams() == 0; }, 5s));
}

TEST(ScrapeCsrfToken, FromTheLoginPage) {
  struct Case {
    const char* page;
    const char* token;
  };
  // The name match is case-sensitive. The token is the first content attribute after name="csrf",
  // even in a later tag. A content placed before the name is not taken, entities stay undecoded,
  // and an unterminated value gives "".
  const Case cases[] = {
      {R"(<meta name="csrf" content="tok-1">)", "tok-1"},
      {R"(<meta name="csrf" id="x"><meta name="other" content="later">)", "later"},
      {R"(<meta content="first" name="csrf"><meta content="second">)", "second"},
      {R"(<meta content="first" name="csrf">)", ""},
      {R"(<meta name="CSRF" content="no">)", ""},
      {R"(<meta name="csrf" content="a&amp;b">)", "a&amp;b"},
      {R"(<meta name="csrf" content="unterminated)", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(scrape_csrf_token(c.page), c.token) << c.page;
}

TEST_F(DxTradeConnect, PageWithoutTokenSendsAnEmptyCsrfToken) {
  server_.on("GET", "/", [](const RecordedRequest&) {
    FakeReply r;
    r.content_type = "text/html";
    r.body = "<html><head></head></html>";
    // The page still sets a session cookie, so only the token is missing.
    r.headers = {{"Set-Cookie", "JSESSIONID=pre-x; Path=/"}};
    return r;
  });
  auto result = connect();
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  auto switches = server_.requests_to("/api/accounts/switch");
  ASSERT_EQ(switches.size(), 1u);
  // In the switch request, header 7 is X-CSRF-Token, sent with an empty value rather than left
  // out.
  EXPECT_EQ(switches[0].headers[7], (RecordedHeader{"X-CSRF-Token", ""}));
}

TEST_F(DxTradeConnect, FailureTexts) {
  const std::string base = server_.base_url();
  struct Case {
    const char* what;
    std::string method, path;
    FakeReply reply;
    std::string text;  // the error's display text; a trailing "*" matches any rest
  };
  // A reply built by FakeReply::json but labelled text/html.
  auto html = [](int status, std::string body) {
    FakeReply r = FakeReply::json(status, std::move(body));
    r.content_type = "text/html";
    return r;
  };
  FakeReply dropped;
  // The server closes without answering, which gives "Empty reply from server".
  dropped.drop = true;
  FakeReply cut_short = FakeReply::json(200, R"({"loginInfoTO":{"successful":true}})");
  // The answer's body stops partway, so only the request deadline below ends the read.
  cut_short.stall_body = true;
  timing_.http_request = 300ms;  // the deadline that ends the half-sent answer
  // The login counts only if successful is the boolean true: both 1 and "true" fail. The failure
  // text repeats the whole reply, pretty-printed with keys sorted, so "a" comes before
  // "loginInfoTO".
  const Case cases[] = {
      {"page refused", "GET", "/", FakeReply::json(500, "down"), "HTTP error: HTTP 500 from " + base + ": down"},
      {"page not text", "GET", "/", html(200, "\xff\xfe"), "IO error: stream did not contain valid UTF-8"},
      {"login refused", "POST", "/api/auth/login", FakeReply::json(401, R"({"error":"bad"})"),
       "HTTP error: HTTP 401 from " + base + "/api/auth/login: {\"error\":\"bad\"}"},
      {"login without an answer", "POST", "/api/auth/login", dropped, "HTTP error: Empty reply from server"},
      {"login answer stops halfway", "POST", "/api/auth/login", cut_short,
       "IO error: Operation timed out after *"},
      {"login answered with a page", "POST", "/api/auth/login", html(200, "<html>"),
       "IO error: Failed to read JSON: *"},
      {"successful missing", "POST", "/api/auth/login", FakeReply::json(200, R"({"loginInfoTO":{}})"),
       "login failed: Login failed: {\n  \"loginInfoTO\": {}\n}"},
      {"successful a number", "POST", "/api/auth/login", FakeReply::json(200, R"({"loginInfoTO":{"successful":1}})"),
       "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": 1\n  }\n}"},
      {"successful as text", "POST", "/api/auth/login",
       FakeReply::json(200, R"({"loginInfoTO":{"successful":"true"},"a":[1,{}]})"),
       "login failed: Login failed: {\n  \"a\": [\n    1,\n    {}\n  ],\n  \"loginInfoTO\": {\n    \"successful\": "
       "\"true\"\n  }\n}"},
      {"stream refused", "GET", "/client/connector", FakeReply::json(503, "busy"),
       "WebSocket error: WebSocket upgrade declined by the server: HTTP 503 Service Unavailable"},
  };
  for (const Case& c : cases) {
    // A fresh server for each case keeps one case's override away from the next.
    FakeDxTradeServer server;
    server.on(c.method, c.path, [&](const RecordedRequest&) { return c.reply; });
    config_.broker.base_url = server.base_url();
    std::string text = c.text;
    const std::string expected_base = base;
    // The texts name the fixture's server; this case's server has its own port.
    for (std::size_t at; (at = text.find(expected_base)) != std::string::npos;) {
      text.replace(at, expected_base.size(), server.base_url());
    }
    auto result = connect();
    ASSERT_FALSE(result.ok()) << c.what;
    const std::string shown = result.error().to_string();
    // A trailing '*' turns the check into starts-with on the text before it.
    if (text.back() == '*') {
      EXPECT_EQ(shown.rfind(text.substr(0, text.size() - 1), 0), 0u) << c.what << ": " << shown;
    } else {
      EXPECT_EQ(shown, text) << c.what;
    }
  }
}

TEST_F(DxTradeConnect, WrongPasswordShowsTheServersAnswer) {
  // The stored password differs from the one the fake server accepts.
  store_->put("qorvane", "password", "wrong");
  auto result = connect();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), Error::Kind::Login);
  EXPECT_EQ(result.error().message(),
            "Login failed: {\n  \"loginInfoTO\": {\n    \"errorCode\": \"INVALID_CREDENTIALS\",\n    \"successful\": "
            "false\n  }\n}");
  // A refused login never opens the stream.
  EXPECT_TRUE(server_.requests_to("/client/connector").empty());
}

TEST_F(DxTradeConnect, CredentialsGoOutAsJsonTextOnlyInTheLoginBody) {
  // A quote, a backslash, a space, two non-ASCII UTF-8 bytes and a newline: each needs its own
  // JSON treatment.
  const std::string password = "p\"w\\d \xC3\xBC\n";
  FakeDxTradeOptions options;
  options.password = password;
  FakeDxTradeServer server(options);
  store_->put("qorvane", "password", password);
  config_.broker.base_url = server.base_url();
  auto result = connect();
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  auto requests = server.requests();
  // The quote and backslash are escaped and the newline becomes \n, while the UTF-8 bytes pass
  // through raw.
  EXPECT_EQ(requests.at(1).body, "{\"password\":\"p\\\"w\\\\d \xC3\xBC\\n\",\"username\":\"trader\"}");
  for (const auto& r : requests) {
    // The username appears in no header of any request.
    for (const auto& h : r.headers) EXPECT_EQ(h.value.find("trader"), std::string::npos) << h.name;
  }
}

TEST_F(DxTradeConnect, NoCredentialsEndsBeforeAnyRequest) {
  store_->clear();
  auto result = connect();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), Error::Kind::Config);
  EXPECT_EQ(result.error().message().rfind("Failed to load credentials: ", 0), 0u) << result.error().message();
  // A missing credential fails before the server is contacted at all.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DxTradeConnect, UnreachableServerAndASwitchWithoutAnswer) {
  {
    // The server is destroyed at the brace, so the saved URL points at a port with nothing
    // listening.
    FakeDxTradeServer gone;
    config_.broker.base_url = gone.base_url();
  }
  auto unreachable = connect();
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().kind(), Error::Kind::Http);
  EXPECT_NE(unreachable.error().message().find("127.0.0.1"), std::string::npos) << unreachable.error().message();

  config_.broker.base_url = server_.base_url();
  // The switch comes after a successful login, so this case checks that a dropped answer late in
  // connect still fails with the Http kind.
  server_.on("POST", "/api/accounts/switch", [](const RecordedRequest&) {
    FakeReply r;
    r.drop = true;
    return r;
  });
  auto no_answer = connect();
  ASSERT_FALSE(no_answer.ok());
  EXPECT_EQ(no_answer.error().kind(), Error::Kind::Http);
  EXPECT_EQ(no_answer.error().message(), "Empty reply from server");
}

TEST_F(DxTradeConnect, OverTlsWithTheTestAuthority) {
  FakeDxTradeOptions options;
  options.tls = true;
  FakeDxTradeServer server(options);
  config_.broker.base_url = server.base_url();
  {
    // Without trust in the test authority, the TLS handshake fails as an Http error.
    auto untrusted = connect();
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(untrusted.error().kind(), Error::Kind::Http);
  }
  testing::ScratchDir ca;
  testing::write_file(ca / "ca.pem", testservers::dxtrade::shared_test_certificates().ca_pem);
  // SSL_CERT_FILE points the TLS stack at the test authority's certificate.
  env_.set("SSL_CERT_FILE", (ca / "ca.pem").string());
  auto result = connect();
  ASSERT_TRUE(result.ok()) << result.error().to_string();
  // The handshake names the host as localhost with the server's port.
  EXPECT_EQ(server.requests_to("/client/connector").at(0).header("Host"), "localhost:" + std::to_string(server.port()));
  EXPECT_EQ(result->state.current_account->id, "A1");
}

}  // namespace
}  // namespace qorvane::dxtrade
