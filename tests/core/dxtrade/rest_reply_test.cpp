// The replies that search and instrument information read as JSON, when
// their body breaks off after the headers: the deadline's own text when it
// ran out, else the JSON reader's "Failed to read JSON: ". And the body of
// a cancel or close that cannot be read as text.
#include "dxtrade/rest_reply.hpp"

#include <chrono>
#include <functional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/dxtrade_rest_fixture.hpp"
#include "support/half_reply_server.hpp"

namespace qorvane::dxtrade {
namespace {

using testing::HalfReplyServer;
using testservers::dxtrade::FakeReply;
using testservers::dxtrade::RecordedRequest;

template <class T>
Error error_of(const Result<T>& result) {
  return result.ok() ? Error::Http("no failure") : result.error();
}

// The deadline cuts the stalled bodies short; it is long enough that the
// login and the answers that do come never meet it on a loaded machine.
class BrokenReplyTest : public testing::DxTradeRestTest {
 protected:
  BrokenReplyTest() : DxTradeRestTest(std::nullopt, std::chrono::seconds(1)) {}
};

TEST_F(BrokenReplyTest, ABodyBrokenOffSaysWhy) {
  struct Case {
    const char* name;
    HalfReplyServer::Then then;
    std::function<Error(DxTradeBroker&)> call;
    std::string pattern;  // the whole error text
  };
  auto search = [](DxTradeBroker& b) { return error_of(b.search_symbols("AA")); };
  auto info = [](DxTradeBroker& b) { return error_of(b.instrument_info("MSFT")); };
  const std::string deadline = "IO error: Operation timed out after [0-9]+ milliseconds with 7 out of 100 bytes received";
  const std::string cut = "IO error: Failed to read JSON: transfer closed with 93 bytes remaining to read";
  const Case cases[] = {
      {"search, deadline", HalfReplyServer::Then::Stall, search, deadline},
      {"search, connection closed", HalfReplyServer::Then::Close, search, cut},
      {"instrument, deadline", HalfReplyServer::Then::Stall, info, deadline},
      {"instrument, connection closed", HalfReplyServer::Then::Close, info, cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HalfReplyServer half(c.then);
    auto broker = make_broker(half.base_url());
    const Error error = c.call(*broker);
    EXPECT_EQ(error.kind(), Error::Kind::Io);
    EXPECT_TRUE(std::regex_match(error.to_string(), std::regex(c.pattern))) << error.to_string();
  }
}

TEST_F(BrokenReplyTest, CancelAndCloseAnswersThatAreNotTextFailWithTheReadError) {
  for (const char* path : {"/api/orders/cancel", "/api/positions/close"}) {
    server_.on(path == std::string("/api/orders/cancel") ? "DELETE" : "POST", path,
               [](const RecordedRequest&) { return FakeReply::json(200, "\xff\xfe"); });
  }
  auto cancelled = broker_->cancel_order("A1", "5001");
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().to_string(), "IO error: stream did not contain valid UTF-8");
  auto closed = broker_->close_position("PC-AAPL", "AAPL");
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().to_string(), "IO error: stream did not contain valid UTF-8");

  HalfReplyServer half(HalfReplyServer::Then::Close);
  auto cut = make_broker(half.base_url())->cancel_order("A1", "5001");
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().to_string(), "IO error: transfer closed with 93 bytes remaining to read");
}

}  // namespace
}  // namespace qorvane::dxtrade
