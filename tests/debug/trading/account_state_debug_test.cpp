// The "[state]" diagnostic lines, with the debug switch on (ctest sets QORVANE_DEBUG).
#include <gtest/gtest.h>

#include "trading/account_state.hpp"
#include "base/debug.hpp"

namespace qorvane {
namespace {

// Fixture that captures every "[state]" line; TearDown drops the sink because the lambda holds
// this.
class CapturedLines : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(debug_enabled()) << "run with QORVANE_DEBUG set";
    set_debug_sink([this](std::string_view line) { lines.emplace_back(line); });
  }
  void TearDown() override { set_debug_sink(nullptr); }
  std::vector<std::string> lines;
};

// An Account with only its id set, enough for the list and current-account fields.
Account account(std::string id) {
  Account a;
  a.id = std::move(id);
  return a;
}

TEST_F(CapturedLines, StateLinesInOrder) {
  AccountState s;
  Order o;
  o.orderId = "1";
  // Orders arrive before any account is known, so they write nothing here; their "Applying 1
  // buffered orders" line appears only once account A becomes current.
  s.apply(StateUpdate::Orders{"A", {o}});
  s.apply(StateUpdate::Accounts{{account("A")}, account("A")});
  AccountMetrics m;
  m.equity = 1000;
  m.stockBuyingPower = 2500.5;
  s.apply(StateUpdate::AccountMetrics{m, "A"});
  // Z is not among the accounts, so the switch is refused: the next switch still reports
  // old=Some("A").
  s.apply(StateUpdate::AccountSwitched{"Z"});
  s.apply(StateUpdate::AccountSwitched{"A"});
  Quote q;
  q.symbol = "AAPL";
  // A bid of 1e16 must print as 1e16, not as a long run of digits.
  q.bid = 1e16;
  s.apply(StateUpdate::PriceUpdate{q});
  Instrument i;
  i.symbol = "AAPL";
  // The quote inside the value shows escaped in the line, proving the map is printed as quoted
  // text.
  i.additionalFields = json::TextMap{{"k", "v\"1"}};
  // A default Instrument has no symbol and no fields, so both print as None.
  Instrument none;
  s.apply(StateUpdate::Instruments{{i, none}});
  s.apply(StateUpdate::ShortLocateDestinations{{"X", "Y"}});
  s.apply(StateUpdate::ShortLocateUpdate{ShortLocateRequest{"7", "AAPL", "X", "", std::nullopt, 1,
                                                            ShortLocateStatus::Expired}});
  s.apply(StateUpdate::OrderRejection{"C", "AAPL", "halted"});
  s.apply(StateUpdate::DefaultRoutes{{{"A", {{"STOCK", "R"}}}}});
  s.apply(StateUpdate::UserSettings{{{"a", "1"}, {"b", "2"}}});
  // A heartbeat writes no line: the expected list ends at USER_SETTINGS.
  s.apply(StateUpdate::Heartbeat{});

  const std::vector<std::string> expected = {
      "[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=1",
      "[state] Account changed — metrics_cached=false",
      "[state] Applying 1 buffered orders for account A",
      "[state] ACCOUNT_METRICS accountId=\"A\" current=Some(\"A\") matches=true",
      "[state] Metrics values: equity=Some(1000.0) bp=Some(2500.5) openPl=None dayRpl=None",
      "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=Z",
      "[state] ACCOUNT_SWITCHED: account Z not found in accounts list",
      "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=A",
      "[state] Switched to account A, same=true, metrics_cached=true",
      "[state] PRICE_UPDATE symbol=AAPL bid=Some(1e16) ask=None last=None",
      "[state] INSTRUMENT sym=Some(\"AAPL\") additionalFields=Some({\"k\": \"v\\\"1\"})",
      "[state] INSTRUMENT sym=None additionalFields=None",
      "[state] SHORT_LOCATE_DESTINATIONS: [\"X\", \"Y\"]",
      "[state] SHORT_LOCATE_UPDATE: id=7 symbol=AAPL status=Expired",
      "[state] ORDER_REJECTION: code=C symbol=AAPL reason=halted",
      "[state] DEFAULT_ROUTES: {\"A\": {\"STOCK\": \"R\"}}",
      "[state] USER_SETTINGS: 2 keys",
  };
  // The whole sequence is compared at once, so any extra, missing or reordered line fails.
  EXPECT_EQ(lines, expected);
}

TEST_F(CapturedLines, BufferedPositionsLine) {
  AccountState s;
  // Positions for B are held until B becomes current.
  s.apply(StateUpdate::Positions{"B", {Position{}, Position{}}});
  s.apply(StateUpdate::Accounts{{account("B")}, account("B")});
  // ACCOUNTS, the account-change line, then the buffered positions as the third line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "[state] Applying 2 buffered positions for account B");
}

}  // namespace
}  // namespace qorvane
