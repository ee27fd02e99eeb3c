// The Order Entry popup: opening prefilled from the selection and the quote,
// editing its fields, the price prefill, and sending with its checks.
#include "main/order_entry.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"
#include "main/event_loop.hpp"
#include "tui/main/key_fixture.hpp"
#include "tui/main/loop_fixture.hpp"
#include "tui/main/screen_probe.hpp"

namespace qorvane {
namespace {

using testing::ch;
using testing::key;
using testing::KeyFixture;
using testing::order;
using testing::position;
using testing::quote;
using testing::typed;
using tk::Key;
using tk::KeyModifiers;

// Concatenates key sequences in the order given, so a case can mix typed text with single keys
// such as Tab or Enter.
std::vector<tk::KeyEvent> join(std::initializer_list<std::vector<tk::KeyEvent>> parts) {
  std::vector<tk::KeyEvent> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// With no broker the b key never opens the popup: the mode stays Main and only the main status
// line explains why.
TEST(OpenOrderEntry, NeedsABroker) {
  KeyFixture f;
  f.press({ch('b')});
  EXPECT_EQ(f.app.mode, Mode::Main);
  EXPECT_EQ(f.app.status, "Not connected — press c to connect");
}

// Each case opens the popup with b or s and checks what opening fills in and resets, and which
// quote subscription it asks the broker for.
TEST(OpenOrderEntry, PrefillsFromTheSelectedRowAndItsQuote) {
  struct Case {
    const char* name;
    bool orders_focused;
    std::optional<std::size_t> row;
    std::optional<std::string> active;
    char32_t key;
    std::string symbol, price;
    std::uint8_t field;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"b on a position uses the ask", false, 0, std::nullopt, U'b', "AAPL", "10.50", 1,
       {"subscribe_quotes(AAPL)"}},
      {"s on a position uses the bid", false, 0, std::nullopt, U's', "AAPL", "10.40", 1,
       {"subscribe_quotes(AAPL)"}},
      {"a row without a symbol falls back to the active symbol", false, 1, "MSFT", U'b', "MSFT", "", 1,
       {"subscribe_quotes(MSFT)"}},
      {"nothing selected and no active symbol opens empty", false, std::nullopt, std::nullopt, U'b', "", "", 0, {}},
      {"a row out of range falls back too", false, 7, "AAPL", U'b', "AAPL", "10.50", 1, {"subscribe_quotes(AAPL)"}},
      {"an order row gives its instrument", true, 0, std::nullopt, U'b', "TSLA", "", 1, {"subscribe_quotes(TSLA)"}},
  };
  // A fresh fixture per case, so no popup state or recorded call carries over from the case
  // before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyFixture f;
    f.connect();
    f.add_quote(quote("AAPL", 10.4, 10.5, 10.45));
    // Row 0 is an AAPL position and row 1 has no symbol, which is what sends the fallback cases to
    // the active symbol.
    f.app.state.positions = {position("AAPL", 1), position(std::nullopt, 2)};
    f.set_orders({order("C1", std::nullopt, "NEW", "TSLA")});
    f.app.focus = c.orders_focused ? Focus::OrdersTable : Focus::PositionsTable;
    (c.orders_focused ? f.app.order_selection : f.app.position_selection).select(c.row);
    f.app.active_symbol = c.active;
    // Leftovers from an earlier popup: opening must clear quantity and status and put the order
    // type back to Limit.
    f.app.entry_quantity = "left over";
    f.app.entry_status = "left over";
    f.app.entry_order_type = EntryOrderType::Market;
    f.press({ch(c.key)});
    EXPECT_EQ(f.app.mode, Mode::OrderEntry);
    EXPECT_EQ(f.app.entry_symbol, c.symbol);
    EXPECT_EQ(f.app.entry_price, c.price);
    EXPECT_EQ(f.app.entry_field, c.field);
    EXPECT_EQ(f.app.entry_quantity, "");
    EXPECT_EQ(f.app.entry_status, "");
    EXPECT_EQ(f.app.entry_side, c.key == U'b' ? EntrySide::Buy : EntrySide::Sell);
    EXPECT_EQ(f.app.entry_order_type, EntryOrderType::Limit);
    EXPECT_EQ(f.app.entry_tif, EntryTif::Day);
    // Opening subscribes to quotes only when it found a symbol; an empty symbol gives no call at
    // all.
    EXPECT_EQ(f.broker->calls(), c.calls);
  }
}

// Keys pressed in a popup opened with "b" on an empty selection (focus on
// Symbol), with a quote for AAPL of bid 10.40, ask 10.50.
struct EditCase {
  // Field order, as the toggle case shows: 0 Symbol, 1 Qty, 2 Price, 3 Side, 4 Type, 5 TIF. Three
  // Tabs reach Side, so Space flips Buy to Sell; the next Tab reaches Type, where Left gives
  // Market; the next reaches TIF, where Right gives Gtc; x and Backspace then change nothing on a
  // toggle field.
  const char* name;
  // The keys pressed after the popup is already open, not including the opening b.
  std::vector<tk::KeyEvent> keys;
  std::string symbol, quantity, price;
  std::uint8_t field;
  std::string entry_status;
  std::vector<std::string> calls;  // after the opening
  EntrySide side = EntrySide::Buy;
  EntryOrderType type = EntryOrderType::Limit;
  EntryTif tif = EntryTif::Day;
};

TEST(OrderEntryKeys, EditingPrefillAndSending) {
  // Worked examples: typing 1a0 space dot into Qty keeps only 10. and seven Tabs from Symbol wrap
  // to field 1; five Backspaces remove all five characters of the prefilled 10.50.
  const EditCase cases[] = {
      {"letters become capitals and the price follows the quote", typed("aapl"), "AAPL", "", "10.50", 0, "", {}},
      {"Tab on Symbol subscribes the typed symbol", join({typed("aapl"), {key(Key::Tab)}}), "AAPL", "", "10.50", 1,
       "", {"subscribe_quotes(AAPL)"}},
      {"Qty and Price take digits and dots only",
       join({typed("aapl"), {key(Key::Tab)}, typed("1a0 ."), {key(Key::Tab)}}), "AAPL", "10.", "10.50", 2, "",
       {"subscribe_quotes(AAPL)"}},
      {"a space is part of a symbol", typed("a b"), "A B", "", "", 0, "", {}},
      // The trader clears the prefilled price and types their own.
      {"the price being edited is not refilled",
       join({typed("aapl"), {key(Key::Tab), key(Key::Tab)}, std::vector<tk::KeyEvent>(5, key(Key::Backspace)),
             typed("9.80")}),
       "AAPL", "", "9.80", 2, "", {"subscribe_quotes(AAPL)"}},
      {"an emptied price is refilled once the trader leaves it",
       join({typed("aapl"), {key(Key::Tab), key(Key::Tab)}, std::vector<tk::KeyEvent>(5, key(Key::Backspace)),
             {key(Key::Tab)}}),
       "AAPL", "", "10.50", 3, "", {"subscribe_quotes(AAPL)"}},
      {"a prefilled price stays when the symbol changes", join({typed("aapl"), {key(Key::Backspace)}, typed("x")}),
       "AAPX", "", "10.50", 0, "", {}},
      {"Shift+Tab goes back, reported as BackTab", {key(Key::BackTab, KeyModifiers::Shift)}, "", "", "", 5, "", {}},
      {"Shift+Tab goes back, reported as Tab with Shift", {key(Key::Tab, KeyModifiers::Shift)}, "", "", "", 5, "",
       {}},
      {"Tab wraps around the six fields", std::vector<tk::KeyEvent>(7, key(Key::Tab)), "", "", "", 1, "", {}},
      {"Space and arrows toggle the focused group",
       {key(Key::Tab), key(Key::Tab), key(Key::Tab), ch(' '), key(Key::Tab), key(Key::Left), key(Key::Tab),
        key(Key::Right), ch('x'), key(Key::Backspace)},
       "", "", "", 5, "", {}, EntrySide::Sell, EntryOrderType::Market, EntryTif::Gtc},
      {"arrows on a text field change nothing", {key(Key::Left), key(Key::Up), key(Key::Down), key(Key::Delete)},
       "", "", "", 0, "", {}},
      {"Enter without a symbol", {key(Key::Enter)}, "", "", "", 0, "Enter symbol", {}},
      {"Enter without a quantity", join({typed("aapl"), {key(Key::Enter)}}), "AAPL", "", "10.50", 0,
       "Enter valid quantity", {}},
      {"a quantity of 0", join({typed("aapl"), {key(Key::Tab)}, typed("0"), {key(Key::Enter)}}), "AAPL", "0",
       "10.50", 1, "Enter valid quantity", {"subscribe_quotes(AAPL)"}},
      {"a lone dot", join({typed("aapl"), {key(Key::Tab)}, typed("."), {key(Key::Enter)}}), "AAPL", ".", "10.50", 1,
       "Enter valid quantity", {"subscribe_quotes(AAPL)"}},
      {"a price that is no number",
       join({typed("zzz"), {key(Key::Tab)}, typed("5"), {key(Key::Tab)}, typed("1..2"), {key(Key::Enter)}}), "ZZZ",
       "5", "1..2", 2, "Enter valid price", {"subscribe_quotes(ZZZ)"}},
      {"a limit order is sent and the popup stays",
       join({typed("aapl"), {key(Key::Tab)}, typed("100"), {key(Key::Enter), key(Key::Enter)}}), "AAPL", "100",
       "10.50", 1, "Sent: order-1",
       {"subscribe_quotes(AAPL)", "place_order(AAPL,BUY,LIMIT,100,10.5,-,DAY,-,-)",
        "place_order(AAPL,BUY,LIMIT,100,10.5,-,DAY,-,-)"}},
      {"a market order never reads the price",
       join({typed("zzz"), {key(Key::Tab)}, typed("2.5"), {key(Key::Tab), key(Key::Tab), ch(' '), key(Key::Tab),
                                                            ch(' '), key(Key::Tab), ch(' '), key(Key::Enter)}}),
       "ZZZ", "2.5", "", 5, "Sent: order-1",
       {"subscribe_quotes(ZZZ)", "place_order(ZZZ,SELL,MARKET,2.5,-,-,GTC,-,-)"}, EntrySide::Sell,
       EntryOrderType::Market, EntryTif::Gtc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyFixture f;
    f.connect();
    // No last price in this quote, only bid 10.40 and ask 10.50, so a Buy prefill reads 10.50.
    f.add_quote(quote("AAPL", 10.4, 10.5, std::nullopt));
    // b on an empty selection with no active symbol opens with focus on Symbol and makes no broker
    // call.
    f.press({ch('b')});
    // Clearing here leaves only the calls made by the case's own keys, which the calls field
    // lists.
    f.broker->clear_calls();
    f.press(c.keys);
    EXPECT_EQ(f.app.mode, Mode::OrderEntry);
    EXPECT_EQ(f.app.entry_symbol, c.symbol);
    EXPECT_EQ(f.app.entry_quantity, c.quantity);
    EXPECT_EQ(f.app.entry_price, c.price);
    EXPECT_EQ(f.app.entry_field, c.field);
    EXPECT_EQ(f.app.entry_status, c.entry_status);
    EXPECT_EQ(f.app.entry_side, c.side);
    EXPECT_EQ(f.app.entry_order_type, c.type);
    EXPECT_EQ(f.app.entry_tif, c.tif);
    // Popup messages go to entry_status; the main status line must stay empty throughout.
    EXPECT_EQ(f.app.status, "");  // the popup writes only its own line
    EXPECT_EQ(f.broker->calls(), c.calls);
  }
}

// Surrounding spaces are dropped and letters capitalised before the order is placed.
TEST(OrderEntryKeys, TrimmedSymbolInCapitals) {
  KeyFixture f;
  f.connect();
  f.press({ch('b')});
  f.press(join({typed(" aapl "), {key(Key::Tab)}, typed("1"), {key(Key::Tab)}, typed("3.25"), {key(Key::Enter)}}));
  EXPECT_EQ(f.broker->calls_of("place_order("),
            std::vector<std::string>{"place_order(AAPL,BUY,LIMIT,1,3.25,-,DAY,-,-)"});
  EXPECT_EQ(f.app.entry_status, "Sent: order-1");
}

// Opened with s on the active symbol, so the price is the bid and focus starts on Qty, where the
// typed 3 lands.
TEST(OrderEntryKeys, BrokerRefusalAndLostConnection) {
  KeyFixture f;
  f.connect();
  f.add_quote(quote("AAPL", 10.4, 10.5, std::nullopt));
  f.app.active_symbol = "AAPL";
  f.press({ch('s')});
  f.broker->place_order_error = Error::Http("market closed");
  f.press(join({typed("3"), {key(Key::Enter)}}));
  // A broker error is shown in the popup with an Error: prefix and the popup stays open.
  EXPECT_EQ(f.app.entry_status, "Error: HTTP error: market closed");
  f.app.broker.reset();
  // With the broker gone, Enter reports Not connected and places nothing.
  f.press({key(Key::Enter)});
  EXPECT_EQ(f.app.entry_status, "Not connected");
  f.press({key(Key::Esc)});
  EXPECT_EQ(f.app.mode, Mode::Main);
  EXPECT_EQ(f.app.entry_symbol, "AAPL");  // kept until the next opening
  EXPECT_EQ(f.app.entry_quantity, "3");
  EXPECT_EQ(f.app.entry_price, "10.40");
}

// Backspace removes one whole UTF-8 character, not one byte: é takes two bytes and € three.
TEST(OrderEntryKeys, BackspaceRemovesAWholeCharacter) {
  KeyFixture f;
  f.connect();
  f.press({ch('b'), ch(U'é'), ch(U'€'), key(Key::Backspace)});
  EXPECT_EQ(f.app.entry_symbol, "é");
  // The second Backspace deletes é, and the third, on an empty symbol, leaves it empty.
  f.press({key(Key::Backspace), key(Key::Backspace)});
  EXPECT_EQ(f.app.entry_symbol, "");
}

// Through the event loop, as the trader meets it: connected, b on the
// selected position opens the popup over the screen, Enter sends, Esc closes.
TEST(OrderEntryLoop, OpenSendAndCloseWithTheKeys) {
  // HOME points at a scratch directory while the test runs, so the journal database is created
  // there.
  testing::ScratchDir home;
  testing::ScopedEnv env;
  env.set("HOME", home.path().string());
  App app = testing::make_app();
  testing::FakeStream stream;
  AccountState state;
  state.positions = {position("AAPL", 5)};
  state.quotes["AAPL"] = quote("AAPL", 10.4, 10.5, std::nullopt);
  // The connection sits in a shared optional so the copyable connector lambda can move it out when
  // the c key connects.
  auto connection = std::make_shared<std::optional<BrokerConnection>>(
      testing::fake_connection(stream, "dxtrade", std::move(state)));
  Connectors connectors;
  connectors.dxtrade = [connection](const Config&) -> ConnectResult { return std::move(**connection); };
  app.connectors = std::make_shared<const Connectors>(std::move(connectors));
  testing::ScreenProbe probe(100, 30);
  // Every later step must finish its loop iteration without error; the connect wait below ignores
  // the result instead.
  auto iterate = [&] { ASSERT_TRUE(run_iteration(app, probe.terminal()).ok()); };

  handle_key(app, ch('c'));
  // Connecting happens off the key handler, so the loop is run again and again until a broker is
  // in place.
  ASSERT_TRUE(testing::eventually([&] {
    (void)run_iteration(app, probe.terminal());
    return app.broker != nullptr;
  }));
  // Down on a table with one position selects row 0, which b then prefills from.
  probe.backend().push_event(key(Key::Down));  // one position: selects it
  iterate();
  probe.backend().push_event(ch('b'));
  // One iteration handles the b key; the next one draws the popup on the probe screen.
  iterate();
  iterate();  // draws the popup
  // On failure the message shows screen row 11, where the popup title would be expected.
  ASSERT_TRUE(probe.find_row(" Order Entry ")) << probe.row(11);
  EXPECT_TRUE(probe.find_row("Qty ▌"));
  EXPECT_TRUE(probe.find_row("Price 10.50"));
  // Each key is pushed and handled in its own iteration, as a trader typing would be.
  for (const auto& k : join({typed("25"), {key(Key::Enter)}})) {
    probe.backend().push_event(k);
    iterate();
  }
  // One more iteration draws the status written by the send.
  iterate();
  EXPECT_TRUE(probe.find_row("  Sent: order-1"));
  EXPECT_EQ(stream.broker->calls_of("place_order("),
            std::vector<std::string>{"place_order(AAPL,BUY,LIMIT,25,10.5,-,DAY,-,-)"});
  // Esc closes the popup; the second iteration redraws the screen without it.
  probe.backend().push_event(key(Key::Esc));
  iterate();
  iterate();
  EXPECT_EQ(app.mode, Mode::Main);
  EXPECT_FALSE(probe.find_row(" Order Entry "));
  // Stops the app before the test ends, waiting at most 500 milliseconds.
  quit_app(app, std::chrono::milliseconds(500));
}

// Digits with at most one dot are accepted, and either side of the dot may be empty. Zero values,
// lone dots, signs, letters, second dots and trailing spaces all give no value.
TEST(ParsePositiveDecimal, StandardDecimalForm) {
  EXPECT_EQ(parse_positive_decimal("100"), 100.0);
  EXPECT_EQ(parse_positive_decimal("2.5"), 2.5);
  EXPECT_EQ(parse_positive_decimal(".5"), 0.5);
  EXPECT_EQ(parse_positive_decimal("5."), 5.0);
  for (const char* bad : {"", ".", "0", "0.0", "1.2.3", "abc", "-1", "1 "})
    EXPECT_EQ(parse_positive_decimal(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace qorvane
