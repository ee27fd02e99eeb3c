// The short-locate calls: a successful answer that still refuses, and the
// three requests against the fake dxTrade server with their "[sls]" lines
// and every failure text.
#include "dxtrade/short_locate_service.hpp"

#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "dxtrade/sls_log.hpp"
#include "support/dxtrade_rest_fixture.hpp"

namespace qorvane::dxtrade {
namespace {

// Only the exact strings "FAILED" and "ERROR" refuse; the refusal text is the message when that is
// a string, else "unknown error", and an answer that is not a JSON object gives none.
TEST(ShortLocateRefusal, OnlyFailedOrErrorStatusRefuses) {
  struct Case {
    const char* body;
    std::optional<std::string> refusal;
  } cases[] = {
      {R"({"status":"FAILED","message":"No shares"})", "No shares"},
      {R"({"status":"ERROR"})", "unknown error"},
      {R"({"status":"ERROR","message":7})", "unknown error"},
      {R"({"status":"ACCEPTED","message":"ok"})", std::nullopt},
      {R"({"status":"failed","message":"x"})", std::nullopt},  // exact, case-sensitive
      {R"({"message":"x"})", std::nullopt},
      {R"(["FAILED"])", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(short_locate_refusal(c.body), c.refusal) << c.body;
}

using Lines = std::vector<std::string>;
using testservers::dxtrade::FakeReply;
using testservers::dxtrade::RecordedRequest;

// The standard-error lines of `run` with their time stamps checked and cut off.
template <class F>
Lines sls_lines(F&& run) {
  ::testing::internal::CaptureStderr();
  // Standard error is captured around run, and each captured line is checked against the time
  // stamp pattern.
  run();
  std::istringstream in(::testing::internal::GetCapturedStderr());
  const std::regex stamp(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] (.*))");
  Lines lines;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // A line without the stamp is kept with an "unstamped: " prefix, so a missing stamp makes the
    // comparison with expected lines fail.
    lines.push_back(std::regex_match(line, m, stamp) ? m[1].str() : "unstamped: " + line);
  }
  return lines;
}

class ShortLocateTest : public testing::DxTradeRestTest {
 protected:
  // Builds the expected cookie line from the jar's current Cookie header: its cookie names and the
  // header's full length.
  std::string cookie_keys_line() {
    const std::string value = broker_->cookies->header();
    return "[sls] Cookie keys: " + debug_list(cookie_names(value)) + " (len=" + std::to_string(value.size()) + ")";
  }
};

TEST_F(ShortLocateTest, TheThreeRequestsWithTheirLines) {
  const std::string base = server_.base_url();
  // This issue answer also sets cookie "sls", so each issue logs "1 cookies updated".
  server_.on("POST", "/api/shortlocate/issue", [](const RecordedRequest&) {
    FakeReply reply = FakeReply::json(200, R"({"status":"PENDING","message":"Requested"})");
    reply.headers.push_back({"Set-Cookie", "sls=1; Path=/"});
    return reply;
  });
  struct Case {
    std::function<Result<void>(DxTradeBroker&)> call;
    std::string target;
    std::string name;
    Lines answer_lines;
  };
  // The query values are percent-encoded (space %20, & %26, = %3D, # %23), a negative quantity
  // goes out as is, and accept and decline name the id with different query keys.
  const Case cases[] = {
      {[](DxTradeBroker& b) { return b.short_locate_issue("ABC", 100); },
       "/api/shortlocate/issue?accountId=A1&symbol=ABC&quantity=100", "issue",
       {"[sls] issue Set-Cookie received: 1 cookies updated",
        R"([sls] issue response (200): {"status":"PENDING","message":"Requested"})"}},
      {[](DxTradeBroker& b) { return b.short_locate_issue("BRK B&x=1", -3); },
       "/api/shortlocate/issue?accountId=A1&symbol=BRK%20B%26x%3D1&quantity=-3", "issue",
       {"[sls] issue Set-Cookie received: 1 cookies updated",
        R"([sls] issue response (200): {"status":"PENDING","message":"Requested"})"}},
      {[](DxTradeBroker& b) { return b.short_locate_accept("SL-1#2"); },
       "/api/shortlocate/accept?accountId=A1&shortLocateOrderId=SL-1%232", "accept",
       {R"([sls] accept response (200): {"status":"ACCEPTED"})"}},
      {[](DxTradeBroker& b) { return b.short_locate_decline("L 9"); },
       "/api/shortlocate/decline?accountId=A1&locateId=L%209", "decline",
       {R"([sls] decline response (200): {"status":"DECLINED"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string cookie_value = cookie();
    // Built before the call, so the cookie line shows the jar as sent; after the first issue that
    // jar already holds sls=1.
    Lines expected = {"[sls] POST " + base + c.target + " (" + c.name + ")", cookie_keys_line()};
    Result<void> result;
    Lines lines = sls_lines([&] { result = c.call(*broker_); });
    EXPECT_TRUE(result.ok()) << result.error().to_string();
    expected.insert(expected.end(), c.answer_lines.begin(), c.answer_lines.end());
    EXPECT_EQ(lines, expected);
    // An empty expected body: these POSTs carry no body and send Content-Length: 0.
    expect_one_common("POST", c.target, cookie_value, "");  // no body, Content-Length: 0
  }
  EXPECT_EQ(broker_->cookies->cookies().at("sls"), "1");  // stored from the issue answer
}

// A FAILED or ERROR issue answer, non-JSON and non-text accept answers, a 400 and a 503 decline,
// and an unreachable host.
TEST_F(ShortLocateTest, RefusalsAndFailures) {
  const std::string base = server_.base_url();
  // The issue handler reads through this pointer, so each step can change the answer before
  // calling issue again.
  const std::string* issue_answer = nullptr;
  server_.on("POST", "/api/shortlocate/issue",
             [&](const RecordedRequest&) { return FakeReply::json(200, *issue_answer); });
  server_.on("POST", "/api/shortlocate/accept", [](const RecordedRequest& r) {
    return FakeReply::json(200, r.query("shortLocateOrderId") == "BIN" ? "\xff\xfe" : "<html>");
  });
  server_.on("POST", "/api/shortlocate/decline", [](const RecordedRequest& r) {
    if (r.query("locateId") == "L1") return FakeReply::json(400, R"({"message":"Locate expired"})");
    return FakeReply::json(503, R"({"status":"busy"})");
  });

  const std::string no_shares = R"({"status":"FAILED","message":"No shares"})";
  issue_answer = &no_shares;
  Result<void> result;
  Lines lines = sls_lines([&] { result = broker_->short_locate_issue("ABC", 100); });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(), "HTTP error: Short locate issue rejected: No shares");
  // The four lines are the POST line, the cookie line, the response, then the REJECTED line.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "[sls] issue response (200): " + no_shares);
  EXPECT_EQ(lines[3], "[sls] issue REJECTED by server: No shares");

  const std::string error_status = R"({"status":"ERROR"})";
  issue_answer = &error_status;
  lines = sls_lines([&] { result = broker_->short_locate_issue("ABC", 100); });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(), "HTTP error: Short locate issue rejected: unknown error");

  lines = sls_lines([&] { result = broker_->short_locate_accept("SL-1"); });
  EXPECT_TRUE(result.ok());  // an answer that is not JSON is a success
  EXPECT_EQ(lines.back(), "[sls] accept response (200): <html>");
  lines = sls_lines([&] { result = broker_->short_locate_accept("BIN"); });
  EXPECT_TRUE(result.ok());  // a body that is not text counts as empty
  EXPECT_EQ(lines.back(), "[sls] accept response (200):");  // standard error's line ends without the blank

  const std::string url = base + "/api/shortlocate/decline?accountId=A1&locateId=L1";
  lines = sls_lines([&] { result = broker_->short_locate_decline("L1"); });
  ASSERT_FALSE(result.ok());
  // A 400 becomes "REJECTED:" with the message taken from the body, whereas the 503 below keeps
  // the whole HTTP text behind "Short locate decline failed:".
  EXPECT_EQ(result.error().to_string(), "HTTP error: REJECTED: Locate expired");
  EXPECT_EQ(lines, (Lines{"[sls] POST " + url + " (decline)", cookie_keys_line(),
                          R"([sls] HTTP 400 response body: {"message":"Locate expired"})",
                          "[sls] decline FAILED: HTTP 400 from " + url +
                              R"(: {"message":"Locate expired"} body={"message":"Locate expired"})"}));

  lines = sls_lines([&] { result = broker_->short_locate_decline("L2"); });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().to_string(), "HTTP error: Short locate decline failed: HTTP 503 from " + base +
                                            R"(/api/shortlocate/decline?accountId=A1&locateId=L2: {"status":"busy"})");

  auto gone = unreachable_broker();
  lines = sls_lines([&] { result = gone->short_locate_decline("L1"); });
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(refused(result.error().to_string(), "HTTP error: Short locate decline failed: "));
  // Without an HTTP answer there is no response line; its place goes to the non-HTTP error line,
  // and the FAILED line ends with an empty body.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "[sls] POST " + gone->base_url + "/api/shortlocate/decline?accountId=A1&locateId=L1 (decline)");
  EXPECT_TRUE(refused(lines[2], "[sls] Non-HTTP error (connection/timeout): "));
  EXPECT_TRUE(refused(lines[3], "[sls] decline FAILED: ", " body="));
}

}  // namespace
}  // namespace qorvane::dxtrade
