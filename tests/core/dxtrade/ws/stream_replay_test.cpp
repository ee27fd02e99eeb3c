// Recorded frames of a connect driven through the whole path: split ->
// parse -> updates -> AccountState::apply, then the resulting state.
#include <fstream>

#include <gtest/gtest.h>

#include "base/debug.hpp"
#include "dxtrade/ws/atmosphere_frame.hpp"
#include "dxtrade/ws/stream_updates.hpp"

namespace qorvane::dxtrade {
namespace {

std::vector<std::string> read_frames(const std::string& name) {
  std::ifstream in(std::string(QORVANE_TEST_DATA_DIR) + "/dxtrade/" + name);
  std::vector<std::string> frames;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) frames.push_back(line);
  }
  return frames;
}

struct Replay {
  AccountState state;
  std::optional<std::string> tracking_id;
  std::size_t messages = 0;
  std::size_t raw = 0;
  std::size_t updates = 0;
};

Replay replay(const std::vector<std::string>& frames) {
  Replay r;
  StreamParser parser;
  for (const auto& text : frames) {
    AtmosphereFrame frame = parser.split(text);
    if (frame.tracking_id) r.tracking_id = frame.tracking_id;
    for (auto& m : frame.messages) {
      ++r.messages;
      r.raw += m.get_if<StreamMessage::Raw>() != nullptr;
      for (auto& u : stream_message_to_updates(std::move(m))) {
        ++r.updates;
        r.state.apply(std::move(u));
      }
    }
  }
  return r;
}

TEST(StreamReplay, ConnectFrames) {
  auto frames = read_frames("connect_frames.txt");
  ASSERT_EQ(frames.size(), 6u);
  ::testing::internal::CaptureStderr();
  Replay r = replay(frames);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[ws] ORDER REJECTED: symbol=AAPL reason=Insufficient buying power\n");

  EXPECT_EQ(r.tracking_id, "3f2b9c1e-7a4d-4e6b-9f10-2c8d5e7a1b34");
  // The unknown type ends as Raw; the QUOTE with a text bid is dropped as
  // Raw too; the summary and the regional book give no update.
  EXPECT_EQ(r.messages, 21u);
  EXPECT_EQ(r.raw, 2u);
  const AccountState& s = r.state;

  ASSERT_TRUE(s.current_account);
  EXPECT_EQ(s.current_account->id, "A1");
  EXPECT_EQ(s.current_account->paper_money, true);
  ASSERT_EQ(s.accounts.size(), 2u);
  EXPECT_EQ(s.accounts[1].id, "2002");
  EXPECT_EQ(s.accounts[1].paper_money, false);

  ASSERT_TRUE(s.metrics);
  EXPECT_EQ(s.metrics->equity, 100250.75);
  EXPECT_EQ(s.metrics->stockBuyingPower, 50000.0);
  EXPECT_FALSE(s.metrics->netLiquidation);
  EXPECT_EQ(s.metrics_cache.at("2002").equity, 5000.0);

  // Positions sent before the accounts waited for them; the missing symbol
  // comes from the instrument list.
  ASSERT_EQ(s.positions.size(), 2u);
  EXPECT_EQ(s.positions[0].symbol, "AAPL");
  EXPECT_EQ(s.positions[1].symbol, "MSFT");
  EXPECT_EQ(s.positions[1].quantity, -20.0);

  ASSERT_EQ(s.orders.size(), 2u);  // the other account's orders were dropped
  const Order& limit = s.orders[0];
  EXPECT_EQ(limit.orderId, "5001");
  EXPECT_EQ(limit.account, "A1");
  EXPECT_EQ(limit.instrument, "AAPL");
  EXPECT_EQ(limit.side, "BUY");
  EXPECT_EQ(limit.tif, "DAY");
  EXPECT_EQ(limit.issueTime, "2023-11-14T22:13:20Z");
  EXPECT_EQ(limit.transactionTime, "2023-11-14T22:13:25Z");
  EXPECT_EQ(limit.rejectReason, "Insufficient buying power");
  ASSERT_TRUE(limit.legs);
  EXPECT_FALSE(limit.legs->at(0).filledQuantity);  // sent as text
  const Order& market = s.orders[1];
  EXPECT_EQ(market.side, "SELL");
  EXPECT_EQ(market.tif, "GTC");
  EXPECT_EQ(market.rejectReason, "Short sale|locate required");

  ASSERT_EQ(s.instruments.size(), 3u);
  EXPECT_EQ(s.instruments[0].id, "1001");
  EXPECT_EQ(s.instruments[0].additionalFields->at("exchange"), "NASDAQ|NMS");
  EXPECT_EQ(s.instruments[2].symbol, "BRK|B");

  const Quote& aapl = s.quotes.at("AAPL");
  EXPECT_EQ(aapl.bid, 150.2);  // the last frame's quote
  EXPECT_EQ(aapl.ask, 150.12);
  EXPECT_EQ(aapl.last, 150.11);
  EXPECT_EQ(aapl.volume, 1234567);
  EXPECT_EQ(aapl.time, 1700000021000);
  EXPECT_EQ(s.quotes.at("MSFT").ask, 370.05);

  EXPECT_EQ(s.user_settings.at("theme"), "dark");
  EXPECT_TRUE(s.has_default_stock_route());
  EXPECT_EQ(s.default_routes.at("A1").at("OPTION"), "CBOE");
  EXPECT_EQ(s.short_locate_destinations, (std::vector<std::string>{"LOCA", "LOCB"}));

  // The quote for locate 9001 replaced its order form.
  ASSERT_EQ(s.short_locate_requests.size(), 1u);
  const ShortLocateRequest& locate = s.short_locate_requests[0];
  EXPECT_EQ(locate.id, "9001");
  EXPECT_EQ(locate.status, ShortLocateStatus::Quoted);
  EXPECT_EQ(locate.requested_quantity, 500);
  EXPECT_EQ(locate.offer, (ShortLocateOffer{"2023-11-14T22:14:50Z", 400, 0.05, 20.0}));
  EXPECT_EQ(locate.created_at, "2023-11-14T22:13:50Z");
}

// The same frames cut into their envelopes by the size prefixes give the
// same messages: no envelope is lost or cut at a "|" of its text.
TEST(StreamReplay, EveryEnvelopeOfTheFramesIsRead) {
  std::size_t envelopes = 0;
  for (const auto& text : read_frames("connect_frames.txt")) {
    for (std::size_t at = 0; at < text.size();) {
      std::size_t bar = text.find('|', at);
      std::size_t length = std::stoul(text.substr(at, bar - at));
      envelopes += text[bar + 1] == '{';
      at = bar + 1 + length + 1;
    }
  }
  ::testing::internal::CaptureStderr();
  Replay r = replay(read_frames("connect_frames.txt"));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.messages, envelopes);
}

// With the debug switch off the whole path writes no debug line (and so
// formats none: lines are built only behind the switch).
TEST(StreamReplay, NoDebugLinesWhileTheSwitchIsOff) {
  if (debug_enabled()) GTEST_SKIP() << "QORVANE_DEBUG is set in this environment";
  std::size_t lines = 0;
  set_debug_sink([&](std::string_view) { ++lines; });
  ::testing::internal::CaptureStderr();
  replay(read_frames("connect_frames.txt"));
  split_atmosphere_frame("X|{|[1]|" + std::string(36, 'a'));
  ::testing::internal::GetCapturedStderr();
  set_debug_sink(nullptr);
  EXPECT_EQ(lines, 0u);
}

}  // namespace
}  // namespace qorvane::dxtrade
