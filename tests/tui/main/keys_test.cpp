// Main-screen keys: selection and focus, the popups they open, connecting
// and disconnecting, refresh, and closing or cancelling the selected row.
#include "main/keys.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"
#include "trading/credentials/credentials.hpp"
#include "main/debug_log.hpp"
#include "trading/credentials/memory_credential_store.hpp"
#include "tui/main/key_fixture.hpp"

namespace qorvane {
namespace {

using testing::account;
using testing::ch;
using testing::key;
using testing::KeyFixture;
using testing::order;
using testing::position;
using tk::Key;
using tk::KeyModifiers;

// n positions named S0, S1, … of quantity 1, with neither uid nor key.
std::vector<Position> positions(int n) {
  std::vector<Position> out;
  for (int i = 0; i < n; ++i) out.push_back(position("S" + std::to_string(i), 1));
  return out;
}

// n orders C0 to C(n-1) with no order id and status NEW, stamped a minute apart from 10:00; the
// single-digit minute keeps the timestamps valid only for n up to 10.
std::vector<Order> orders(int n) {
  std::vector<Order> out;
  for (int i = 0; i < n; ++i)
    out.push_back(order("C" + std::to_string(i), std::nullopt, "NEW", "S", "2026-01-05T10:0" + std::to_string(i) + ":00Z"));
  return out;
}

// With nothing selected, Down acts as if row 0 were selected and Up goes to the last row: of five
// rows Down gives 1 and Up gives 4, and j j k gives 1, 2, then 1.
TEST(MainKeys, SelectionAndFocus) {
  struct Case {
    const char* name;
    int positions, orders;
    std::vector<tk::KeyEvent> keys;
    std::optional<std::size_t> position_row, order_row;
    Focus focus;
  };
  const Case cases[] = {
      {"empty tables stay unselected", 0, 0, {key(Key::Up), key(Key::Down), ch('j'), ch('k')}, {}, {},
       Focus::PositionsTable},
      {"Tab on empty tables only moves the focus", 0, 0, {key(Key::Tab)}, {}, {}, Focus::OrdersTable},
      {"first Down of five selects the second row", 5, 0, {key(Key::Down)}, 1, {}, Focus::PositionsTable},
      {"first Up of five selects the last row", 5, 0, {key(Key::Up)}, 4, {}, Focus::PositionsTable},
      {"j and k move like Down and Up", 5, 0, {ch('j'), ch('j'), ch('k')}, 1, {}, Focus::PositionsTable},
      {"Down wraps to the top", 3, 0, {key(Key::Up), key(Key::Down)}, 0, {}, Focus::PositionsTable},
      {"Up wraps to the bottom", 3, 0, {key(Key::Down), key(Key::Up), key(Key::Up)}, 2, {},
       Focus::PositionsTable},
      {"one row: Down selects it", 1, 0, {key(Key::Down)}, 0, {}, Focus::PositionsTable},
      {"one row: Up selects it", 1, 0, {key(Key::Up)}, 0, {}, Focus::PositionsTable},
      {"Tab selects the first order", 2, 3, {key(Key::Tab)}, {}, 0, Focus::OrdersTable},
      {"Tab back selects the first position", 2, 3, {key(Key::Tab), key(Key::Down), key(Key::Tab)}, 0, 1,
       Focus::PositionsTable},
      {"selection keys act on the focused table only", 2, 3, {key(Key::Down), key(Key::Tab), key(Key::Up)}, 1, 2,
       Focus::OrdersTable},
      // Shift+Tab from a terminal arrives as BackTab.
      {"Shift+Tab switches the focus too", 2, 3, {key(Key::BackTab, KeyModifiers::Shift)}, {}, 0,
       Focus::OrdersTable},
      {"modifiers do not matter", 5, 0, {key(Key::Down, KeyModifiers::Ctrl), ch('j', KeyModifiers::Alt)}, 2, {},
       Focus::PositionsTable},
      {"capitals are not selection keys", 5, 0, {ch('J', KeyModifiers::Shift), ch('K', KeyModifiers::Shift)}, {},
       {}, Focus::PositionsTable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case, so no selection or focus carries over between cases.
    KeyFixture f;
    f.app.state.positions = positions(c.positions);
    f.set_orders(orders(c.orders));
    f.press(c.keys);
    EXPECT_EQ(f.app.position_selection.selected(), c.position_row);
    EXPECT_EQ(f.app.order_selection.selected(), c.order_row);
    EXPECT_EQ(f.app.focus, c.focus);
  }
}

TEST(MainKeys, QuitIsLowerCaseQWithAnyModifier) {
  KeyFixture f;
  EXPECT_TRUE(f.press({ch('q')}));
  // Ctrl does not keep q from quitting, but Shift+Q is a different character and does not quit.
  EXPECT_TRUE(f.press({ch('q', KeyModifiers::Ctrl)}));
  EXPECT_FALSE(f.press({ch('Q', KeyModifiers::Shift)}));
}

TEST(MainKeys, WithoutBrokerOtherKeysDoNothing) {
  KeyFixture f;
  // Enter and 1 are bound to limit_buy, yet without a broker neither changes the status or the
  // mode.
  f.app.config.hotkeys = {{"Enter", "limit_buy", {}, {}}, {"1", "limit_buy", {}, {}}};
  f.app.status = "before";
  f.press({key(Key::Enter), key(Key::Left), key(Key::Right), ch('1'), ch('Z', KeyModifiers::Shift),
           key(Key::F), key(Key::Delete)});
  EXPECT_EQ(f.app.status, "before");
  EXPECT_EQ(f.app.mode, Mode::Main);
}

// A key on a connected (or not) terminal: the broker calls and the status.
struct ActionCase {
  const char* name;
  std::function<void(KeyFixture&)> setup;
  std::vector<tk::KeyEvent> keys;
  // The fake broker's record of each call, in order, with its arguments comma-separated.
  std::vector<std::string> calls;
  // The whole status line after the keys have been pressed.
  std::string status;
};

TEST(MainKeys, CloseCancelAndAccounts) {
  const ActionCase cases[] = {
      {"x needs a broker", [](KeyFixture&) {}, {ch('x')}, {}, "Not connected"},
      {"r needs a broker", [](KeyFixture&) {}, {ch('r')}, {}, "Not connected"},
      {"a needs a broker", [](KeyFixture&) {}, {ch('a')}, {}, "Not connected"},
      {"d with nothing to end", [](KeyFixture&) {}, {ch('d')}, {}, "Not connected"},
      {"a with no accounts", [](KeyFixture& f) { f.connect(); }, {ch('a')}, {}, "No accounts available"},
      {"x on the first position when nothing is selected",
       [](KeyFixture& f) {
         f.connect();
         f.app.state.positions = {position("AAPL", 1, "U1"), position("MSFT", 1, "U2")};
       },
       {ch('x')}, {"close_position(U1,AAPL)"}, "Closing AAPL"},
      {"x on the selected position",
       [](KeyFixture& f) {
         f.connect();
         // MSFT has no uid, so its position key P2 is the code sent; Down from no selection lands
         // on row 1, which is MSFT.
         f.app.state.positions = {position("AAPL", 1, "U1"), position("MSFT", 1, std::nullopt, "P2")};
       },
       {key(Key::Down), ch('x')}, {"close_position(P2,MSFT)"}, "Closing MSFT"},
      {"x on a position with neither uid nor key sends an empty code",
       [](KeyFixture& f) {
         f.connect();
         // With neither uid nor key the close still goes out, with an empty code.
         f.app.state.positions = {position("AAPL", 1)};
       },
       {ch('x')}, {"close_position(,AAPL)"}, "Closing AAPL"},
      {"x on a position named only by its key",
       [](KeyFixture& f) {
         f.connect();
         // With no symbol the key stands in both as the code and as the name.
         f.app.state.positions = {position(std::nullopt, 1, std::nullopt, "AAPL")};
       },
       {ch('x')}, {"close_position(AAPL,AAPL)"}, "Closing AAPL"},
      {"x on a position with an empty symbol",
       [](KeyFixture& f) {
         f.connect();
         // An empty symbol is refused before any call, although both a uid and a key are present.
         f.app.state.positions = {position("", 1, "U1", "AAPL")};
       },
       {ch('x')}, {}, "No symbol for position"},
      {"x with no positions", [](KeyFixture& f) { f.connect(); }, {ch('x')}, {},
       "No position selected — use ↑↓ to select"},
      {"a refused close",
       [](KeyFixture& f) {
         f.connect();
         f.app.state.positions = {position("AAPL", 1, "U1")};
         // The call is still recorded; the broker's error text follows "Close error: " in the
         // status.
         f.broker->close_position_error = Error::Http("no");
       },
       {ch('x')}, {"close_position(U1,AAPL)"}, "Close error: HTTP error: no"},
      {"x cancels the first order, newest first",
       [](KeyFixture& f) {
         f.connect();
         // Newest first: C2, stamped 10:02, heads the table, Tab selects row 0, and the account is
         // empty because none is current.
         f.set_orders(orders(3));
       },
       {key(Key::Tab), ch('x')}, {"cancel_order(,C2)"}, "Cancelling C2"},
      {"x names the order as the broker shows it, and cancels it by its chain id",
       [](KeyFixture& f) {
         f.connect();
         // shown_order_ids maps chain id 2001:7 to 7, so the status names 7 while the cancel
         // carries 2001:7.
         f.broker->shown_order_ids = {{"2001:7", "7"}};
         f.set_orders({order("2001:7", "7", "WORKING", "AAPL")});
         f.app.focus = Focus::OrdersTable;
       },
       {ch('x')}, {"cancel_order(,2001:7)"}, "Cancelling 7"},
      {"x cancels with the current account",
       [](KeyFixture& f) {
         f.connect();
         f.app.state.current_account = account("ACC1", true);
         // Without a chain id, the order id O7 is what gets cancelled, together with the current
         // account's id.
         f.set_orders({order(std::nullopt, "O7", std::nullopt, "AAPL")});
         f.app.focus = Focus::OrdersTable;
       },
       {ch('x')}, {"cancel_order(ACC1,O7)"}, "Cancelling O7"},
      {"x on a filled order",
       [](KeyFixture& f) {
         f.connect();
         // FILLED in capitals is refused, and no call is made.
         f.set_orders({order("C1", std::nullopt, "FILLED", "AAPL")});
         f.app.focus = Focus::OrdersTable;
       },
       {ch('x')}, {}, "Order already FILLED"},
      {"x on a final status in other letters is sent",
       [](KeyFixture& f) {
         f.connect();
         // The final-status check matches FILLED exactly, so Filled is sent on.
         f.set_orders({order("C1", std::nullopt, "Filled", "AAPL")});
         f.app.focus = Focus::OrdersTable;
       },
       {ch('x')}, {"cancel_order(,C1)"}, "Cancelling C1"},
      {"an order with an empty chain id is not a row to cancel",
       [](KeyFixture& f) {
         f.connect();
         f.app.orders_table.merge({order("", "O1", "NEW", "AAPL")});  // kept out by the table itself
         f.app.focus = Focus::OrdersTable;
       },
       {ch('x')}, {}, "No order selected — use ↑↓ to select"},
      {"a refused cancel",
       [](KeyFixture& f) {
         f.connect();
         f.set_orders({order("C1", std::nullopt, "NEW", "AAPL")});
         f.app.focus = Focus::OrdersTable;
         // The call is made anyway, and its error shows after "Cancel error: ".
         f.broker->cancel_order_error = Error::Http("too late");
       },
       {ch('x')}, {"cancel_order(,C1)"}, "Cancel error: HTTP error: too late"},
      {"Q goes to the hotkeys while connected",
       [](KeyFixture& f) {
         f.connect();
         // A capital Q is not quit; while connected it is looked up among the hotkeys, and an
         // unknown action is named in the status.
         f.app.config.hotkeys = {{"Shift+Q", "nothing", {}, {}}};
         f.app.active_symbol = "AAPL";
       },
       {ch('Q', KeyModifiers::Shift)}, {}, "Unknown hotkey action: nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyFixture f;
    c.setup(f);
    // None of these keys quits.
    EXPECT_FALSE(f.press(c.keys));
    EXPECT_EQ(f.broker->calls(), c.calls);
    EXPECT_EQ(f.app.status, c.status);
  }
}

TEST(MainKeys, AccountsPopupPreselectsTheCurrentAccount) {
  KeyFixture f;
  f.connect();
  f.app.state.accounts = {account("A", true), account("B", true), account("C", true)};
  // With no current account, opening the popup leaves row 2 as it was.
  f.app.switch_selection = 2;
  f.press({ch('a')});  // none current: the row stays
  EXPECT_EQ(f.app.mode, Mode::SwitchAccount);
  EXPECT_EQ(f.app.switch_selection, 2u);
  f.app.mode = Mode::Main;
  f.app.state.current_account = account("B", true);
  f.press({ch('a')});
  // B is at index 1 of A, B, C.
  EXPECT_EQ(f.app.switch_selection, 1u);
  f.app.mode = Mode::Main;
  // Z is not in the list, so the popup falls back to row 0; Ctrl does not stop a from opening it.
  f.app.state.current_account = account("Z", true);
  f.press({ch('a', KeyModifiers::Ctrl)});
  EXPECT_EQ(f.app.switch_selection, 0u);
  EXPECT_EQ(f.app.mode, Mode::SwitchAccount);
}

TEST(MainKeys, ConnectAndDisconnect) {
  KeyFixture f;
  f.app.config.broker.broker_type = BrokerType::Ibkr;
  f.press({ch('c', KeyModifiers::Ctrl)});
  // Ctrl+c starts an attempt too; connect_rx holds its pending result.
  EXPECT_TRUE(f.app.connecting);
  EXPECT_TRUE(f.app.connect_rx.has_value());
  EXPECT_EQ(f.app.status, "Connecting to IBKR…");
  f.press({ch('c')});
  EXPECT_EQ(f.app.status, "Already connected — press d to disconnect");
  f.press({ch('d')});  // during the attempt: its result is dropped
  EXPECT_FALSE(f.app.connecting);
  EXPECT_FALSE(f.app.connect_rx.has_value());
  EXPECT_EQ(f.app.status, "Disconnected");

  f.app.config.broker.broker_type = BrokerType::DxTrade;
  f.press({ch('c')});
  EXPECT_EQ(f.app.status, "Connecting to dxTrade…");
  // Ends this second attempt directly, so the fixture's broker can be attached next.
  f.app.disconnect();

  f.connect();
  f.press({ch('c')});
  EXPECT_EQ(f.app.status, "Already connected — press d to disconnect");
  // d on a live broker calls its disconnect once and drops the app's pointer.
  f.press({ch('d')});
  EXPECT_EQ(f.broker->calls(), std::vector<std::string>{"disconnect()"});
  EXPECT_FALSE(f.app.broker);
  // A second d finds nothing to end.
  f.press({ch('d')});
  EXPECT_EQ(f.app.status, "Not connected");
}

TEST(MainKeys, RefreshFetchesAppliesJournalsAndAsksForTheDay) {
  testing::ScratchDir dir;
  // Opened before the press so the failed history request is written to it, and closed before the
  // file is read.
  open_debug_log((dir / "debug.log").string());
  KeyFixture f;
  f.connect();
  // The refresh hands its fetched orders to this queue as one journal batch.
  auto [tx, rx] = make_queue<JournalMessage>();
  f.app.journal_tx.emplace(std::move(tx));
  f.broker->positions_reply = {position("AAPL", 5, "U1")};
  f.broker->orders_reply = {order("C1", std::nullopt, "NEW", "AAPL")};
  // A history failure leaves the status at Refreshed; it only reaches the debug log.
  f.broker->request_order_history_error = Error::Http("history down");
  f.press({ch('r')});
  close_debug_log_for_tests();

  const auto calls = f.broker->calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], "fetch_positions()");
  EXPECT_EQ(calls[1], "fetch_orders()");
  // Only the prefix is checked; the request's arguments are not pinned here.
  EXPECT_EQ(calls[2].rfind("request_order_history(", 0), 0u);
  EXPECT_EQ(f.app.status, "Refreshed");
  ASSERT_EQ(f.app.state.positions.size(), 1u);
  EXPECT_EQ(f.app.orders_table.size(), 1u);  // merged at once
  JournalMessage batch;
  // Exactly one batch arrives, holding the one fetched order.
  ASSERT_EQ(rx.try_recv(batch), RecvStatus::Value);
  ASSERT_TRUE(batch.has_value());
  EXPECT_EQ(batch->account_id, "");  // no current account
  EXPECT_EQ(batch->orders.size(), 1u);
  EXPECT_EQ(testing::read_file(dir / "debug.log"),
            "request_order_history failed: HTTP error: history down\n");
}

TEST(MainKeys, RefreshStopsAtTheFirstFailedFetch) {
  KeyFixture f;
  f.connect();
  f.broker->fetch_positions_error = Error::Http("down");
  f.press({ch('r')});
  // Positions fail first, so orders are never fetched.
  EXPECT_EQ(f.app.status, "Refresh error: HTTP error: down");
  EXPECT_EQ(f.broker->calls(), std::vector<std::string>{"fetch_positions()"});

  KeyFixture g;
  g.connect();
  g.broker->positions_reply = {position("AAPL", 5)};
  // Here positions succeed and orders fail: the fetched positions stay applied although the status
  // reports the error.
  g.broker->fetch_orders_error = Error::Http("down");
  g.press({ch('r')});
  EXPECT_EQ(g.app.status, "Refresh error: HTTP error: down");
  EXPECT_EQ(g.app.state.positions.size(), 1u);  // what was applied stays
}

// dxTrade answers both fetches with empty lists (its positions and orders
// come only from the stream): applying them would empty the tables until the
// server happens to push again. A broker that really fetches still replaces
// them, an empty list included.
TEST(MainKeys, RefreshAppliesFetchedListsOnlyWhenTheFetchesSeeTheAccount) {
  // false stands for a broker whose fetches do not see the account, true for one whose fetches do.
  for (bool fetches_see_account : {false, true}) {
    SCOPED_TRACE(fetches_see_account);
    KeyFixture f;
    f.connect();
    auto [tx, rx] = make_queue<JournalMessage>();
    f.app.journal_tx.emplace(std::move(tx));
    f.app.state.current_account = account("A1", true);
    f.app.state.positions = {position("AAPL", 5, "U1")};  // as the stream delivered them
    f.set_orders({order("C1", std::nullopt, "NEW", "AAPL")});
    f.broker->fetches_see_account_reply = fetches_see_account;
    // Both tables differ from the fetched replies, so the result shows whether the fetched lists
    // replaced them.
    f.broker->orders_reply = {order("C2", std::nullopt, "NEW", "MSFT")};  // positions_reply stays empty
    f.press({ch('r')});

    EXPECT_EQ(f.app.status, "Refreshed");
    const auto calls = f.broker->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().rfind("request_order_history(", 0), 0u);
    ASSERT_EQ(f.app.state.orders.size(), 1u);
    JournalMessage batch;
    if (fetches_see_account) {
      // fetch_positions, fetch_orders and the history request: the positions become empty, C2
      // replaces C1, and a batch is journalled.
      EXPECT_EQ(calls.size(), 3u);
      EXPECT_TRUE(f.app.state.positions.empty());
      EXPECT_EQ(f.app.state.orders[0].orderChainId, "C2");
      EXPECT_EQ(rx.try_recv(batch), RecvStatus::Value);
    } else {
      EXPECT_EQ(calls.size(), 1u);  // no fetch at all
      ASSERT_EQ(f.app.state.positions.size(), 1u);
      EXPECT_EQ(f.app.state.positions[0].symbol, "AAPL");
      EXPECT_EQ(f.app.state.orders[0].orderChainId, "C1");
      EXPECT_EQ(rx.try_recv(batch), RecvStatus::Empty);  // nothing fetched, nothing journalled
    }
  }
}

TEST(MainKeys, EscOpensTheConfigurationWithTheStoredLogin) {
  auto store = std::make_shared<MemoryCredentialStore>();
  // The memory store is installed only around the press; the previous one is restored right after
  // it, before any expectation is checked.
  auto previous = set_credential_store(store);
  store->put(kCredentialService, "username", "trader");
  store->put(kCredentialService, "password", "s3cret");
  KeyFixture f;
  f.app.config.broker.base_url = "https://broker.example";
  f.app.config_form.url = "stale";
  // Stale form values that Esc must overwrite.
  f.app.config_form.field = 5;
  f.press({key(Key::Esc)});
  set_credential_store(previous);
  EXPECT_EQ(f.app.mode, Mode::Configuration);
  EXPECT_EQ(f.app.config_form.url, "https://broker.example");
  EXPECT_EQ(f.app.config_form.username, "trader");
  EXPECT_EQ(f.app.config_form.password, "s3cret");
  // The form starts again at its first field.
  EXPECT_EQ(f.app.config_form.field, 0);
}

TEST(MainKeys, KeyReleasesAreNotHandled) {
  KeyFixture f;
  // A release of q is ignored, so it does not quit.
  EXPECT_FALSE(handle_key(f.app, tk::KeyEvent{tk::KeyCode::character('q'), KeyModifiers::None,
                                              tk::KeyEventKind::Release}));
}

}  // namespace
}  // namespace qorvane
