// The Switch Account popup: moving through the accounts, the live-account
// guard, the switch itself, and the orders table after a switch.
#include "main/switch_account.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"
#include "main/debug_log.hpp"
#include "tui/main/key_fixture.hpp"

namespace qorvane {
namespace {

using testing::account;
using testing::ch;
using testing::key;
using testing::KeyFixture;
using testing::order;
using tk::Key;

// One row of the movement table: how many accounts the popup lists, where the selection starts,
// the keys pressed, and the selection and mode expected afterwards.
struct MoveCase {
  const char* name;
  std::size_t accounts;
  std::size_t start;
  std::vector<tk::KeyEvent> keys;
  std::size_t selection;
  Mode mode;
};

// Every account here is paper (second argument true), so the live guard never applies. Rows show
// wrap-around in both directions: Up from row 0 of 3 lands on 2, and Down from row 2 lands on 0.
// Also j,j,k from 0 ends on 1, since only lower-case j and k move. Esc and q close without
// touching the selection.
TEST(SwitchAccountKeys, MovingAndClosing) {
  const MoveCase cases[] = {
      {"Up on the first row selects the last", 3, 0, {key(Key::Up)}, 2, Mode::SwitchAccount},
      {"Down on the last row selects the first", 3, 2, {key(Key::Down)}, 0, Mode::SwitchAccount},
      {"j and k", 3, 0, {ch('j'), ch('j'), ch('k')}, 1, Mode::SwitchAccount},
      {"capitals and other keys do nothing",
       3, 1, {ch('J'), ch('K'), ch('Q'), key(Key::Tab), key(Key::Left)}, 1, Mode::SwitchAccount},
      {"an empty list does not move", 0, 0, {key(Key::Up), key(Key::Down), key(Key::Enter)}, 0,
       Mode::SwitchAccount},
      {"Esc closes", 3, 1, {key(Key::Esc)}, 1, Mode::Main},
      {"q closes", 3, 1, {ch('q')}, 1, Mode::Main},
  };
  for (const auto& c : cases) {
    // Names the failing row in the gtest output, since all rows share one test.
    SCOPED_TRACE(c.name);
    KeyFixture f;
    f.connect();
    // Accounts are named A0, A1, … so each row of the list is distinct.
    for (std::size_t i = 0; i < c.accounts; ++i) f.app.state.accounts.push_back(account("A" + std::to_string(i), true));
    f.app.mode = Mode::SwitchAccount;
    f.app.switch_selection = c.start;
    f.press(c.keys);
    EXPECT_EQ(f.app.switch_selection, c.selection);
    EXPECT_EQ(f.app.mode, c.mode);
    // Moving and closing stay local: the fake broker records no call at all.
    EXPECT_TRUE(f.broker->calls().empty());
  }
}

// One Enter scenario: B's paper flag (nullopt means absent), the allow_live setting, the error the
// fake broker returns from switch_account, and the status, mode and broker activity expected.
struct SwitchCase {
  const char* name;
  std::optional<bool> paper;
  bool allow_live;
  std::optional<Error> error;
  std::string status;
  Mode mode;
  bool switched;
};

// Selection 1 is always B. A blocked switch keeps the popup, makes no call and keeps the orders
// table. A refused one closes the popup after one call, still keeping the table. A successful one
// calls switch_account, then requests order history, and empties the table.
TEST(SwitchAccountKeys, EnterSwitchesUnlessTheAccountIsLive) {
  const SwitchCase cases[] = {
      {"a paper account", true, false, std::nullopt, "Switching to B", Mode::Main, true},
      {"a live account is blocked", false, false, std::nullopt,
       "Blocked: B is a live account (enable allow_live to trade live)", Mode::SwitchAccount, false},
      {"no paper flag counts as live", std::nullopt, false, std::nullopt,
       "Blocked: B is a live account (enable allow_live to trade live)", Mode::SwitchAccount, false},
      {"allow_live lets a live account through", false, true, std::nullopt, "Switching to B", Mode::Main, true},
      {"a refused switch", true, false, Error::Http("denied"), "Switch error: HTTP error: denied", Mode::Main, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyFixture f;
    f.connect();
    f.app.config.account.allow_live = c.allow_live;
    f.app.state.accounts = {account("A", true), account("B", c.paper)};
    // One preloaded order lets the table size tell whether the switch cleared it.
    f.set_orders({order("C1", std::nullopt, "NEW", "AAPL")});
    f.broker->switch_account_error = c.error;
    f.app.mode = Mode::SwitchAccount;
    f.app.switch_selection = 1;
    f.press({key(Key::Enter)});
    EXPECT_EQ(f.app.status, c.status);
    EXPECT_EQ(f.app.mode, c.mode);
    const auto calls = f.broker->calls();
    if (!c.switched) {
      EXPECT_TRUE(calls.empty());
      EXPECT_EQ(f.app.orders_table.size(), 1u);
    } else if (c.error) {
      // The switch call itself was made but failed, so no history request follows and the old row
      // stays.
      EXPECT_EQ(calls, std::vector<std::string>{"switch_account(B)"});
      EXPECT_EQ(f.app.orders_table.size(), 1u);
    } else {
      ASSERT_EQ(calls.size(), 2u);
      EXPECT_EQ(calls[0], "switch_account(B)");
      // rfind with position 0 is a prefix check: only the call name is pinned, not its arguments.
      EXPECT_EQ(calls[1].rfind("request_order_history(", 0), 0u);
      EXPECT_TRUE(f.app.orders_table.empty());
    }
  }
}

// No f.connect() here, so Enter is ignored: neither the mode nor the status text changes.
TEST(SwitchAccountKeys, EnterWithoutBrokerDoesNothing) {
  KeyFixture f;
  f.app.state.accounts = {account("A", true)};
  f.app.mode = Mode::SwitchAccount;
  f.app.status = "before";
  f.press({key(Key::Enter)});
  EXPECT_EQ(f.app.mode, Mode::SwitchAccount);
  EXPECT_EQ(f.app.status, "before");
}

// The switch succeeds but the follow-up history request fails; that failure reaches only the debug
// log, and the status still reports the switch.
TEST(SwitchAccountKeys, FailedHistoryOnlyWritesTheDebugLog) {
  testing::ScratchDir dir;
  // Opened before the key press so the failure line lands in the scratch file, and closed before
  // the file is read.
  open_debug_log((dir / "debug.log").string());
  KeyFixture f;
  f.connect();
  f.app.state.accounts = {account("A", true)};
  f.broker->request_order_history_error = Error::Http("later");
  f.app.mode = Mode::SwitchAccount;
  f.press({key(Key::Enter)});
  close_debug_log_for_tests();
  EXPECT_EQ(f.app.status, "Switching to A");
  EXPECT_EQ(testing::read_file(dir / "debug.log"), "request_order_history after switch failed: HTTP error: later\n");
}

// The state keeps the left account's orders until the broker confirms the
// switch, and may even get more of them; none may reach the table, or "x"
// would cancel an order of the account the trader just left.
TEST(SwitchAccountKeys, OrdersOfTheAccountLeftNeverComeBack) {
  KeyFixture f;
  f.connect();
  // A and B are both paper and A is current, so the popup can move to B without the live guard.
  f.app.state.apply(StateUpdate::Accounts{{account("A", true), account("B", true)}, account("A", true)});
  f.app.apply(StateUpdate::Orders{"A", {order("OLD1", std::nullopt, "NEW", "AAPL")}});
  f.app.merge_orders_if_changed();
  ASSERT_EQ(f.app.orders_table.size(), 1u);

  // a opens the popup, Down selects B, and Enter switches.
  f.press({ch('a'), key(Key::Down), key(Key::Enter)});
  ASSERT_EQ(f.app.status, "Switching to B");
  EXPECT_TRUE(f.app.orders_table.empty());

  // The next loop iterations, and an order update still for A.
  f.app.merge_orders_if_changed();
  f.app.apply(StateUpdate::Orders{"A", {order("OLD2", std::nullopt, "NEW", "MSFT")}});
  f.app.merge_orders_if_changed();
  // Even a full merge_orders, not only the change-driven one, keeps A's orders out while the
  // switch is unconfirmed.
  f.app.merge_orders();
  EXPECT_TRUE(f.app.orders_table.empty());
  f.broker->clear_calls();
  f.app.focus = Focus::OrdersTable;
  // With the table empty, x finds nothing to cancel and makes no broker call.
  f.press({ch('x')});
  EXPECT_EQ(f.app.status, "No order selected — use ↑↓ to select");
  EXPECT_TRUE(f.broker->calls().empty());

  // The broker confirms: B's orders show again.
  f.app.apply(StateUpdate::AccountSwitched{"B"});
  f.app.apply(StateUpdate::Orders{"B", {order("NEW1", std::nullopt, "NEW", "TSLA")}});
  f.app.merge_orders_if_changed();
  ASSERT_EQ(f.app.orders_table.size(), 1u);
  // After AccountSwitched for B, orders tagged B pass the hold.
  EXPECT_NE(f.app.orders_table.find("NEW1"), nullptr);
}

// Switching to the account already current still clears the table at once. The next change-driven
// merge brings A's orders back, because they belong to the target account.
TEST(SwitchAccountKeys, SwitchingToTheCurrentAccountKeepsItsOrdersFlowing) {
  KeyFixture f;
  f.connect();
  f.app.state.apply(StateUpdate::Accounts{{account("A", true)}, account("A", true)});
  f.app.apply(StateUpdate::Orders{"A", {order("O1", std::nullopt, "NEW", "AAPL")}});
  f.press({ch('a'), key(Key::Enter)});
  EXPECT_TRUE(f.app.orders_table.empty());
  f.app.merge_orders_if_changed();
  EXPECT_EQ(f.app.orders_table.size(), 1u);
}

TEST(SwitchAccountKeys, AHoldEndsWithTheConnection) {
  KeyFixture f;
  f.connect();
  f.app.state.apply(StateUpdate::Accounts{{account("A", true), account("B", true)}, account("A", true)});
  // The switch to B is left unconfirmed, so A's orders are held back.
  f.press({ch('a'), key(Key::Down), key(Key::Enter)});
  // A new connection to the same login, A current again.
  f.app.broker = std::make_shared<testing::FakeBroker>();
  f.app.state.orders = {order("O1", std::nullopt, "NEW", "AAPL")};
  f.app.merge_orders();
  EXPECT_EQ(f.app.orders_table.size(), 1u);
}

}  // namespace
}  // namespace qorvane
