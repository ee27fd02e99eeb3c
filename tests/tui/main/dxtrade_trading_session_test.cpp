// The real qorvane-tui in tmux trading against the fake dxTrade server (run
// in this process, so its record of every request can be read): an order
// from the order entry shown from the stream and cancelled with x, an
// account switch that the header follows, a limit hotkey at the quote plus
// its offset, and r asking for the New York day's history; an order the
// platform redirects to another host. Each a scripted session; the connect
// runs with its production waits (some seven seconds). Runs only with a
// throw-away keyring (scripts/with-keyring.sh).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"
#include "trading/credentials/credentials.hpp"
#include "json/number_text.hpp"
#include "main/ny_day_window.hpp"
#include "testservers/dxtrade/fake_dxtrade_server.hpp"
#include "support/eventually.hpp"
#include "support/tmux_pane.hpp"
#include "tui/main/dxtrade_keys.hpp"
#include "tui/main/keyring_tmux.hpp"
#include "tui/main/run_binary.hpp"

namespace qorvane {
namespace {

using testing::quoted;
using testing::TmuxPane;
using testservers::dxtrade::FakeDxTradeServer;
using testservers::dxtrade::FakeReply;
using testservers::dxtrade::RecordedRequest;

class DxTradeTradingSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto missing = testing::keyring_tmux_missing()) GTEST_SKIP() << *missing;
  }

  std::string program() const {
    const auto config = dir_ / "config.toml";
    testing::write_file(config, "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"" + server_.base_url() +
                                    "\"\n\n[[hotkeys]]\nkey = \"Shift+!\"\naction = \"limit_buy\"\n"
                                    "quantity = 3.0\nprice_offset = 0.25\n");
    return testing::keyring_program(dir_, config);
  }

  // The body of the last request to `path`, once it has arrived.
  std::string last_body(const std::string& path, std::size_t count) {
    EXPECT_TRUE(server_.wait_until([&] { return server_.requests_to(path).size() >= count; })) << path;
    auto requests = server_.requests_to(path);
    return requests.size() >= count ? requests[count - 1].body : std::string();
  }

  // Whether one line of the screen holds every one of `parts`.
  static bool row_with(const std::string& screen, std::initializer_list<const char*> parts) {
    std::size_t begin = 0;
    while (begin < screen.size()) {
      std::size_t end = screen.find('\n', begin);
      if (end == std::string::npos) end = screen.size();
      const std::string line = screen.substr(begin, end - begin);
      bool all = true;
      for (const char* part : parts) all = all && line.find(part) != std::string::npos;
      if (all) return true;
      begin = end + 1;
    }
    return false;
  }

  // Whether the one highlighted row of the screen (the selected row, drawn
  // on a blue background) holds every one of `parts`, waiting a little for
  // the frame that shows it.
  static ::testing::AssertionResult highlighted_row_has(const TmuxPane& pane,
                                                        std::initializer_list<const char*> parts) {
    std::vector<std::string> rows;
    const bool found = testing::eventually(
        [&] {
          rows = highlighted_rows(pane.styled_screen());
          if (rows.size() != 1) return false;
          for (const char* part : parts)
            if (rows[0].find(part) == std::string::npos) return false;
          return true;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(50));
    if (found) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << rows.size() << " highlighted rows:";
    for (const auto& row : rows) failure << "\n  " << row;
    return failure << "\n" << pane.screen();
  }

  // The text of every line that has characters on a blue background, from
  // tmux's styled capture (SGR 44, or 48;5;4, sets it; 0, 49 and other
  // backgrounds end it).
  static std::vector<std::string> highlighted_rows(const std::string& styled) {
    std::vector<std::string> rows;
    std::string text;
    bool blue = false, any = false;
    for (std::size_t i = 0; i < styled.size(); ++i) {
      const char c = styled[i];
      if (c == '\x1b' && i + 1 < styled.size() && styled[i + 1] == '[') {
        const std::size_t end = styled.find('m', i + 2);
        if (end == std::string::npos) break;
        std::vector<int> params;
        std::string_view list(styled.data() + i + 2, end - i - 2);
        while (true) {
          const std::size_t semi = list.find(';');
          const std::string_view p = list.substr(0, semi);
          params.push_back(p.empty() ? 0 : std::atoi(std::string(p).c_str()));
          if (semi == std::string_view::npos) break;
          list.remove_prefix(semi + 1);
        }
        for (std::size_t k = 0; k < params.size(); ++k) {
          const int p = params[k];
          if (p == 0 || p == 49 || (p >= 40 && p <= 47 && p != 44) || (p >= 100 && p <= 107)) blue = false;
          if (p == 44) blue = true;
          if ((p == 38 || p == 48) && k + 2 < params.size() && params[k + 1] == 5) {
            if (p == 48) blue = params[k + 2] == 4;
            k += 2;
          }
        }
        i = end;
      } else if (c == '\n') {
        if (any) rows.push_back(text);
        text.clear();
        any = false;
        blue = false;
      } else {
        text.push_back(c);
        any = any || (blue && c != ' ');
      }
    }
    if (any) rows.push_back(text);
    return rows;
  }

  testing::KeyringLoginRemoved login_removed_;  // the login the test stores
  testing::ScratchDir dir_;
  FakeDxTradeServer server_;
};

