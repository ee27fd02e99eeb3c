// The terminal's keys against a real dxTrade broker whose server stalls:
// every call blocks the terminal's thread, so each must end with the
// agent's deadline error in the status line, within the deadline, instead
// of freezing the screen (r, whose history request only logs a failure,
// still ends within it).
#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/dxtrade_rest_fixture.hpp"
#include "tui/main/key_fixture.hpp"

namespace qorvane {
namespace {

using namespace std::chrono_literals;
using testing::ch;
using testing::key;
using testing::typed;
using testservers::dxtrade::FakeReply;
using testservers::dxtrade::RecordedRequest;
using tk::Key;

constexpr auto kDeadline = 150ms;

std::vector<tk::KeyEvent> join(std::initializer_list<std::vector<tk::KeyEvent>> parts) {
  std::vector<tk::KeyEvent> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class StalledBrokerKeys : public testing::DxTradeRestTest {
 protected:
  StalledBrokerKeys() : DxTradeRestTest(std::nullopt, kDeadline) {}

  void SetUp() override {
    DxTradeRestTest::SetUp();
    FakeReply stall;
    stall.stall = true;
    for (const char* path : {"/api/prospectiveMetrics/orders/single", "/api/orders/single", "/api/positions/close",
                             "/api/accounts/switch", "/api/orders/historyToOrders"}) {
      server_.on("POST", path, [stall](const RecordedRequest&) { return stall; });
    }
    server_.on("DELETE", "/api/orders/cancel", [stall](const RecordedRequest&) { return stall; });
    app_.broker = broker_;
    app_.state.current_account = testing::account("A1", true);
    app_.state.accounts = {testing::account("A1", true), testing::account("A2", true)};
    app_.state.quotes["AAPL"] = testing::quote("AAPL", 10.0, 10.02, std::nullopt);
    app_.state.positions = {testing::position("AAPL", 100, "P1")};
    app_.state.orders = {testing::order("C1", std::nullopt, "WORKING", "AAPL")};
    app_.merge_orders();
    app_.active_symbol = "AAPL";
  }

  // Presses the keys; how long the last one blocked.
  std::chrono::steady_clock::duration press(const std::vector<tk::KeyEvent>& keys) {
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) handle_key(app_, keys[i]);
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();  // the "[order]" lines
    handle_key(app_, keys.back());
    ::testing::internal::GetCapturedStderr();
    return std::chrono::steady_clock::now() - start;
  }

  App app_{Config()};
};

TEST_F(StalledBrokerKeys, EveryBrokerKeyEndsWithinItsDeadlines) {
  const std::string timed_out = "HTTP error: Operation timed out after";
  struct Case {
    const char* name;
    std::vector<tk::KeyEvent> keys;
    int exchanges;  // stalled requests the key makes, each bounded by the deadline
    std::function<const std::string&(const App&)> text;
    std::string prefix;
  };
  auto status = [](const App& a) -> const std::string& { return a.status; };
  const Case cases[] = {
      // The symbol and price are prefilled, so Qty has the focus.
      {"order entry Enter", join({{ch('b')}, typed("5"), {key(Key::Enter)}}), 2,
       [](const App& a) -> const std::string& { return a.entry_status; }, "Error: " + timed_out},
      {"limit hotkey", {ch('!', tk::KeyModifiers::Shift)}, 2, status, "Buy error: " + timed_out},
      {"x on the order", {key(Key::Tab), ch('x')}, 1, status, "Cancel error: " + timed_out},
      {"x on the position", {key(Key::Tab), ch('x')}, 1, status, "Close error: " + timed_out},
      {"a, Enter on another account", {ch('a'), ch('j'), key(Key::Enter)}, 1, status, "Switch error: " + timed_out},
      // The history request's failure is only a debug line.
      {"r", {ch('r')}, 1, status, "Refreshed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.mode = Mode::Main;
    const auto took = press(c.keys);
    EXPECT_EQ(c.text(app_).rfind(c.prefix, 0), 0u) << c.text(app_);
    EXPECT_GE(took, c.exchanges * kDeadline - 20ms);
    EXPECT_LT(took, c.exchanges * kDeadline + 700ms);
  }
}

}  // namespace
}  // namespace qorvane
