// cancel_order, close_position and switch_account against the fake dxTrade
// server: URLs with percent-encoded values, the close body in record order,
// the switch that moves the account cell only when the server took it, and
// a session refresh overlapping a switch.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dxtrade/cancel_close.hpp"
#include "dxtrade/ws/session_refresh.hpp"
#include "support/dxtrade_rest_fixture.hpp"

namespace qorvane::dxtrade {
namespace {

using testservers::dxtrade::FakeReply;
using testservers::dxtrade::RecordedHeader;
using testservers::dxtrade::RecordedRequest;

class CancelCloseTest : public testing::DxTradeRestTest {};

TEST_F(CancelCloseTest, CancelSendsADeleteWithTheValuesEncoded) {
  server_.on("DELETE", "/api/orders/cancel", [](const RecordedRequest& r) -> std::optional<FakeReply> {
    if (r.query("orderChainId") == "4#2 x") return FakeReply::json(200, *r.query("accountId"));
    return std::nullopt;
  });
  struct Case {
    std::string account, order;
    std::string target;
    std::string answer;
  } cases[] = {
      {"A1", "5001", "/api/orders/cancel?accountId=A1&orderChainId=5001", ""},
      {"A 1&x=y", "4#2 x", "/api/orders/cancel?accountId=A%201%26x%3Dy&orderChainId=4%232%20x", "A 1&x=y"},
  };
  for (const auto& c : cases) {
    const std::string cookie_value = cookie();
    auto cancelled = broker_->cancel_order(c.account, c.order);
    ASSERT_TRUE(cancelled.ok()) << cancelled.error().to_string();
    EXPECT_EQ(*cancelled, c.answer);
    expect_one_common("DELETE", c.target, cookie_value);
  }
}

TEST_F(CancelCloseTest, CloseBodyInRecordOrderWithAndWithoutACurrentAccount) {
  struct Case {
    std::optional<std::string> account;
    std::string body;
  } cases[] = {
      {"A1",
       R"({"positionKey":{"accountId":"A1","positionCode":"PC-AAPL","symbol":"AAPL"},)"
       R"("requestId":"gwt-uid-1042-fedcba98-7654-3210-0123-456789abcdef"})"},
      {std::nullopt,
       R"({"positionKey":{"positionCode":"PC-MSFT","symbol":"MSFT"},)"
       R"("requestId":"gwt-uid-1001-00000000-0000-0000-0000-000000000007"})"},
  };
  for (const auto& c : cases) {
    account_->set(c.account);
    const std::string symbol = c.account ? "AAPL" : "MSFT";
    const std::string cookie_value = cookie();
    auto closed = broker_->close_position("PC-" + symbol, symbol);
    ASSERT_TRUE(closed.ok()) << closed.error().to_string();
    EXPECT_EQ(*closed, R"({"status":"OK"})");
    expect_one_common("POST", "/api/positions/close", cookie_value, c.body);
  }
}

TEST_F(CancelCloseTest, FailuresOfCancelAndClose) {
  const std::string base = server_.base_url();
  auto unknown_order = broker_->cancel_order("A1", "999");
  ASSERT_FALSE(unknown_order.ok());
  EXPECT_EQ(unknown_order.error().to_string(), "HTTP error: HTTP 404 from " + base +
                                                   R"(/api/orders/cancel?accountId=A1&orderChainId=999: {"message":"Order 999 not found"})");
  auto no_position = broker_->close_position("PC-XYZ", "XYZ");
  ASSERT_FALSE(no_position.ok());
  EXPECT_EQ(no_position.error().to_string(),
            "HTTP error: HTTP 404 from " + base + R"(/api/positions/close: {"message":"No position in XYZ"})");

  auto gone = unreachable_broker();
  for (auto result : {gone->cancel_order("A1", "5001"), gone->close_position("PC-AAPL", "AAPL")}) {
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(refused(result.error().to_string(), "HTTP error: "));
  }
}

// The order's accountId after each switch shows where the cell stands.
std::string next_order_account(DxTradeBroker& broker, testservers::dxtrade::FakeDxTradeServer& server) {
  ::testing::internal::CaptureStderr();
  auto placed = broker.place_order("AAPL", "BUY", "MARKET", 1, std::nullopt, std::nullopt, "DAY", std::nullopt,
                                   std::nullopt);
  ::testing::internal::GetCapturedStderr();
  if (!placed.ok()) return "order failed: " + placed.error().to_string();
  const std::string body = server.requests_to("/api/orders/single").back().body;
  const std::size_t start = body.find(R"("accountId":")") + 13;
  return body.substr(start, body.find('"', start) - start);
}

TEST_F(CancelCloseTest, SwitchMovesTheAccountOnlyWhenTheServerTookIt) {
  const std::string base = server_.base_url();
  server_.on("POST", "/api/accounts/switch", [](const RecordedRequest& r) -> std::optional<FakeReply> {
    if (r.query("accountId") == "A2 x") return FakeReply::json(500, "switch broke");
    return std::nullopt;
  });
  struct Case {
    std::string account;
    std::string target;
    std::string error;     // empty: success
    std::string auth_line;  // standard error
    std::string order_account;
  } cases[] = {
      {"A2", "/api/accounts/switch?accountId=A2", "", "", "A2"},
      // Already current: a success, and the cell holds it.
      {"A2", "/api/accounts/switch?accountId=A2", "",
       "[auth] switch_account got 409 for account A2: {\"message\":\"Account is already current\"}\n", "A2"},
      {"NOPE", "/api/accounts/switch?accountId=NOPE",
       "HTTP error: HTTP 404 from " + base + "/api/accounts/switch?accountId=NOPE: {\"error\":\"Account NOPE not found\"}",
       "[auth] switch_account got 404 for account NOPE: {\"error\":\"Account NOPE not found\"}\n", "A2"},
      {"A2 x", "/api/accounts/switch?accountId=A2%20x",
       "HTTP error: HTTP 500 from " + base + "/api/accounts/switch?accountId=A2%20x: switch broke",
       "[auth] switch_account got 500 for account A2 x: switch broke\n", "A2"},
      {"A1", "/api/accounts/switch?accountId=A1", "", "", "A1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.account);
    const std::string cookie_value = cookie();
    skip_recorded();
    ::testing::internal::CaptureStderr();
    auto switched = broker_->switch_account(c.account);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.auth_line);
    if (c.error.empty()) {
      EXPECT_TRUE(switched.ok()) << switched.error().to_string();
    } else {
      ASSERT_FALSE(switched.ok());
      EXPECT_EQ(switched.error().to_string(), c.error);
    }
    auto sent = new_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].target, c.target);
    EXPECT_EQ(sent[0].body, "");
    std::vector<RecordedHeader> headers = {{"Host", "127.0.0.1:" + std::to_string(server_.port())},
                                           {"User-Agent", std::string(kBrowserUserAgent)}};
    for (const auto& h : account_switch_headers(base, server_.csrf_token(), cookie_value)) {
      headers.push_back({h.name, h.value});
    }
    headers.push_back({"Content-Length", "0"});
    EXPECT_EQ(sent[0].headers, headers);
    // Before the stream has said anything, the next order carries the cell.
    EXPECT_EQ(next_order_account(*broker_, server_), c.order_account);
  }

