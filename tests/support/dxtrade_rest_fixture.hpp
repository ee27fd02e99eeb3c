// A DxTradeBroker logged in to the fake dxTrade server, with fixed request
// ids and a short deadline, for the tests of the broker's REST calls; and
// the header list a request of the common set must arrive with.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "dxtrade/common_headers.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "support/fake_login.hpp"
#include "support/fixed_random.hpp"
#include "testservers/dxtrade/fake_dxtrade_server.hpp"

namespace qorvane::testing {

inline constexpr const char* kTrackingId = "3f2b9c1e-7a4d-4e6b-9f10-2c8d5e7a1b34";

class DxTradeRestTest : public ::testing::Test {
 protected:
  explicit DxTradeRestTest(std::optional<std::string> route = std::string("SMART"),
                           std::chrono::milliseconds deadline = std::chrono::milliseconds(2000))
      : route_(std::move(route)), deadline_(deadline) {}

  void SetUp() override { broker_ = make_broker(server_.base_url()); }

  std::shared_ptr<dxtrade::DxTradeBroker> make_broker(const std::string& base_url) {
    auto agent = dxtrade::make_dxtrade_agent(deadline_);
    auto jar = std::make_shared<dxtrade::CookieJar>(fake_login(server_, *agent));
    return std::make_shared<dxtrade::DxTradeBroker>(base_url, server_.csrf_token(), kTrackingId, route_,
                                                    std::move(agent), jar, account_, false, random_);
  }

  std::string cookie() const { return broker_->cookies->header(); }

  // Host and User-Agent from the client, the 16 common headers in order,
  // then Content-Length when a body goes out.
  std::vector<testservers::dxtrade::RecordedHeader> common_set(std::optional<std::size_t> content_length,
                                                      const std::string& cookie_value) const {
    std::vector<testservers::dxtrade::RecordedHeader> out = {{"Host", "127.0.0.1:" + std::to_string(server_.port())},
                                                    {"User-Agent", std::string(dxtrade::kBrowserUserAgent)}};
    for (const auto& h : dxtrade::common_headers(server_.base_url(), server_.csrf_token(), kTrackingId, cookie_value)) {
      out.push_back({h.name, h.value});
    }
    if (content_length) out.push_back({"Content-Length", std::to_string(*content_length)});
    return out;
  }

  // The requests recorded since the last call (the login's are skipped once).
  std::vector<testservers::dxtrade::RecordedRequest> new_requests() {
    auto all = server_.requests();
    std::vector<testservers::dxtrade::RecordedRequest> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
    seen_ = all.size();
    return fresh;
  }
  void skip_recorded() { seen_ = server_.requests().size(); }

  // The one request recorded since the last look, byte for byte: method,
  // raw target, the common set with `cookie_value` (and Content-Length when
  // a body goes out) and the body; no body is sent as "" without a length.
  void expect_one_common(std::string_view method, std::string_view target, const std::string& cookie_value,
                         std::optional<std::string> body = std::nullopt) {
    auto sent = new_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, method);
    EXPECT_EQ(sent[0].target, target);
    EXPECT_EQ(sent[0].body, body.value_or(""));
    EXPECT_EQ(sent[0].headers,
              common_set(body ? std::optional<std::size_t>(body->size()) : std::nullopt, cookie_value));
  }

  // A broker logged in to this server whose base URL nothing listens on.
  std::shared_ptr<dxtrade::DxTradeBroker> unreachable_broker() {
    testservers::dxtrade::FakeDxTradeServer gone;
    gone_port_ = gone.port();
    auto broker = make_broker(gone.base_url());
    skip_recorded();  // its login
    return broker;
  }

  // Whether `text` is `before`, the HTTP client's text for the refused
  // connection of unreachable_broker(), then `after`.
  ::testing::AssertionResult refused(const std::string& text, const std::string& before = "",
                                     const std::string& after = "") const {
    const std::regex pattern(quote_regex(before) + "Failed to connect to 127\\.0\\.0\\.1 port " +
                             std::to_string(gone_port_) + " after [0-9]+ ms: Couldn't connect to server" +
                             quote_regex(after));
    if (std::regex_match(text, pattern)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << text;
  }

  testservers::dxtrade::FakeDxTradeServer server_;
  std::optional<std::string> route_;
  std::chrono::milliseconds deadline_;
  std::shared_ptr<FixedRandom> random_ = std::make_shared<FixedRandom>(std::vector<dxtrade::Uuid>{
      uuid_of(42), uuid_of(0x0123456789abcdefull, 0xfedcba9876543210ull), uuid_of(9001), uuid_of(7)});
  dxtrade::SharedAccountCell account_ = std::make_shared<dxtrade::AccountCell>(std::string("A1"));
  std::shared_ptr<dxtrade::DxTradeBroker> broker_;
  std::size_t seen_ = 2;  // login page and login
  std::uint16_t gone_port_ = 0;

 private:
  static std::string quote_regex(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
  }
};

// The read error of a reply that is not the JSON a call expects: "IO
// error: Failed to read JSON: " and the reader's `reason` (any reason when
// empty).
inline ::testing::AssertionResult json_read_failure(const Error& error, std::string_view reason) {
  const std::string text = error.to_string();
  const std::string prefix = "IO error: Failed to read JSON: ";
  if (error.kind() != Error::Kind::Io || text.rfind(prefix, 0) != 0 || text.size() == prefix.size() ||
      (!reason.empty() && text.substr(prefix.size()) != reason)) {
    return ::testing::AssertionFailure() << text;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qorvane::testing
