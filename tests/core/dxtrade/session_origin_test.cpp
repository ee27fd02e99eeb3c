// A dxTrade session stays with its platform: a redirect to another host
// fails the login page, the login, the account switch, every REST call of
// the broker, the settings write and the session refresh, each the way its
// failures fail. The other host (a second fake server on loopback) gets no
// connection at all, so nothing of the session (Cookie, CSRF token,
// tracking id, body), and its cookies never reach the jar.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxtrade/ws/session_refresh.hpp"
#include "support/dxtrade_rest_fixture.hpp"
#include "support/dxtrade_session.hpp"

namespace qorvane::dxtrade {
namespace {

using namespace testing;

// What the server of the tests says when a request leaves for `location`.
std::string refusal(const FakeDxTradeServer& home, const std::string& location) {
  return "refused redirect to " + location + ": it leaves http://127.0.0.1:" + std::to_string(home.port());
}

// A host that would take the session over: it answers everything it is
// asked here with a session cookie of its own.
void script_foreign_host(FakeDxTradeServer& elsewhere) {
  for (const char* method : {"GET", "POST", "PUT", "DELETE"}) {
    for (const char* path : {"/", "/api/auth/login", "/api/accounts/switch", "/api/users/settings"}) {
      elsewhere.on(method, path, [](const RecordedRequest&) {
        FakeReply r = FakeReply::json(200, R"({"loginInfoTO":{"successful":true}})");
        r.headers = {{"Set-Cookie", "JSESSIONID=foreign; Path=/"}};
        return r;
      });
    }
  }
}

class SessionOriginRest : public testing::DxTradeRestTest {
 protected:
  // From now on `method path` of the platform answers 307 to the same path
  // on the other host; returns that location.
  std::string send_away(const std::string& method, const std::string& path) {
    const std::string location = elsewhere_.base_url() + path;
    server_.on(method, path, [location](const RecordedRequest&) {
      FakeReply r = FakeReply::redirect(307, location);
      r.headers.push_back({"Set-Cookie", "JSESSIONID=moved; Path=/"});
      return r;
    });
    return location;
  }