TEST_F(DxTradeTradingSession, OrderCancelSwitchHotkeyAndRefresh) {
  ASSERT_TRUE(save_credentials("trader", "s3cret").ok());
  TmuxPane pane("sh -c " + quoted(program()));
  ASSERT_NO_FATAL_FAILURE(testing::connect_to(pane, server_));
  ASSERT_TRUE(pane.wait_for("Orders (1)")) << pane.screen();

  // b, a symbol, a quantity and a price, Enter: the server's answer in the
  // popup, the order in the server's record and, from the stream, in the table.
  ASSERT_NO_FATAL_FAILURE(testing::enter_order(pane, "amd", "3", "12.5"));
  ASSERT_TRUE(pane.wait_for(R"(Sent: {"orderId":"7001")")) << pane.screen();
  const std::string order = last_body("/api/orders/single", 1);
  ASSERT_FALSE(server_.tracking_ids().empty());
  EXPECT_TRUE(std::regex_match(
      order, std::regex(R"(\{"accountId":"A1","additionalParameters":\{"DXBRO_ROUTING":"SMART"\},)"
                        R"("legs":\[\{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AMD"\}\],"limitPrice":12\.5,)"
                        R"("orderSide":"BUY","orderType":"LIMIT","quantity":3,"requestId":"gwt-uid-[1-9][0-9]{3}-)" +
                        server_.tracking_ids().back() + R"(","timeInForce":"DAY"\})")))
      << order;
  pane.keys("Escape");
  ASSERT_TRUE(pane.wait_gone(" Order Entry ")) << pane.screen();  // else Esc and Tab may read as Alt+Tab
  ASSERT_TRUE(pane.wait_for("Orders (2)")) << pane.screen();
  EXPECT_TRUE(row_with(pane.screen(), {"AMD", "BUY", "LIMIT", "3.0", "12.50"})) << pane.screen();

  // x on it (the newest order is the first row): the table shows it cancelled.
  pane.keys("Tab");
  pane.keys("x");
  ASSERT_TRUE(pane.wait_for("Cancelling 7001")) << pane.screen();
  ASSERT_TRUE(pane.wait_for("CANCELLED")) << pane.screen();
  EXPECT_TRUE(row_with(pane.screen(), {"AMD", "CANCELLED"})) << pane.screen();
  ASSERT_EQ(server_.requests_to("/api/orders/cancel").size(), 1u);
  EXPECT_EQ(server_.requests_to("/api/orders/cancel")[0].target, "/api/orders/cancel?accountId=A1&orderChainId=7001");

  // a lists the accounts; Enter on the second switches, and the header
  // follows the stream's ACCOUNT_SWITCHED.
  pane.keys("a");
  ASSERT_TRUE(pane.wait_for("DX-A2")) << pane.screen();
  EXPECT_NE(pane.screen().find("DX-L1"), std::string::npos) << pane.screen();
  pane.keys("j");
  pane.keys("Enter");
  ASSERT_TRUE(pane.wait_for("Switching to A2")) << pane.screen();
  ASSERT_TRUE(pane.wait_for(" dxtrade   DX-A2")) << pane.screen();
  ASSERT_TRUE(pane.wait_for("TSLA")) << pane.screen();
  EXPECT_EQ(server_.current_account(), "A2");

  // A limit hotkey on the active symbol: the ask of the quote on screen plus
  // the binding's offset.
  pane.keys("Tab");  // the positions table: TSLA becomes the active symbol
  ASSERT_TRUE(server_.wait_until([&] {
    for (const auto& r : server_.requests_to("/api/marketdata"))
      if (r.body.find("TSLA") != std::string::npos) return true;
    return false;
  }));
  ASSERT_TRUE(pane.wait_for("TSLA  Bid ")) << pane.screen();  // the subscription's own quote first
  server_.push(testservers::dxtrade::frame_of(
      {testservers::dxtrade::envelope("QUOTE", "null", R"([{"symbol":"TSLA","bid":250.1,"ask":250.2}])")}));
  ASSERT_TRUE(pane.wait_for("Ask 250.20")) << pane.screen();
  pane.text("!");
  ASSERT_TRUE(pane.wait_for(R"(Buy TSLA ×3 @ 250.45 → {"orderId":"7002","status":"ACCEPTED"})")) << pane.screen();
  const std::string hotkey_order = last_body("/api/orders/single", 2);
  EXPECT_NE(hotkey_order.find(R"("limitPrice":)" + json::real_written(250.2 + 0.25) + R"(,"orderSide":"BUY")"),
            std::string::npos)
      << hotkey_order;
  EXPECT_NE(hotkey_order.find(R"("accountId":"A2")"), std::string::npos) << hotkey_order;

  // r asks for the order history of the New York day and keeps the
  // positions the stream delivered.
  const std::size_t histories = server_.requests_to("/api/orders/historyToOrders").size();
  const DayWindow before = ny_day_window();
  pane.keys("r");
  ASSERT_TRUE(pane.wait_for("Refreshed")) << pane.screen();
  const DayWindow after = ny_day_window();
  ASSERT_TRUE(server_.wait_until(
      [&] { return server_.requests_to("/api/orders/historyToOrders").size() == histories + 1; }));
  const RecordedRequest history = server_.requests_to("/api/orders/historyToOrders").back();
  const std::int64_t from = std::stoll(history.query("from").value_or("0"));
  const std::int64_t to = std::stoll(history.query("to").value_or("0"));
  EXPECT_TRUE(from == before.from || from == after.from) << history.target;
  EXPECT_GE(to, before.to);
  EXPECT_LE(to, after.to);
  EXPECT_NE(pane.screen().find("Positions (1)"), std::string::npos) << pane.screen();

  pane.keys("q");
  for (int i = 0; i < 100 && pane.alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(pane.alive());
  const std::string err = testing::read_file(dir_ / "stderr.txt");
  EXPECT_NE(err.find("[order] POST " + server_.base_url() + "/api/orders/single (order)"), std::string::npos) << err;
  EXPECT_EQ(err.find("thread failed"), std::string::npos) << err;
}

