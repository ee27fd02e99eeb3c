// The three popups as a trader sees them: drawn over the main screen into
// the in-memory console and read back by position and colour.
#include "main/popups.hpp"

#include <string>

#include <gtest/gtest.h>

#include "tui/main/key_fixture.hpp"
#include "tui/main/screen_probe.hpp"

namespace qorvane {
namespace {

using testing::account;
using testing::expect_style;
using testing::quote;
using testing::ScreenProbe;
using tk::Color;

// Expected foreground or background wherever a popup cell is left at the terminal's default
// colour.
constexpr Color kReset = Color::Reset;

// Starts from the shared test app and only switches the mode, so drawing puts the order entry
// popup over the main screen with an empty form.
App order_entry_app() {
  App app = testing::make_app();
  app.mode = Mode::OrderEntry;
  return app;
}

TEST(CenteredRect, CutsToTheAreaAndCentres) {
  // The margins are split evenly: (80 - 76) / 2 = 2 columns on the left and (24 - 8) / 2 = 8 rows
  // on top.
  EXPECT_EQ(centered_rect(76, 8, tk::Rect(0, 0, 80, 24)), tk::Rect(2, 8, 76, 8));
  EXPECT_EQ(centered_rect(50, 7, tk::Rect(0, 0, 81, 24)), tk::Rect(15, 8, 50, 7));  // odd remainder dropped
  // A request larger than the area on both axes is cut to the area itself, so no offset is left.
  EXPECT_EQ(centered_rect(66, 16, tk::Rect(0, 0, 40, 10)), tk::Rect(0, 0, 40, 10));
  // Centring is relative to the area's origin: x = 5 + (20 - 10) / 2 = 10 and y = 3 + (10 - 4) / 2
  // = 6.
  EXPECT_EQ(centered_rect(10, 4, tk::Rect(5, 3, 20, 10)), tk::Rect(10, 6, 10, 4));
}

TEST(OrderEntryPopup, SizeFollowsTheTerminalWidth) {
  struct Case {
    std::uint16_t width;
    std::uint16_t left, popup_width;
  };
  // The cases fit a width of the terminal minus four, capped at 86. At 120 columns the width is
  // 86, so the popup is centred at (120 - 86) / 2 = 17.
  for (const Case c : {Case{80, 2, 76}, Case{90, 2, 86}, Case{120, 17, 86}, Case{30, 2, 26}}) {
    SCOPED_TRACE(c.width);
    App app = order_entry_app();
    ScreenProbe probe(c.width, 24);
    probe.draw(app);
    // Right is the last column of the border, inclusive; for 80 columns that is 2 + 76 - 1 = 77.
    const std::uint16_t right = static_cast<std::uint16_t>(c.left + c.popup_width - 1);
    EXPECT_EQ(probe.cell(c.left, 8).symbol(), "┌");
    EXPECT_EQ(probe.cell(right, 8).symbol(), "┐");
    EXPECT_EQ(probe.cell(c.left, 15).symbol(), "└");
    EXPECT_EQ(probe.cell(right, 15).symbol(), "┘");
      EXPECT_EQ(probe.cell(c.left, 8).fg, Color::Cyan);
    // The title starts just past the corner, and its own leading blank puts the first letter at
    // left + 2.
    EXPECT_EQ(probe.find(8, " Order Entry "), c.left + 1);
    EXPECT_EQ(probe.cell(static_cast<std::uint16_t>(c.left + 2), 8).fg, Color::Cyan);  // the title too
  }
}

TEST(OrderEntryPopup, EmptyFormClearsWhatLiesBeneath) {
  App app = order_entry_app();
  ScreenProbe probe(80, 24);
  probe.draw(app);
  // Row 9 is the first row inside the border at row 8, and x = 3 is the first column inside the
  // border at x = 2. The hint text itself starts two blanks later, at x = 5.
  EXPECT_EQ(probe.find(9, "  type a symbol, then Tab to Qty"), 3);
  expect_style(probe.cell(5, 9), Color::Gray, kReset, false, "hint");
  // Rows 2 and 6 of the box are blank from border to border.
  for (std::uint16_t y : {10, 14}) {
    // Columns 3 to 76 are everything between the borders at 2 and 77.
    for (std::uint16_t x = 3; x < 77; ++x) {
      EXPECT_EQ(probe.cell(x, y).symbol(), " ") << x << "," << y;
      // A reset background shows that the popup blanks the main screen cells beneath it.
      EXPECT_EQ(probe.cell(x, y).bg, kReset) << x << "," << y;
    }
  }
  // With no status set, row 13 holds the key help.
  EXPECT_EQ(probe.find(13, "  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back"), 3);
}

TEST(OrderEntryPopup, QuoteLineAndFieldRuns) {
  App app = order_entry_app();
  app.entry_symbol = "AAPL";
  app.entry_quantity = "10";
  app.entry_price = "10.50";
  // Field 1 is Qty. The later tests show fields 3 and 4 focusing the Side and Type groups.
  app.entry_field = 1;
  // The arguments are the symbol, then bid, ask and last, which are printed below with two
  // decimals.
  Quote q = quote("AAPL", 10.4, 10.5, 10.45);
  app.state.quotes["AAPL"] = q;
  ScreenProbe probe(80, 24);
  probe.draw(app);
  EXPECT_EQ(probe.find(9, "  AAPL  Bid 10.40  Ask 10.50  Last 10.45"), 3);
  expect_style(probe.cell(5, 9), Color::Cyan, kReset, true, "symbol");
  expect_style(probe.cell(*probe.find(9, "10.40"), 9), Color::Green, kReset, true, "bid");
  expect_style(probe.cell(*probe.find(9, "10.50"), 9), Color::Red, kReset, true, "ask");
  expect_style(probe.cell(*probe.find(9, "10.45"), 9), Color::White, kReset, false, "last");
  expect_style(probe.cell(*probe.find(9, "Bid"), 9), Color::Gray, kReset, false, "label");

  // Symbol padded to 12, Qty focused with the cursor mark, Price padded to 10.
  EXPECT_EQ(probe.find(11, "  Symbol AAPL           Qty 10▌   Price 10.50     "), 3);
  const std::uint16_t qty = *probe.find(11, "10▌");
  expect_style(probe.cell(qty, 11), Color::Black, Color::White, true, "focused quantity");
  // "10" takes two cells, so qty + 2 is the cursor mark, which shares the focused colours.
  expect_style(probe.cell(static_cast<std::uint16_t>(qty + 2), 11), Color::Black, Color::White, true, "cursor");
  // x = 12 is the first letter of "AAPL" after "  Symbol ". An unfocused field is plain white.
  expect_style(probe.cell(12, 11), Color::White, kReset, false, "symbol field");
  // x = 4 is one of the two leading blanks, so the gray label run covers them too.
  expect_style(probe.cell(4, 11), Color::Gray, kReset, false, "label");

  app.state.quotes.clear();
  app.entry_field = 0;
  app.entry_symbol = "AAPL  ";  // trailing blanks go before the mark
  probe.draw(app);
  // With no entry in the quotes map, the quote line falls back to a notice after the symbol.
  EXPECT_EQ(probe.find(9, "  AAPL    no quote yet"), 3);
  // With Symbol focused, its run ends at the mark and is followed by three blanks rather than the
  // 12-column padding. Qty, now unfocused, shows without a mark.
  EXPECT_EQ(probe.find(11, "  Symbol AAPL▌   Qty 10      "), 3);
}

TEST(OrderEntryPopup, TogglesAndSendButton) {
  App app = order_entry_app();
  app.entry_side = EntrySide::Sell;
  app.entry_field = 3;
  ScreenProbe probe(80, 24);
  probe.draw(app);
  const std::string line = "  Side  BUY | SELL     Type  LIMIT | MARKET     TIF  DAY | GTC      SEND ";
  EXPECT_EQ(probe.find(12, line), 3);
  // The selected value gets a blank on each side and is drawn black on its group's colour: red for
  // SELL, green for BUY.
  expect_style(probe.cell(*probe.find(12, " SELL "), 12), Color::Black, Color::Red, true, "SELL selected");
  expect_style(probe.cell(*probe.find(12, "BUY"), 12), Color::White, kReset, false, "BUY in the focused group");
  // find returns the first match, which is the separator in the Side group.
  expect_style(probe.cell(*probe.find(12, "|"), 12), Color::Gray, kReset, false, "separator");
  expect_style(probe.cell(*probe.find(12, " LIMIT "), 12), Color::Black, Color::Yellow, true, "LIMIT");
  // Values that are neither selected nor in the focused group stay gray.
  expect_style(probe.cell(*probe.find(12, "MARKET"), 12), Color::Gray, kReset, false, "MARKET unfocused");
  expect_style(probe.cell(*probe.find(12, " DAY "), 12), Color::Black, Color::Blue, true, "DAY");
  // SEND keeps the same style whichever field has focus.
  expect_style(probe.cell(*probe.find(12, "SEND"), 12), Color::Black, Color::Cyan, true, "SEND");

  app.entry_field = 4;
  app.entry_side = EntrySide::Buy;
  app.entry_order_type = EntryOrderType::Market;
  app.entry_tif = EntryTif::Gtc;
  // A non-empty status takes the help line's place in row 13.
  app.entry_status = "Sent: order-1";
  probe.draw(app);
  expect_style(probe.cell(*probe.find(12, " BUY "), 12), Color::Black, Color::Green, true, "BUY selected");
  expect_style(probe.cell(*probe.find(12, "SELL"), 12), Color::Gray, kReset, false, "SELL unfocused");
  expect_style(probe.cell(*probe.find(12, " MARKET "), 12), Color::Black, Color::Yellow, true, "MARKET");
  expect_style(probe.cell(*probe.find(12, "LIMIT"), 12), Color::White, kReset, false, "LIMIT focused group");
  expect_style(probe.cell(*probe.find(12, " GTC "), 12), Color::Black, Color::Blue, true, "GTC");
  expect_style(probe.cell(*probe.find(12, "SEND"), 12), Color::Black, Color::Cyan, true, "SEND unchanged");
  EXPECT_EQ(probe.find(13, "  Sent: order-1"), 3);
  EXPECT_FALSE(probe.find(13, "Tab:next"));
  expect_style(probe.cell(5, 13), Color::White, kReset, true, "status");
}

App switch_app(std::size_t accounts) {
  App app = testing::make_app();
  app.mode = Mode::SwitchAccount;
  for (std::size_t i = 0; i < accounts; ++i)
    app.state.accounts.push_back(account("A" + std::to_string(i), i % 2 == 0, "CODE" + std::to_string(i)));
  return app;
}

TEST(SwitchAccountPopup, ListMarkerAndSelection) {
  App app = switch_app(3);
  app.state.accounts[2].account_code.reset();
  app.state.current_account = app.state.accounts[1];
  app.switch_selection = 0;
  ScreenProbe probe(80, 24);
  probe.draw(app);
  // Three accounts: 7 rows high, 50 wide, centred.
  EXPECT_EQ(probe.cell(15, 8).symbol(), "┌");
  // The box spans x = 15 to 64, since (80 - 50) / 2 = 15, and y = 8 to 14, since (24 - 7) / 2 = 8.
  // Its rows are three accounts, a blank row and the help line.
  EXPECT_EQ(probe.cell(64, 14).symbol(), "┘");
  EXPECT_EQ(probe.find(8, " Switch Account "), 16);
  EXPECT_EQ(probe.find(9, "  A0 · CODE0 · PAPER"), 16);
  // The current account replaces its two leading blanks with the dot and one blank.
  EXPECT_EQ(probe.find(10, "● A1 · CODE1 · LIVE"), 16);
  EXPECT_EQ(probe.find(11, "  A2 · A2 · PAPER"), 16);  // no code: the id twice
  for (std::uint16_t x = 16; x < 64; ++x) EXPECT_EQ(probe.cell(x, 12).symbol(), " ") << x;
  EXPECT_EQ(probe.find(13, " ↑↓:select  Enter:switch  Esc:cancel"), 16);
  expect_style(probe.cell(16, 9), Color::Black, Color::Cyan, true, "selected");
  // The selection highlight covers only the entry's text, not the rest of the row.
  expect_style(probe.cell(40, 9), kReset, kReset, false, "past the selected text");
  expect_style(probe.cell(16, 10), Color::White, kReset, true, "current");
  expect_style(probe.cell(16, 11), Color::White, kReset, false, "other");
  expect_style(probe.cell(17, 13), Color::Gray, kReset, false, "help");

  app.switch_selection = 1;  // selected and current: the selection colours win
  probe.draw(app);
  expect_style(probe.cell(16, 10), Color::Black, Color::Cyan, true, "selected current");
}

// More accounts than rows: the selected one must stay in view.
TEST(SwitchAccountPopup, SelectedAccountStaysVisibleInAShortTerminal) {
  App app = switch_app(6);
  app.switch_selection = 5;
  // Five rows leave room for only two list rows between the borders and the help line.
  ScreenProbe probe(80, 5);
  probe.draw(app);
  // The whole height: border, two list rows, help, border.
  EXPECT_EQ(probe.cell(15, 0).symbol(), "┌");
  EXPECT_EQ(probe.cell(15, 4).symbol(), "└");
  EXPECT_EQ(probe.find(1, "  A4 · CODE4 · PAPER"), 16);
  // Selecting the last of six accounts scrolls the list so that A4 and A5 are shown.
  EXPECT_EQ(probe.find(2, "  A5 · CODE5 · LIVE"), 16);
  expect_style(probe.cell(16, 2), Color::Black, Color::Cyan, true, "selected");
  EXPECT_EQ(probe.find(3, " ↑↓:select"), 16);

  app.switch_selection = 0;
  // Moving the selection back to the top scrolls the list back with it.
  probe.draw(app);
  EXPECT_EQ(probe.find(1, "  A0 · CODE0 · PAPER"), 16);
  EXPECT_EQ(probe.find(2, "  A1 · CODE1 · LIVE"), 16);
}

App config_app() {
  App app = testing::make_app();
  app.mode = Mode::Configuration;
  app.config_form.url = "https://dx.example";
  app.config_form.username = "trader";
  // The non-ASCII password checks that masking counts bytes rather than characters.
  app.config_form.password = "pässwörd";
  app.config_form.account = "ACC";
  app.config_form.debug_log = "";
  return app;
}

// The popup at full size in 80x24: box at (7, 4), lines from (8, 5).
TEST(ConfigurationPopup, DxTradeLines) {
  App app = config_app();
  app.config_form.field = 2;
  ScreenProbe probe(80, 24);
  probe.draw(app);
  // This is the 66x16 popup centred in 80x24: (80 - 66) / 2 = 7 and (24 - 16) / 2 = 4, with the
  // bottom corner at 7 + 65 and 4 + 15.
  EXPECT_EQ(probe.cell(7, 4).symbol(), "┌");
  EXPECT_EQ(probe.cell(72, 19).symbol(), "┘");
  EXPECT_EQ(probe.find(4, " Configuration "), 8);
  EXPECT_EQ(probe.find(6, "  Broker     dxTrade  |  IBKR    ←→/Space:toggle"), 8);
  expect_style(probe.cell(*probe.find(6, " dxTrade "), 6), Color::Black, Color::Cyan, true, "selected broker");
  expect_style(probe.cell(*probe.find(6, "IBKR"), 6), Color::DarkGray, kReset, false, "unselected, unfocused");
  expect_style(probe.cell(*probe.find(6, "|"), 6), Color::DarkGray, kReset, false, "separator");
  EXPECT_EQ(probe.find(8, "  URL       https://dx.example"), 8);
  EXPECT_EQ(probe.find(9, "  Username  trader▌"), 8);
  // x = 20 is the first letter of "trader" after 8 plus the 12 columns of "  Username  ".
  expect_style(probe.cell(20, 9), Color::Black, Color::White, true, "focused field");
  expect_style(probe.cell(20, 8), Color::White, kReset, false, "field");
  // One "*" per byte: "pässwörd" is 10 bytes.
  EXPECT_EQ(probe.find(10, "  Password  **********  "), 8);
  // find_row searches every row, so the plain password appears nowhere on screen.
  EXPECT_FALSE(probe.find_row("pässwörd"));
  // 12 + 42 + 10 = 64 columns: "  optional" ends at the right border.
  EXPECT_EQ(probe.find(12, "  optional"), 62);
  // The hint is cut so that the right border is not overwritten.
  EXPECT_EQ(probe.cell(72, 12).symbol(), "│");
  expect_style(probe.cell(64, 12), Color::DarkGray, kReset, false, "hint");
  EXPECT_EQ(probe.find(13, "  Allow live No   |  Yes "), 8);
  expect_style(probe.cell(*probe.find(13, "No"), 13), Color::Black, Color::Cyan, true, "No selected");
  // Only the first ten characters of "  empty = off" fit.
  EXPECT_EQ(probe.find(14, "  empty = "), 62);
  EXPECT_FALSE(probe.find(14, "off"));
  EXPECT_EQ(probe.find(16, "  Tab:next field   Enter:save   Esc:cancel"), 8);
}

TEST(ConfigurationPopup, IbkrLinesFocusedToggleAndStatus) {
  App app = config_app();
  app.config_form.broker_type = BrokerType::Ibkr;
  app.config_form.gateway = "127.0.0.1:4002";
  app.config_form.client_id = "7";
  app.config_form.allow_live = true;
  app.config_form.field = 7;
  app.config_form.status = "Gateway address is required";
  ScreenProbe probe(80, 24);
  probe.draw(app);
  EXPECT_EQ(probe.find(8, "  Gateway   127.0.0.1:4002"), 8);
  EXPECT_EQ(probe.find(9, "  Client ID 7"), 8);
  // IBKR has only two connection lines, so the row that holds Password for dxTrade stays blank.
  for (std::uint16_t x = 8; x < 72; ++x) EXPECT_EQ(probe.cell(x, 10).symbol(), " ") << x;
  EXPECT_FALSE(probe.find_row("URL"));
  EXPECT_FALSE(probe.find_row("trader"));
  EXPECT_FALSE(probe.find_row("Password"));
  expect_style(probe.cell(*probe.find(6, " IBKR "), 6), Color::Black, Color::Cyan, true, "IBKR selected");
  expect_style(probe.cell(*probe.find(13, " Yes "), 13), Color::Black, Color::Cyan, true, "Yes selected");
  // The unselected value of the focused toggle turns white instead of dark gray.
  expect_style(probe.cell(*probe.find(13, "No"), 13), Color::White, kReset, false, "No in the focused toggle");
  // The status replaces the help text in row 16.
  EXPECT_EQ(probe.find(16, "  Gateway address is required"), 8);
  expect_style(probe.cell(10, 16), Color::White, kReset, true, "status");
}

TEST(ConfigurationPopup, FocusedDebugLogHintFollowsTheMark) {
  App app = config_app();
  app.config_form.debug_log = "d.log";
  app.config_form.field = 8;
  ScreenProbe probe(80, 24);
  probe.draw(app);
  // When the field is focused, the hint follows right after the mark instead of sitting at column
  // 62, so all of it fits.
  EXPECT_EQ(probe.find(14, "  Debug log d.log▌  empty = off"), 8);
}

TEST(Popups, NothingInMainMode) {
  App app = testing::make_app();
  ScreenProbe probe(80, 24);
  probe.draw(app);
  // In main mode none of the three popup titles appear anywhere on screen.
  EXPECT_FALSE(probe.find_row("Order Entry"));
  EXPECT_FALSE(probe.find_row("Configuration"));
  EXPECT_FALSE(probe.find_row("Switch Account"));
}

}  // namespace
}  // namespace qorvane