  auto gone = unreachable_broker();
  ASSERT_EQ(account_->get(), "A1");
  auto unreachable = gone->switch_account("A2");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_TRUE(refused(unreachable.error().to_string(), "HTTP error: "));
  EXPECT_EQ(next_order_account(*broker_, server_), "A1");
}

// The switch holds the jar for its whole exchange: a request that builds
// its Cookie meanwhile (here the stream reader's refresh would) waits, and
// sends the session cookie the switch answer set, not the one it replaces.
TEST_F(CancelCloseTest, SwitchHoldsTheJarUntilItsAnswerIsStored) {
  std::promise<void> arrived;
  server_.on("POST", "/api/accounts/switch", [&](const RecordedRequest&) -> std::optional<FakeReply> {
    arrived.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return std::nullopt;  // the platform's answer, with a new JSESSIONID
  });
  std::string built_meanwhile;
  std::thread other([&] {
    arrived.get_future().wait();
    built_meanwhile = broker_->cookies->header();
  });
  ASSERT_TRUE(broker_->switch_account("A2").ok());
  other.join();
  EXPECT_EQ(built_meanwhile, cookie());
  EXPECT_NE(built_meanwhile.find("JSESSIONID=" + server_.issued_cookies().at("JSESSIONID")), std::string::npos)
      << built_meanwhile;
}

// A session refresh on its way when the trader switches account may reach
// the platform after the switch and take the session back to the account
// it named. Here the platform takes the refresh last: once its answer is
// stored, the refresh finds the account moved and names the new one. A
// refused switch leaves the account, and so the refresh, as they were.
TEST_F(CancelCloseTest, ARefreshTheSwitchOvertookLeavesTheSessionWhereTheSwitchDid) {
  struct Gate {
    std::promise<void> arrived, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> armed{true};
  };
  std::mutex gate_mutex;
  std::shared_ptr<Gate> gate;
  // Only the refresh carries a tracking id; its first request waits for the
  // switch to be over before the platform takes it.
  server_.on("POST", "/api/accounts/switch", [&](const RecordedRequest& r) -> std::optional<FakeReply> {
    if (!r.has_header("X-Atmosphere-tracking-id")) return std::nullopt;
    std::shared_ptr<Gate> g;
    {
      std::lock_guard<std::mutex> lock(gate_mutex);
      g = gate;
    }
    if (g && g->armed.exchange(false)) {
      g->arrived.set_value();
      g->released.wait_for(std::chrono::seconds(10));
    }
    return std::nullopt;
  });
  struct Case {
    std::string to;
    bool switched;
    std::vector<std::string> refreshes;  // the accounts the refresh named
    std::string ends_on;
  } cases[] = {
      {"A2", true, {"A1", "A2"}, "A2"},
      {"NOPE", false, {"A1"}, "A1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    account_->set("A1");
    server_.set_current_account("A1");
    auto g = std::make_shared<Gate>();
    {
      std::lock_guard<std::mutex> lock(gate_mutex);
      gate = g;
    }
    skip_recorded();
    const SessionRefresh refresh{server_.base_url(), server_.csrf_token(), "track-7", broker_->cookies,
                                 broker_->account_id};
    ::testing::internal::CaptureStderr();
    std::thread refreshing([&] { refresh_session(refresh, std::chrono::seconds(10)); });
    const bool arrived = g->arrived.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    const bool switched = broker_->switch_account(c.to).ok();
    g->release.set_value();
    refreshing.join();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(switched, c.switched);

    std::vector<std::string> named;
    for (const auto& r : new_requests()) {
      if (r.has_header("X-Atmosphere-tracking-id")) named.push_back(r.query("accountId").value_or("?"));
    }
    EXPECT_EQ(named, c.refreshes);
    EXPECT_EQ(server_.current_account(), c.ends_on);
    EXPECT_EQ(account_->get(), c.ends_on);
  }
}

}  // namespace
}  // namespace qorvane::dxtrade
