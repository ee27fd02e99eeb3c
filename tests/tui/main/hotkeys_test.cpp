// Hotkeys: key texts, matching against what the terminal reports,
// and the four actions with the orders they send and the status they show.
#include "main/hotkeys.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/scratch_dir.hpp"
#include "main/debug_log.hpp"
#include "tui/main/key_fixture.hpp"

namespace qorvane {
namespace {

using testing::KeyFixture;
using tk::Key;
using tk::KeyCode;
using tk::KeyModifiers;

constexpr KeyModifiers kNone = KeyModifiers::None;
constexpr KeyModifiers kShift = KeyModifiers::Shift;
constexpr KeyModifiers kCtrl = KeyModifiers::Ctrl;
constexpr KeyModifiers kAlt = KeyModifiers::Alt;

// Each case checks the key and the modifiers separately, so a text can lose its key yet keep the
// modifiers read before the bad part. "Shift+ X" keeps Shift but yields no key. Repeated modifiers
// collapse, so "Shift+Shift+A" gives just Shift.
TEST(ParseHotkeySpec, KeysAndModifiers) {
  struct Case {
    const char* text;
    // std::nullopt means the parser found no key; the RunHotkey cases show such a binding never
    // fires.
    std::optional<KeyCode> key;
    KeyModifiers modifiers;
  };
  const Case cases[] = {
      {"Shift+!", KeyCode::character('!'), kShift},
      {"Alt+1", KeyCode::character('1'), kAlt},
      {"Ctrl+Shift+B", KeyCode::character('B'), kCtrl | kShift},
      {"Shift+Shift+A", KeyCode::character('A'), kShift},
      {"x", KeyCode::character('x'), kNone},
      {"Space", KeyCode::character(' '), kNone},
      {"Ctrl+Enter", KeyCode(Key::Enter), kCtrl},
      {"Esc", KeyCode(Key::Esc), kNone},
      {"Shift+Tab", KeyCode(Key::Tab), kShift},
      {"Backspace", KeyCode(Key::Backspace), kNone},
      {"Up", KeyCode(Key::Up), kNone},
      {"Alt+Down", KeyCode(Key::Down), kAlt},
      {"Left", KeyCode(Key::Left), kNone},
      {"Right", KeyCode(Key::Right), kNone},
      // Unknown or wrongly written modifiers are ignored, the key still counts.
      {"shift+X", KeyCode::character('X'), kNone},
      {"Super+Hyper+A", KeyCode::character('A'), kNone},
      // No key: blanks, case, empty last part, several bytes, names not known.
      {"Shift + X", std::nullopt, kNone},
      {"Shift+ X", std::nullopt, kShift},
      {"Shift+", std::nullopt, kShift},
      {"+", std::nullopt, kNone},
      {"", std::nullopt, kNone},
      {"Alt+é", std::nullopt, kAlt},
      {"enter", std::nullopt, kNone},
      {"F1", std::nullopt, kNone},
      {"Delete", std::nullopt, kNone},
  };
  // SCOPED_TRACE labels each failure with its spec text, since these cases carry no names.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const HotkeySpec spec = parse_hotkey_spec(c.text);
    EXPECT_EQ(spec.key, c.key);
    EXPECT_EQ(spec.modifiers, c.modifiers);
  }
}

// The table pins this rule: Shift in a binding is optional at press time, Shift missing from a
// binding forbids it, and every other modifier must match exactly. So Alt+1 pressed with Alt|Shift
// does not fire, while Shift+Alt+1 pressed with only Alt does, and an extra Super or Meta blocks a
// match.
TEST(HotkeyMatches, ShiftIsOptionalOnlyForShiftBindings) {
  struct Case {
    const char* binding;
    KeyCode pressed;
    KeyModifiers modifiers;
    bool fires;
  };
  const Case cases[] = {
      {"Shift+X", KeyCode::character('X'), kShift, true},
      {"Shift+X", KeyCode::character('X'), kNone, true},
      {"X", KeyCode::character('X'), kShift, false},
      {"X", KeyCode::character('X'), kNone, true},
      {"Shift+X", KeyCode::character('x'), kShift, false},  // case-sensitive
      {"Shift+!", KeyCode::character('!'), kNone, true},    // terminals report "!" without Shift
      {"Alt+1", KeyCode::character('1'), kAlt, true},
      {"Alt+1", KeyCode::character('1'), kAlt | kShift, false},
      {"Alt+1", KeyCode::character('1'), kNone, false},
      {"Shift+Alt+1", KeyCode::character('1'), kAlt | kShift, true},
      {"Shift+Alt+1", KeyCode::character('1'), kAlt, true},
      {"Ctrl+Alt+1", KeyCode::character('1'), kAlt, false},
      {"Alt+1", KeyCode::character('1'), kAlt | KeyModifiers::Super, false},
      {"Shift+Alt+1", KeyCode::character('1'), kAlt | KeyModifiers::Meta, false},
      {"Space", KeyCode::character(' '), kNone, true},
      {"Enter", KeyCode(Key::Enter), kNone, true},
      {"Enter", KeyCode::character('E'), kShift, false},
      {"Shift+", KeyCode::character('+'), kShift, false},  // "+" itself cannot be bound
  };
  // Each binding text is parsed afresh, so the matcher is tested through the parser rather than on
  // hand-built specs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.binding);
    EXPECT_EQ(hotkey_matches(parse_hotkey_spec(c.binding), c.pressed, c.modifiers), c.fires);
  }
}

