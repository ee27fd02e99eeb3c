// The HTTP agent against the fake dxTrade server over loopback: headers as
// written, bodies, gzip, the three outcomes, deadlines, redirects kept
// within the origin, TLS through SSL_CERT_FILE.
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/http_agent.hpp"
#include "net/url.hpp"
#include "support/closed_port.hpp"
#include "support/fake_dxtrade.hpp"
#include "support/half_reply_server.hpp"
#include "support/test_ca.hpp"

namespace qorvane::net {
namespace {

using namespace testing;

// The agent's options are the User-Agent text, the deadline for a whole exchange (two seconds
// unless a test passes a shorter one) and a third value of 5. With that value the redirect test
// follows five redirects and fails on a sixth.
HttpAgentOptions fast(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
  return {"TestAgent/1.0", timeout, 5};
}

// The agent's own Host, User-Agent, Accept and Accept-Encoding come first. The caller's headers
// follow exactly as given, empty values and lower-case names included, and Content-Length comes
// last.
TEST(HttpAgent, SendsCallerHeadersInOrderAndLetterCaseWithEmptyValues) {
  FakeDxTradeServer server;
  server.on("POST", "/echo", [](const RecordedRequest&) { return FakeReply::json(200, "{}"); });
  HttpAgent agent(fast());
  // Each empty value must still arrive as a header of its own rather than being dropped.
  HeaderList headers = {{"Content-Type", "application/json; charset=UTF-8"},
                        {"X-CSRF-Token", ""},
                        {"Sec-CH-UA", R"("Not(A:Brand";v="99")"},
                        {"x-lower-case", "kept"},
                        {"Cookie", ""}};
  // The query's percent escape must go out as written: %26 is not decoded into an ampersand.
  auto outcome = agent.post(server.base_url() + "/echo?a=%26", headers, std::string(R"({"k":1})"));
  ASSERT_TRUE(outcome.succeeded()) << outcome.transport_text();

  auto recorded = server.requests_to("/echo");
  ASSERT_EQ(recorded.size(), 1u);
  const RecordedRequest& r = recorded[0];
  EXPECT_EQ(r.target, "/echo?a=%26");
  EXPECT_EQ(r.body, R"({"k":1})");
  // Host is the loopback address with the server's port, and Content-Length is 7, the size of
  // {"k":1}.
  std::vector<RecordedHeader> expected = {{"Host", "127.0.0.1:" + std::to_string(server.port())},
                                          {"User-Agent", "TestAgent/1.0"},
                                          {"Accept", "*/*"},
                                          {"Accept-Encoding", "gzip"},
                                          {"Content-Type", "application/json; charset=UTF-8"},
                                          {"X-CSRF-Token", ""},
                                          {"Sec-CH-UA", R"("Not(A:Brand";v="99")"},
                                          {"x-lower-case", "kept"},
                                          {"Cookie", ""},
                                          {"Content-Length", "7"}};
  EXPECT_EQ(r.headers, expected);
}

// A body of 2 << 20 bytes (2,097,152) must go out without an Expect header. A POST with no body
// must still declare Content-Length 0, and a PUT carries its body without a Content-Type the
// caller did not give.
TEST(HttpAgent, LargeBodyGoesWithoutExpectAndPostWithoutBodySendsZeroLength) {
  FakeDxTradeServer server;
  server.on("POST", "/big", [](const RecordedRequest&) { return FakeReply::json(200, "{}"); });
  server.on("PUT", "/put", [](const RecordedRequest&) { return FakeReply::json(200, "{}"); });
  HttpAgent agent(fast());
  std::string big(2 << 20, 'x');
  // Each request is asserted before the next is made, so the recorded list has the large body at
  // index 0 and the empty one at index 1.
  ASSERT_TRUE(agent.post(server.base_url() + "/big", {{"Content-Type", "text/plain"}}, big).succeeded());
  ASSERT_TRUE(agent.post(server.base_url() + "/big", {{"Content-Type", "text/plain"}}).succeeded());
  ASSERT_TRUE(agent.put(server.base_url() + "/put", {}, std::string("b")).succeeded());
  auto recorded = server.requests_to("/big");
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_FALSE(recorded[0].has_header("Expect"));
  EXPECT_EQ(recorded[0].body.size(), big.size());
  EXPECT_EQ(recorded[1].header("Content-Length"), "0");
  EXPECT_EQ(recorded[1].body, "");
  auto put = server.requests_to("/put");
  ASSERT_EQ(put.size(), 1u);
  EXPECT_EQ(put[0].method, "PUT");
  EXPECT_EQ(put[0].body, "b");
  EXPECT_FALSE(put[0].has_header("Content-Type"));  // no form type of curl's own
  // Both requests went over one kept-alive connection.
  EXPECT_EQ(recorded[0].connection, recorded[1].connection);
}

// The caller's own Accept-Encoding goes out unchanged, yet the agent still inflates the gzip reply
// and hands back the 5003-byte body whole.
TEST(HttpAgent, GzipBodyIsDecodedWhateverAcceptEncodingTheCallerSends) {
  FakeDxTradeServer server;
  server.on("GET", "/z", [](const RecordedRequest&) {
    FakeReply r = FakeReply::json(200, std::string(5000, 'a') + "end");
    r.gzip = true;
    return r;
  });
  HttpAgent agent(fast());
  auto outcome = agent.get(server.base_url() + "/z", {{"Accept-Encoding", "gzip, deflate, br, zstd"}});
  ASSERT_TRUE(outcome.succeeded()) << outcome.transport_text();
  EXPECT_EQ(outcome.response()->body, std::string(5000, 'a') + "end");
  EXPECT_EQ(server.requests_to("/z")[0].header("Accept-Encoding"), "gzip, deflate, br, zstd");
}

// A 201 reply succeeds. A 404 or 500 reply is a status failure that still carries its response,
// and a refused connection is a transport failure with no response.
TEST(HttpAgent, OutcomesSuccessStatusFailureAndTransportFailure) {
  FakeDxTradeServer server;
  server.on("GET", "/ok", [](const RecordedRequest&) {
    FakeReply r = FakeReply::json(201, "made");
    // Both Set-Cookie headers, in different letter case, are returned by set_cookies in the order
    // they arrived.
    r.headers = {{"Set-Cookie", "a=1; Path=/"}, {"set-cookie", "b=2"}};
    return r;
  });
  server.on("GET", "/missing", [](const RecordedRequest&) { return FakeReply::json(404, "not here"); });
  // These two bytes are not UTF-8, so text() fails and the error message ends right after the
  // colon with no body text.
  server.on("GET", "/binary", [](const RecordedRequest&) { return FakeReply::json(500, std::string("\xff\xfe", 2)); });
  HttpAgent agent(fast());

  auto ok = agent.get(server.base_url() + "/ok", {});
  ASSERT_TRUE(ok.succeeded());
  EXPECT_EQ(ok.response()->status, 201);
  EXPECT_EQ(ok.response()->set_cookies(), (std::vector<std::string>{"a=1; Path=/", "b=2"}));
  EXPECT_EQ(*ok.response()->text(), "made");

  auto missing = agent.get(server.base_url() + "/missing", {});
  ASSERT_TRUE(missing.is_status_failure());
  // The cookies set by /ok are the caller's to keep: the agent sends none.
  EXPECT_FALSE(server.requests_to("/missing").at(0).has_header("Cookie"));
  // http_error_from_client puts the status, the URL and the body text into one message.
  EXPECT_EQ(http_error_from_client(missing).to_string(),
            "HTTP error: HTTP 404 from " + server.base_url() + "/missing: not here");

  auto binary = agent.get(server.base_url() + "/binary", {});
  ASSERT_TRUE(binary.is_status_failure());
  EXPECT_FALSE(binary.response()->text().ok());
  EXPECT_EQ(http_error_from_client(binary).message(), "HTTP 500 from " + server.base_url() + "/binary: ");

  // closed_port gives a loopback port nothing listens on, so the connection is refused, and the
  // error text must name the host.
  auto refused = agent.get("http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/", {});
  ASSERT_TRUE(refused.is_transport_failure());
  EXPECT_EQ(refused.transport_error(), TransportError::Refused);
  EXPECT_NE(refused.transport_text().find("127.0.0.1"), std::string::npos) << refused.transport_text();
  // For a transport failure, the HTTP error's message is the transport text unchanged.
  EXPECT_EQ(http_error_from_client(refused).message(), refused.transport_text());
}

// What broke an exchange is a kind to decide on; the text goes with it.
TEST(HttpAgent, AFailureSaysWhatItWasBesideItsText) {
  FakeDxTradeServer server;
  server.on("GET", "/drop", [](const RecordedRequest&) {
    FakeReply r;
    r.drop = true;
    return r;
  });
  HttpAgent agent(fast());
  // The server closes the connection without any reply, which is the Closed kind with curl's text
  // for it.
  auto dropped = agent.get(server.base_url() + "/drop", {});
  ASSERT_TRUE(dropped.is_transport_failure());
  EXPECT_EQ(dropped.transport_error(), TransportError::Closed);
  EXPECT_EQ(dropped.transport_text(), "Empty reply from server");

  // Text that is not a URL fails as BadUrl.
  auto no_url = agent.get("no url at all", {});
  ASSERT_TRUE(no_url.is_transport_failure());
  EXPECT_EQ(no_url.transport_error(), TransportError::BadUrl);

  // The headers came, then the body broke off: a response with the reason.
  struct Case {
    testing::HalfReplyServer::Then then;
    TransportError kind;
    std::string text;  // a pattern
  };
  // A body that breaks off still counts as success, because the status and headers arrived, and
  // the break is kept in body_error. The timed-out text is matched as a pattern because the
  // elapsed milliseconds vary from run to run.
  const Case cases[] = {
      {testing::HalfReplyServer::Then::Close, TransportError::Closed, "transfer closed with 93 bytes remaining to read"},
      {testing::HalfReplyServer::Then::Stall, TransportError::TimedOut,
       "Operation timed out after [0-9]+ milliseconds with 7 out of 100 bytes received"},
  };
  // A 500 ms deadline keeps the stalled case short.
  HttpAgent short_deadline(fast(std::chrono::milliseconds(500)));
  for (const Case& c : cases) {
    testing::HalfReplyServer half(c.then);
    auto cut = short_deadline.get(half.base_url() + "/", {});
    ASSERT_TRUE(cut.succeeded()) << cut.transport_text();
    ASSERT_TRUE(cut.response()->body_error);
    EXPECT_EQ(cut.response()->body_error->kind, c.kind);
    EXPECT_TRUE(std::regex_match(cut.response()->body_error->text, std::regex(c.text))) << cut.response()->body_error->text;
    // text() turns a body error into an IO error that carries the same text.
    EXPECT_EQ(cut.response()->text().error().to_string(), "IO error: " + cut.response()->body_error->text);
  }
}

// The server accepts the request but never answers, so only the 150 ms deadline can end the
// exchange. The five-second bound shows the wait did not run on until something else gave up.
TEST(HttpAgent, DeadlineCoversTheWholeExchange) {
  FakeDxTradeServer server;
  server.on("GET", "/stall", [](const RecordedRequest&) {
    FakeReply r;
    r.stall = true;
    return r;
  });
  HttpAgent agent(fast(std::chrono::milliseconds(150)));
  const auto start = std::chrono::steady_clock::now();
  auto outcome = agent.get(server.base_url() + "/stall", {});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(outcome.is_transport_failure());
  EXPECT_EQ(outcome.transport_error(), TransportError::TimedOut);
  EXPECT_NE(outcome.transport_text().find("timed out"), std::string::npos) << outcome.transport_text();
  // The server never answers: only the deadline ends the wait.
  EXPECT_LT(took, std::chrono::seconds(5));
}

// Routes /r0 to /r5 each redirect to the next route up and set a cookie, and /r6 answers. Starting
// at /r1 takes five hops and lands, while starting at /r0 needs six hops and fails.
TEST(HttpAgent, FollowsAtMostFiveRedirectsAndTakesCookiesOnlyFromTheLastAnswer) {
  FakeDxTradeServer server;
  for (int i = 0; i < 6; ++i) {
    // i is captured by value, so each handler keeps its own hop number.
    server.on("GET", "/r" + std::to_string(i), [i](const RecordedRequest&) {
      FakeReply r = FakeReply::redirect(302, "/r" + std::to_string(i + 1));
      r.headers.push_back({"Set-Cookie", "hop=" + std::to_string(i)});
      return r;
    });
  }
  server.on("GET", "/r6", [](const RecordedRequest&) { return FakeReply::json(200, "landed"); });
  HttpAgent agent(fast());

  auto five = agent.get(server.base_url() + "/r1", {});
  ASSERT_TRUE(five.succeeded()) << five.transport_text();
  EXPECT_EQ(five.response()->body, "landed");
  EXPECT_EQ(five.response()->url, server.base_url() + "/r6");
  // Only the last answer's cookies count, and /r6 sets none, so the hops' cookies must not appear.
  EXPECT_TRUE(five.response()->set_cookies().empty());
  // No cookie engine of the client's own: the hops' cookies go nowhere.
  for (const auto& r : server.requests()) EXPECT_FALSE(r.has_header("Cookie")) << r.target;

  auto six = agent.get(server.base_url() + "/r0", {});
  ASSERT_TRUE(six.is_transport_failure());
  EXPECT_EQ(six.transport_error(), TransportError::Redirect);
  EXPECT_EQ(six.transport_text(), "Maximum (5) redirects followed");
}

// A 302 turns the POST into a GET without a body, while a 307 repeats the POST with its body. Both
// keep the caller's Cookie because they stay at home, and any Location that changes scheme, host
// or port fails as Redirect.
TEST(HttpAgent, RedirectedPostBecomesGetExcept307AndARedirectNeverLeavesTheOrigin) {
  FakeDxTradeServer home;
  FakeDxTradeServer other;
  home.on("POST", "/see", [](const RecordedRequest&) { return FakeReply::redirect(302, "/landed"); });
  home.on("POST", "/keep", [](const RecordedRequest&) { return FakeReply::redirect(307, "/landed"); });
  home.on("GET", "/landed", [](const RecordedRequest&) { return FakeReply::json(200, "{}"); });
  home.on("POST", "/landed", [](const RecordedRequest&) { return FakeReply::json(200, "{}"); });
  other.on("POST", "/landed", [](const RecordedRequest&) {
    FakeReply r = FakeReply::json(200, "{}");
    r.headers = {{"Set-Cookie", "JSESSIONID=foreign; Path=/"}};
    return r;
  });
  HttpAgent agent(fast());
  const HeaderList headers = {
      {"Content-Type", "application/json"}, {"X-CSRF-Token", "tok"}, {"Cookie", "JSESSIONID=secret"}};

  ASSERT_TRUE(agent.post(home.base_url() + "/see", headers, std::string("{}")).succeeded());
  ASSERT_TRUE(agent.post(home.base_url() + "/keep", headers, std::string("{}")).succeeded());
  auto landed = home.requests_to("/landed");
  ASSERT_EQ(landed.size(), 2u);
  EXPECT_EQ(landed[0].method, "GET");
  EXPECT_EQ(landed[0].body, "");
  EXPECT_EQ(landed[0].header("Cookie"), "JSESSIONID=secret");
  EXPECT_EQ(landed[1].method, "POST");
  EXPECT_EQ(landed[1].body, "{}");
  EXPECT_EQ(landed[1].header("Cookie"), "JSESSIONID=secret");

  // Whatever leaves scheme, host or port is refused before anything goes there.
  const std::string home_port = std::to_string(home.port());
  const std::string other_port = std::to_string(other.port());
  // localhost is refused even though it reaches the same server, because the host is compared as
  // written, not by the address it resolves to.
  const std::string away[] = {
      other.base_url() + "/landed",                     // another port
      "http://localhost:" + home_port + "/landed",      // another host name for the same server
      "//localhost:" + other_port + "/landed",          // scheme-relative
      "https://127.0.0.1:" + home_port + "/landed",     // another scheme
      "ftp://127.0.0.1:" + home_port + "/landed",
  };
  // /away redirects to whatever its "to" query names, so this one route serves every target in the
  // list.
  home.on("POST", "/away", [](const RecordedRequest& r) {
    FakeReply reply = FakeReply::redirect(307, r.query("to").value_or(""));
    reply.headers.push_back({"Set-Cookie", "hop=1"});
    return reply;
  });
  for (const std::string& location : away) {
    // The location is percent-encoded so that its slashes and question marks stay inside the one
    // query value.
    auto outcome = agent.post(home.base_url() + "/away?to=" + percent_encode(location), headers, std::string("{}"));
    ASSERT_TRUE(outcome.is_transport_failure()) << location;
    EXPECT_EQ(outcome.transport_error(), TransportError::Redirect);
    // The refusal names the target as it came in Location, and the origin with its port written
    // out.
    EXPECT_EQ(outcome.transport_text(), "refused redirect to " + location + ": it leaves http://127.0.0.1:" + home_port);
    EXPECT_EQ(http_error_from_client(outcome).to_string(), "HTTP error: " + outcome.transport_text());
  }
  // No connection reached the other server, so each refusal came before any connecting. /landed
  // still has only the two earlier requests.
  EXPECT_EQ(other.connections_accepted(), 0u);
  EXPECT_EQ(home.requests_to("/landed").size(), 2u);
}

// Without SSL_CERT_FILE the test authority is not trusted and the handshake fails on the
// certificate. Once TrustTestCa is in place, the same server is accepted.
TEST(HttpAgent, TlsVerifiesAgainstSslCertFileAndSpeaksHttp11) {
  FakeDxTradeOptions options;
  options.tls = true;
  FakeDxTradeServer server(options);
  server.on("GET", "/t", [](const RecordedRequest&) { return FakeReply::json(200, "secure"); });
  {
    testing::ScopedEnv env;
    env.unset("SSL_CERT_FILE");
    // This agent is made only after SSL_CERT_FILE is unset.
    HttpAgent agent(fast());
    auto untrusted = agent.get(server.base_url() + "/t", {});
    ASSERT_TRUE(untrusted.is_transport_failure());
    EXPECT_EQ(untrusted.transport_error(), TransportError::Tls);
    EXPECT_NE(untrusted.transport_text().find("certificate"), std::string::npos) << untrusted.transport_text();
  }
  testing::TrustTestCa trust;
  // A new agent is made here, with the test authority trusted.
  HttpAgent agent(fast());
  auto outcome = agent.get(server.base_url() + "/t", {{"X-Mixed-Case", "v"}});
  ASSERT_TRUE(outcome.succeeded()) << outcome.transport_text();
  EXPECT_EQ(outcome.response()->body, "secure");
  auto recorded = server.requests_to("/t");
  ASSERT_EQ(recorded.size(), 1u);
  // The caller's header comes last and keeps its mixed case.
  EXPECT_EQ(recorded[0].headers.back(), (RecordedHeader{"X-Mixed-Case", "v"}));
  // Only HTTP/1.1 is offered: over HTTP/2 the header names would go out in lower case.
  ASSERT_FALSE(server.alpn_offers().empty());
  for (const auto& offer : server.alpn_offers()) EXPECT_EQ(offer, "http/1.1");
  // base_url names localhost, and that host name goes out as the TLS server name.
  EXPECT_EQ(server.tls_server_names().back(), "localhost");

  // A certificate of the trusted authority, but for another host.
  FakeDxTradeOptions other_host = options;
  other_host.tls_other_host = true;
  // The impostor's certificate comes from the trusted authority but names another host, so the
  // failure names localhost and no request gets through.
  FakeDxTradeServer impostor(other_host);
  auto mismatch = agent.get(impostor.base_url() + "/t", {});
  ASSERT_TRUE(mismatch.is_transport_failure());
  EXPECT_EQ(mismatch.transport_error(), TransportError::Tls);
  EXPECT_NE(mismatch.transport_text().find("localhost"), std::string::npos) << mismatch.transport_text();
  EXPECT_TRUE(impostor.requests().empty());

  // No way down to plain text, not even on the same host and port.
  const std::string down = "http://localhost:" + std::to_string(server.port()) + "/t";
  // The 301 points to http on the same host and port, which is still another origin, so the
  // caller's Cookie must not follow it.
  server.on("GET", "/down", [&](const RecordedRequest&) { return FakeReply::redirect(301, down); });
  auto downgraded = agent.get(server.base_url() + "/down", {{"Cookie", "JSESSIONID=secret"}});
  ASSERT_TRUE(downgraded.is_transport_failure());
  EXPECT_EQ(downgraded.transport_text(),
            "refused redirect to " + down + ": it leaves https://localhost:" + std::to_string(server.port()));
  // Only the one earlier request ever reached /t.
  EXPECT_EQ(server.requests_to("/t").size(), 1u);
}

}  // namespace
}  // namespace qorvane::net
