// The account switch request against the fake dxTrade server: URL with the
// id percent-encoded, the 15 headers, cookies of every answer stored, and
// the server's refusals reported on standard error only.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dxtrade/auth/switch_account.hpp"
#include "dxtrade/common_headers.hpp"
#include "support/fake_dxtrade.hpp"
#include "support/fake_login.hpp"

namespace qorvane::dxtrade {
namespace {

using namespace testing;

// Members are initialised in declaration order, so server_ is running before the agent (2 s
// timeout) is built and fake_login fills the jar through it; every test starts from a fresh
// logged-in session.
class SwitchAccountTest : public ::testing::Test {
 protected:
  FakeDxTradeServer server_;
  std::unique_ptr<net::HttpAgent> agent_ = make_dxtrade_agent(std::chrono::seconds(2));
  CookieMap jar_ = testing::fake_login(server_, *agent_);
};

TEST_F(SwitchAccountTest, SwitchSendsTheSetAndStoresTheNewSessionCookie) {
  // Both values are taken before the switch: the request must carry the pre-switch Cookie, and the
  // session id is compared after the jar has been updated.
  const std::string before = jar_.at("JSESSIONID");
  const std::string cookie = cookie_header(jar_);
  ASSERT_TRUE(auth::switch_account(*agent_, server_.base_url(), "tok", "A2", jar_).ok());
  EXPECT_EQ(server_.current_account(), "A2");
  EXPECT_NE(jar_.at("JSESSIONID"), before);
  EXPECT_EQ(jar_.at("JSESSIONID"), server_.issued_cookies().at("JSESSIONID"));

  auto recorded = server_.requests_to("/api/accounts/switch");
  ASSERT_EQ(recorded.size(), 1u);
  const RecordedRequest& r = recorded[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/api/accounts/switch?accountId=A2");
  EXPECT_EQ(r.body, "");
  // The agent puts Host and User-Agent first, then the 15 switch headers follow, and
  // Content-Length 0 comes last because the POST body is empty.
  std::vector<RecordedHeader> expected = {{"Host", "127.0.0.1:" + std::to_string(server_.port())},
                                          {"User-Agent", std::string(kBrowserUserAgent)}};
  for (const auto& h : account_switch_headers(server_.base_url(), "tok", cookie)) expected.push_back({h.name, h.value});
  expected.push_back({"Content-Length", "0"});
  EXPECT_EQ(r.headers, expected);
}

TEST_F(SwitchAccountTest, RefusalsSucceedStoreCookiesAndWriteTheAuthLine) {
  struct Case {
    std::string account;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"A1", 409, R"({"message":"Account is already current"})"},
      {"NOPE", 404, R"({"error":"Account NOPE not found"})"},
  };
  // Each case reads the session id again, because the 409 case has already renewed it before the
  // 404 case runs.
  for (const Case& c : cases) {
    const std::string before = jar_.at("JSESSIONID");
    ::testing::internal::CaptureStderr();
    auto result = auth::switch_account(*agent_, server_.base_url(), "tok", c.account, jar_);
    std::string err = ::testing::internal::GetCapturedStderr();
    // A 409 or 404 refusal still counts as a successful call; it is only reported on standard
    // error.
    ASSERT_TRUE(result.ok()) << c.account;
    EXPECT_EQ(err, "[auth] switch_account got " + std::to_string(c.status) + " for account " + c.account + ": " +
                       c.body + "\n");
    // 409 renews the session id; 404 sets none and leaves the jar alone.
    EXPECT_EQ(jar_.at("JSESSIONID") != before, c.status == 409) << c.account;
  }
}

TEST_F(SwitchAccountTest, AccountIdIsPercentEncodedInTheQuery) {
  // The handler echoes back the accountId as the server decoded it, replacing the normal switch
  // reply.
  server_.on("POST", "/api/accounts/switch", [](const RecordedRequest& r) {
    return FakeReply::json(200, *r.query("accountId"));
  });
  struct Case {
    std::string id;
    std::string target_query;
  };
  // The unreserved characters - _ . ~ pass unchanged, and others become uppercase %XX; a space is
  // %20 rather than "+", and a "+" is sent as %2B.
  const Case cases[] = {
      {"A1", "accountId=A1"},
      {"ACC-9_x.y~z", "accountId=ACC-9_x.y~z"},
      {"A&debug=1", "accountId=A%26debug%3D1"},
      {"two words#1", "accountId=two%20words%231"},
      {"1+1=2%", "accountId=1%2B1%3D2%25"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(auth::switch_account(*agent_, server_.base_url(), "tok", c.id, jar_).ok());
    auto recorded = server_.requests_to("/api/accounts/switch").back();
    EXPECT_EQ(recorded.target, "/api/accounts/switch?" + c.target_query) << c.id;
    // The server reads back exactly the id, and no other parameter.
    EXPECT_EQ(recorded.query("accountId"), c.id);
    // A missing "debug" parameter proves that the encoded "&" and "=" did not split the query into
    // a second pair.
    EXPECT_FALSE(recorded.query("debug").has_value());
  }
}

TEST(SwitchAccount, UnreachableServerIsAnHttpErrorAndLeavesTheJar) {
  std::string base;
  {
    // The server is destroyed at the end of this block, so base names a port on which nothing
    // listens any more.
    FakeDxTradeServer gone;
    base = gone.base_url();
  }
  auto agent = make_dxtrade_agent(std::chrono::seconds(2));
  CookieMap jar{{"a", "1"}};
  ::testing::internal::CaptureStderr();
  auto result = auth::switch_account(*agent, base, "tok", "A1", jar);
  // No status came back, so no auth line is written. The failure is an Http error that names the
  // host, and the jar stays as it was.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), Error::Kind::Http);
  EXPECT_NE(result.error().message().find("127.0.0.1"), std::string::npos) << result.error().message();
  EXPECT_EQ(jar, (CookieMap{{"a", "1"}}));
}

}  // namespace
}  // namespace qorvane::dxtrade