// whole_quantity truncates toward zero (1.5 gives 1, -2.7 gives -2), clamps out-of-range values to
// the int64 limits and maps NaN to 0. shortest_decimal drops trailing zeros and never uses
// exponent form, yet keeps enough digits to tell 0.1+0.2 from 0.3.
TEST(HotkeyNumbers, StatusAndDebugForms) {
  EXPECT_EQ(whole_quantity(1.5), 1);
  EXPECT_EQ(whole_quantity(0.5), 0);
  EXPECT_EQ(whole_quantity(-2.7), -2);
  EXPECT_EQ(whole_quantity(1e30), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(whole_quantity(-1e30), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(whole_quantity(std::nan("")), 0);
  EXPECT_EQ(shortest_decimal(1.0), "1");
  EXPECT_EQ(shortest_decimal(1.5), "1.5");
  EXPECT_EQ(shortest_decimal(100.0), "100");
  EXPECT_EQ(shortest_decimal(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(shortest_decimal(1e21), "1000000000000000000000");
  EXPECT_EQ(shortest_decimal(1e-7), "0.0000001");
}

// half_close takes the signed position size and returns half of it on the opposite side: a long of
// 3 sells 1.5 and a short of -4 buys 2. A size of 1 sends the whole share rather than 0.5. A zero
// or missing size gives no order.
TEST(HalfClose, HalfTheSizeOnTheOtherSideAndNothingForAFlatPosition) {
  struct Case {
    std::optional<double> quantity;
    std::optional<double> sent;
    bool buy;
  };
  const Case cases[] = {{3, 1.5, false}, {1, 1, false}, {-4, 2, true}, {2.5, 1.25, false},
                        {0, std::nullopt, false}, {std::nullopt, std::nullopt, false}};
  for (const auto& c : cases) {
    const auto order = half_close(c.quantity);
    // ASSERT rather than EXPECT, because the lines below dereference both optionals and must not
    // run when presence differs.
    ASSERT_EQ(order.has_value(), c.sent.has_value());
    if (!order) continue;
    EXPECT_DOUBLE_EQ(order->quantity, *c.sent);
    EXPECT_EQ(order->buy, c.buy);
  }
}

// Fills HotkeyBinding in the order key, action, quantity, offset. The cases below show that an
// omitted quantity sends 1 and an omitted offset prices at the plain bid or ask.
HotkeyBinding binding(std::string key, std::string action, std::optional<double> quantity = std::nullopt,
                      std::optional<double> offset = std::nullopt) {
  return HotkeyBinding{std::move(key), std::move(action), quantity, offset};
}

// One hotkey press on the main screen of a connected terminal whose active
// symbol is AAPL (unless the case says otherwise).
struct ActionCase {
  // Used only as the SCOPED_TRACE label.
  const char* name;
  std::vector<HotkeyBinding> bindings;
  std::vector<Position> positions;
  std::vector<Quote> quotes;
  tk::KeyEvent pressed;
  // Expected broker calls in order, in the fixture's text form; an empty list means the broker was
  // never reached.
  std::vector<std::string> calls;
  // Expected status afterwards; "before" means the press left the seeded status untouched.
  std::string status;
  // Defaults to AAPL so most cases need not set it; nullopt exercises the missing-symbol check.
  std::optional<std::string> active = std::string("AAPL");
  // When set, this error is given to both place_order and close_position, so each refusal path
  // reports through the status.
  std::optional<Error> error = std::nullopt;
};

// The cases show how prices are chosen. limit_buy prices at the ask plus offset and limit_sell at
// the bid plus offset, falling back to the last price when both are missing. Quantities go to the
// broker as given (0.5), but the status shows whole_quantity (×0) and a two-decimal price.
// close_half sells a long at the bid and buys back a short at the ask.
TEST(RunHotkey, ActionsSendTheirOrdersAndReport) {
  using testing::ch;
  using testing::position;
  using testing::quote;
  // The quote helper's arguments are bid, ask and last, as the sell case shows: bid 20.00 plus
  // offset 0.05 gives 20.05. Here the first case buys at ask 10.00 + (-0.02) = 9.98.
  const std::vector<Quote> full = {quote("AAPL", 9.99, 10.00, 10.01)};
  // close_position picks the position's uid, then its position code, else an empty code. Only the
  // first binding matching a key runs. The active-symbol check comes before the action name is
  // looked at.
  const ActionCase cases[] = {
      {"limit buy at the ask plus a negative offset",
       {binding("Shift+!", "limit_buy", std::nullopt, -0.02)}, {}, full, ch('!'),
       {"place_order(AAPL,BUY,LIMIT,1,9.98,-,DAY,-,-)"}, "Buy AAPL ×1 @ 9.98 → order-1"},
      {"limit sell adds the offset to the bid",
       {binding("Alt+1", "limit_sell", 2.0, 0.05)}, {}, {quote("AAPL", 20.00, 20.10, std::nullopt)},
       ch('1', tk::KeyModifiers::Alt), {"place_order(AAPL,SELL,LIMIT,2,20.05,-,DAY,-,-)"},
       "Sell AAPL ×2 @ 20.05 → order-1"},
      {"a quote with only a last price", {binding("Shift+!", "limit_buy")}, {},
       {quote("AAPL", std::nullopt, std::nullopt, 12.5)}, ch('!'),
       {"place_order(AAPL,BUY,LIMIT,1,12.5,-,DAY,-,-)"}, "Buy AAPL ×1 @ 12.50 → order-1"},
      {"a fractional quantity is sent whole and shown cut", {binding("Shift+!", "limit_buy", 0.5)}, {}, full,
       ch('!'), {"place_order(AAPL,BUY,LIMIT,0.5,10,-,DAY,-,-)"}, "Buy AAPL ×0 @ 10.00 → order-1"},
      {"no quote", {binding("Shift+!", "limit_buy")}, {}, {}, ch('!'), {}, "No quote for AAPL — press r"},
      {"a refused buy", {binding("Shift+!", "limit_buy")}, {}, full, ch('!'),
       {"place_order(AAPL,BUY,LIMIT,1,10,-,DAY,-,-)"}, "Buy error: HTTP error: rejected", std::string("AAPL"),
       Error::Http("rejected")},
      {"a refused sell", {binding("Alt+1", "limit_sell")}, {}, full, ch('1', tk::KeyModifiers::Alt),
       {"place_order(AAPL,SELL,LIMIT,1,9.99,-,DAY,-,-)"}, "Sell error: HTTP error: rejected", std::string("AAPL"),
       Error::Http("rejected")},
      {"half of a long of 3", {binding("Shift+C", "close_half")}, {position("AAPL", 3)}, full,
       ch('C', tk::KeyModifiers::Shift), {"place_order(AAPL,SELL,LIMIT,1.5,9.99,-,DAY,-,-)"},
       "Close ½ AAPL ×1 @ 9.99 → order-1"},
      {"half of a long of 1 is one share", {binding("Shift+C", "close_half")}, {position("AAPL", 1)}, full,
       ch('C', tk::KeyModifiers::Shift), {"place_order(AAPL,SELL,LIMIT,1,9.99,-,DAY,-,-)"},
       "Close ½ AAPL ×1 @ 9.99 → order-1"},
      {"half of a short of 4 buys at the ask", {binding("Shift+C", "close_half")}, {position("AAPL", -4)}, full,
       ch('C', tk::KeyModifiers::Shift), {"place_order(AAPL,BUY,LIMIT,2,10,-,DAY,-,-)"},
       "Close ½ AAPL ×2 @ 10.00 → order-1"},
      // A flat position must not turn into a new one-share short.
      {"half of a flat position sends nothing", {binding("Shift+C", "close_half")}, {position("AAPL", 0)}, full,
       ch('C', tk::KeyModifiers::Shift), {}, "No open position in AAPL"},
      {"half of a position without quantity sends nothing", {binding("Shift+C", "close_half")},
       {position("AAPL", std::nullopt)}, full, ch('C', tk::KeyModifiers::Shift), {}, "No open position in AAPL"},
      {"half without a position", {binding("Shift+C", "close_half")}, {position("MSFT", 5)}, full,
       ch('C', tk::KeyModifiers::Shift), {}, "No open position in AAPL"},
      {"half without a quote", {binding("Shift+C", "close_half")}, {position("AAPL", 2)}, {}, ch('C', tk::KeyModifiers::Shift),
       {}, "No quote for AAPL — press r"},
      {"a refused half close", {binding("Shift+C", "close_half")}, {position("AAPL", 2)}, full,
       ch('C', tk::KeyModifiers::Shift), {"place_order(AAPL,SELL,LIMIT,1,9.99,-,DAY,-,-)"},
       "Close ½ error: HTTP error: rejected", std::string("AAPL"), Error::Http("rejected")},
      {"close by uid", {binding("Shift+X", "close_position")}, {position("AAPL", 3, "U1", "P1")}, {},
       ch('X', tk::KeyModifiers::Shift), {"close_position(U1,AAPL)"}, "Closing AAPL"},
      {"close by position code", {binding("Shift+X", "close_position")}, {position("AAPL", 3, std::nullopt, "P1")},
       {}, ch('X', tk::KeyModifiers::Shift), {"close_position(P1,AAPL)"}, "Closing AAPL"},
      {"close with no code at all", {binding("Shift+X", "close_position")}, {position("AAPL", 3)}, {},
       ch('X', tk::KeyModifiers::Shift), {"close_position(,AAPL)"}, "Closing AAPL"},
      {"a position known only by its key is not found", {binding("Shift+X", "close_position")},
       {position(std::nullopt, 3, std::nullopt, "AAPL")}, {}, ch('X', tk::KeyModifiers::Shift), {},
       "No open position in AAPL"},
      {"a refused close", {binding("Shift+X", "close_position")}, {position("AAPL", 3, "U1")}, {},
       ch('X', tk::KeyModifiers::Shift), {"close_position(U1,AAPL)"}, "Close error: HTTP error: rejected",
       std::string("AAPL"), Error::Http("rejected")},
      {"the first of two bindings on one key", {binding("Shift+!", "limit_sell"), binding("Shift+!", "limit_buy")},
       {}, full, ch('!'), {"place_order(AAPL,SELL,LIMIT,1,9.99,-,DAY,-,-)"}, "Sell AAPL ×1 @ 9.99 → order-1"},
      {"an unknown action", {binding("Shift+!", "buy_everything")}, {}, full, ch('!'), {},
       "Unknown hotkey action: buy_everything"},
      {"no active symbol comes before the action name", {binding("Shift+!", "buy_everything")}, {}, full, ch('!'),
       {}, "No active symbol — navigate to a position or order first", std::nullopt},
      {"no matching binding leaves the status", {binding("Shift+!", "limit_buy")}, {}, full, ch('@'), {}, "before"},
      {"bindings on main-screen keys never fire", {binding("x", "limit_buy"), binding("Tab", "limit_buy")}, {},
       full, ch('x'), {}, "No position selected — use ↑↓ to select"},
      {"a binding with blanks never fires", {binding("Shift + !", "limit_buy")}, {}, full, ch('!'), {}, "before"},
  };
  // Each case builds a fresh connected fixture, so broker calls and order numbering (always
  // order-1) never carry over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyFixture f;
    f.connect();
    f.app.config.hotkeys = c.bindings;
    f.app.state.positions = c.positions;
    for (const auto& q : c.quotes) f.add_quote(q);
    f.app.active_symbol = c.active;
    // Seeding "before" lets a case tell "nothing happened" apart from a status that was rewritten.
    f.app.status = "before";
    if (c.error) {
      // Both errors are set, because a case cannot know beforehand which broker call its action
      // makes.
      f.broker->place_order_error = *c.error;
      f.broker->close_position_error = *c.error;
    }
    // The press goes through the main screen's key handling. So "x" gets the screen's own status
    // about selecting a position, and the binding on "x" never runs.
    f.press({c.pressed});
    EXPECT_EQ(f.broker->calls(), c.calls);
    EXPECT_EQ(f.app.status, c.status);
  }
}

// Without connect(), neither the press nor a direct run_hotkey call may change the status or reach
// the broker. Here both the unknown action and the missing symbol would otherwise write a status.
TEST(RunHotkey, WithoutBrokerNothingIsEvaluated) {
  KeyFixture f;
  f.app.config.hotkeys = {binding("Shift+!", "buy_everything")};
  f.app.active_symbol.reset();
  f.app.status = "before";
  f.press({testing::ch('!')});
  // Calls run_hotkey directly, so the guard is shown to sit inside it and not only in the screen's
  // key dispatch.
  run_hotkey(f.app, KeyCode::character('!'), kNone);
  EXPECT_EQ(f.app.status, "before");
  EXPECT_TRUE(f.broker->calls().empty());
}

// The debug log gets one line per action that got as far as calling the broker. The line shows the
// quantity through shortest_decimal (x1.5, x100) and the price with two decimals. With bid 9.5 and
// ask 10.0, close_half on a long of 3 sells 1.5 at the bid 9.50. close_position logs no price.
TEST(RunHotkey, DebugLogLinesBeforeTheBrokerIsCalled) {
  testing::ScratchDir dir;
  const auto log = dir / "debug.log";
  open_debug_log(log.string());
  KeyFixture f;
  f.connect();
  // Quantities 1.5 and 100 show the log keeps the raw quantity, unlike the status, which cuts it
  // to a whole number.
  f.app.config.hotkeys = {binding("Shift+!", "limit_buy", 1.5), binding("Alt+1", "limit_sell", 100.0),
                          binding("Shift+C", "close_half"), binding("Shift+X", "close_position"),
                          binding("Alt+2", "limit_buy", 1.0)};
  f.add_quote(testing::quote("AAPL", 9.5, 10.0, std::nullopt));
  f.app.state.positions = {testing::position("AAPL", 3, "U1")};
  f.app.active_symbol = "AAPL";
  f.press({testing::ch('!'), testing::ch('1', kAlt), testing::ch('C', kShift), testing::ch('X', kShift)});
  // Clearing the quotes sends the last press down the no-quote path, which stops before any log
  // line.
  f.app.state.quotes.clear();
  f.press({testing::ch('2', kAlt)});  // no quote: no line
  // The log is closed before the file is read, so every written line is in it for the comparison.
  close_debug_log_for_tests();
  EXPECT_EQ(testing::read_file(log),
            "hotkey limit_buy AAPL x1.5 @ 10.00\n"
            "hotkey limit_sell AAPL x100 @ 9.50\n"
            "hotkey close_half AAPL x1.5 @ 9.50\n"
            "hotkey close_position AAPL\n");
}

}  // namespace
}  // namespace qorvane