  FakeDxTradeServer elsewhere_;
};

TEST_F(SessionOriginRest, EveryBrokerCallRefusesARedirectToAnotherHost) {
  struct Case {
    const char* method;
    const char* path;
    // The call; its error's display text, or "" when the call succeeds whatever the answer.
    std::function<std::string(DxTradeBroker&)> call;
    std::string error_before;  // the call's own words in front of the refusal
  };
  auto text_of = [](const auto& result) { return result.ok() ? std::string() : result.error().to_string(); };
  const Case cases[] = {
      {"POST", "/api/orders/single",
       [&](DxTradeBroker& b) {
         return text_of(b.place_order("AAPL", "BUY", "LIMIT", 1, 1.5, std::nullopt, "DAY", std::nullopt, std::nullopt));
       },
       "HTTP error: "},
      {"DELETE", "/api/orders/cancel", [&](DxTradeBroker& b) { return text_of(b.cancel_order("A1", "5001")); },
       "HTTP error: "},
      {"POST", "/api/positions/close", [&](DxTradeBroker& b) { return text_of(b.close_position("PC-1", "AAPL")); },
       "HTTP error: "},
      {"GET", "/api/suggest/multiasset", [&](DxTradeBroker& b) { return text_of(b.search_symbols("AA")); },
       "HTTP error: "},
      {"GET", "/api/instruments/info", [&](DxTradeBroker& b) { return text_of(b.instrument_info("AAPL")); },
       "HTTP error: "},
      {"POST", "/api/accounts/switch", [&](DxTradeBroker& b) { return text_of(b.switch_account("A2")); },
       "HTTP error: "},
      {"POST", "/api/shortlocate/issue", [&](DxTradeBroker& b) { return text_of(b.short_locate_issue("AAPL", 100)); },
       "HTTP error: Short locate issue failed: "},
      {"POST", "/api/shortlocate/accept", [&](DxTradeBroker& b) { return text_of(b.short_locate_accept("L1")); },
       "HTTP error: Short locate accept failed: "},
      {"POST", "/api/shortlocate/decline", [&](DxTradeBroker& b) { return text_of(b.short_locate_decline("L1")); },
       "HTTP error: Short locate decline failed: "},
      // These log their failures only, and succeed.
      {"PUT", "/api/marketdata", [&](DxTradeBroker& b) { return text_of(b.subscribe_quotes({"AAPL"})); }, ""},
      {"PUT", "/api/marketdepth", [&](DxTradeBroker& b) { return text_of(b.subscribe_depth({"AAPL"}, {})); }, ""},
      {"PUT", "/api/timeandsale",
       [&](DxTradeBroker& b) { return text_of(b.subscribe_time_and_sales({"AAPL"}, {})); }, ""},
      {"POST", "/api/orders/historyToOrders",
       [&](DxTradeBroker& b) { return text_of(b.request_order_history(17, 42)); }, ""},
  };
  // The order's pre-check and the quotes' instrument subscription go the same way.
  send_away("POST", "/api/prospectiveMetrics/orders/single");
  send_away("PUT", "/api/instruments/subscribeInstrumentSymbols");
  const std::string jar_before = cookie();
  for (const Case& c : cases) {
    const std::string location = send_away(c.method, c.path);
    ::testing::internal::CaptureStderr();
    const std::string error = c.call(*broker_);
    ::testing::internal::GetCapturedStderr();
    if (c.error_before.empty()) {
      EXPECT_EQ(error, "") << c.path;
    } else {
      EXPECT_EQ(error, c.error_before + refusal(server_, location)) << c.path;
    }
    EXPECT_EQ(cookie(), jar_before) << c.path;
  }
  EXPECT_EQ(elsewhere_.connections_accepted(), 0u);
  // The refused switch left the orders on their account.
  EXPECT_EQ(account_->get(), "A1");
}

TEST_F(SessionOriginRest, ARefreshRedirectedAwayKeepsTheJarAndTheNextOrderIsAccepted) {
  script_foreign_host(elsewhere_);
  const std::string location = send_away("POST", "/api/accounts/switch");
  const std::string jar_before = cookie();
  SessionRefresh refresh{server_.base_url(), server_.csrf_token(), kTrackingId, broker_->cookies, account_};
  ::testing::internal::CaptureStderr();
  refresh_session(refresh, std::chrono::seconds(2));
  EXPECT_EQ(unstamped(::testing::internal::GetCapturedStderr()),
            "[T] [ws] HTTP session refresh FAILED: " + refusal(server_, location) + " (connection/timeout error)\n");
  EXPECT_EQ(elsewhere_.connections_accepted(), 0u);
  EXPECT_EQ(cookie(), jar_before);

  ::testing::internal::CaptureStderr();
  auto placed = broker_->place_order("AAPL", "BUY", "LIMIT", 1, 1.5, std::nullopt, "DAY", std::nullopt, std::nullopt);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(placed.ok()) << placed.error().to_string();
  EXPECT_NE(placed->find(R"("status":"ACCEPTED")"), std::string::npos) << *placed;
  EXPECT_EQ(server_.requests_to("/api/orders/single").back().header("Cookie"), jar_before);
}

class SessionOriginConnect : public testing::DxTradeSessionTest {};

TEST_F(SessionOriginConnect, TheConnectsRequestsRefuseARedirectToAnotherHost) {
  struct Case {
    const char* method;
    const char* path;
    bool connects;  // the settings write only warns
  };
  const Case cases[] = {
      {"GET", "/", false},
      {"POST", "/api/auth/login", false},
      {"POST", "/api/accounts/switch", false},
      {"PUT", "/api/users/settings", true},
  };
  for (const Case& c : cases) {
    FakeDxTradeServer home;
    FakeDxTradeServer elsewhere;
    script_foreign_host(elsewhere);
    const std::string location = elsewhere.base_url() + c.path;
    home.on(c.method, c.path, [location](const RecordedRequest&) { return FakeReply::redirect(302, location); });
    // The stream is gone after the switch, so the route goes over REST.
    home.on("POST", "/api/accounts/switch", [&](const RecordedRequest&) -> std::optional<FakeReply> {
      if (c.connects) home.close_streams();
      return std::nullopt;
    });
    config_.broker.base_url = home.base_url();
    auto result = connect();
    if (c.connects) {
      ASSERT_TRUE(result.ok()) << result.error().to_string();
      EXPECT_TRUE(has_line(err_, "[connect] WARNING: Could not set default stock route via REST: " +
                                     refusal(home, location)))
          << err_;
      auto& broker = dynamic_cast<DxTradeBroker&>(*result->broker);
      EXPECT_NE(broker.cookies->cookies().at("JSESSIONID"), "foreign");
    } else {
      ASSERT_FALSE(result.ok()) << c.path;
      EXPECT_EQ(result.error().kind(), Error::Kind::Http) << c.path;
      EXPECT_EQ(result.error().message(), refusal(home, location)) << c.path;
    }
    EXPECT_EQ(elsewhere.connections_accepted(), 0u) << c.path;
  }
}

}  // namespace
}  // namespace qorvane::dxtrade