// The highlighted row, and the quote line and hotkeys with it, stay on the
// order the trader chose while new orders and new versions move the rows of
// the newest-first table: a hotkey's order comes in above it, and its own
// cancelled version moves to the top.
TEST_F(DxTradeTradingSession, HighlightStaysOnTheChosenOrderWhenRowsMove) {
  ASSERT_TRUE(save_credentials("trader", "s3cret").ok());
  TmuxPane pane("sh -c " + quoted(program()));
  ASSERT_NO_FATAL_FAILURE(testing::connect_to(pane, server_));
  ASSERT_TRUE(pane.wait_for("Orders (1)")) << pane.screen();
  // A second working order, newer than the AAPL one: the AAPL order is the last row.
  server_.push(testservers::dxtrade::frame_of({testservers::dxtrade::envelope(
      "ORDERS", R"("A1")",
      R"([{"orderId":"5002","type":"LIMIT","instrument":"TSLA","side":"SELL","status":"WORKING",)"
      R"("quantity":20,"limitPrice":265.0,"createdTime":1700000030000}])")}));
  ASSERT_TRUE(pane.wait_for("Orders (2)")) << pane.screen();

  pane.keys("Tab");
  pane.keys("k");
  ASSERT_TRUE(pane.wait_for("AAPL  Bid ")) << pane.screen();
  EXPECT_TRUE(highlighted_row_has(pane, {"AAPL", "BUY", "LIMIT", "50.0", "149.50", "WORKING"}));

  // The hotkey buys the chosen symbol; its order comes in at the top.
  pane.text("!");
  ASSERT_TRUE(pane.wait_for_all({"Buy AAPL ×3 @", "Orders (3)"})) << pane.last_screen();
  EXPECT_TRUE(highlighted_row_has(pane, {"AAPL", "BUY", "LIMIT", "50.0", "149.50", "WORKING"}));
  EXPECT_NE(pane.screen().find("AAPL  Bid "), std::string::npos) << pane.screen();
  EXPECT_TRUE(row_with(pane.screen(), {"AAPL", "BUY", "LIMIT", "3.0"})) << pane.screen();

  // x cancels exactly the chosen order, and the highlight goes with its
  // cancelled version to the top.
  pane.keys("x");
  ASSERT_TRUE(pane.wait_for_all({"Cancelling 5001", "CANCELLED"})) << pane.last_screen();
  ASSERT_EQ(server_.requests_to("/api/orders/cancel").size(), 1u);
  EXPECT_EQ(server_.requests_to("/api/orders/cancel")[0].target, "/api/orders/cancel?accountId=A1&orderChainId=5001");
  EXPECT_TRUE(highlighted_row_has(pane, {"AAPL", "BUY", "LIMIT", "50.0", "149.50", "CANCELLED"}));
  const std::string screen = pane.screen();
  EXPECT_LT(screen.find("CANCELLED"), screen.find("TSLA")) << screen;  // the top row now
  EXPECT_NE(screen.find("AAPL  Bid "), std::string::npos) << screen;

  pane.keys("q");
  for (int i = 0; i < 100 && pane.alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(pane.alive());
}

// The platform answers an order with a redirect to another host: the
// status line shows the refusal, the other host hears nothing, and the next
// order of the session goes through.
TEST_F(DxTradeTradingSession, AnOrderRedirectedToAnotherHostIsRefusedAndTheNextIsAccepted) {
  FakeDxTradeServer elsewhere;
  const std::string location = elsewhere.base_url() + "/api/orders/single";
  auto first = std::make_shared<std::atomic<bool>>(true);
  server_.on("POST", "/api/orders/single", [first, location](const RecordedRequest&) -> std::optional<FakeReply> {
    if (first->exchange(false)) return FakeReply::redirect(307, location);
    return std::nullopt;
  });
  ASSERT_TRUE(save_credentials("trader", "s3cret").ok());
  TmuxPane pane("sh -c " + quoted(program()), 200, 30);
  ASSERT_NO_FATAL_FAILURE(testing::connect_to(pane, server_));
  ASSERT_TRUE(pane.wait_for("Positions (2)")) << pane.screen();
  pane.keys("j");  // the second position, MSFT, becomes the active symbol
  ASSERT_TRUE(pane.wait_for("MSFT  Bid ")) << pane.screen();
  server_.push(testservers::dxtrade::frame_of(
      {testservers::dxtrade::envelope("QUOTE", "null", R"([{"symbol":"MSFT","bid":180.1,"ask":180.2}])")}));
  ASSERT_TRUE(pane.wait_for("Ask 180.20")) << pane.screen();

  pane.text("!");
  ASSERT_TRUE(pane.wait_for("Buy error: HTTP error: refused redirect to " + location + ": it leaves http://127.0.0.1:" +
                            std::to_string(server_.port())))
      << pane.screen();
  EXPECT_EQ(elsewhere.connections_accepted(), 0u);

  pane.text("!");
  ASSERT_TRUE(pane.wait_for(R"(Buy MSFT ×3 @ 180.45 → {"orderId":"7001","status":"ACCEPTED"})")) << pane.screen();
  auto orders = server_.requests_to("/api/orders/single");
  ASSERT_EQ(orders.size(), 2u);
  EXPECT_EQ(orders[1].header("Cookie"), orders[0].header("Cookie"));
  EXPECT_EQ(elsewhere.connections_accepted(), 0u);
  pane.keys("q");
}

}  // namespace
}  // namespace qorvane
