// The main screen as drawn into an in-memory console: texts, places and
// colours of the header, account box, quote line, footer and both tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "main/screen.hpp"
#include "support/fake_broker.hpp"
#include "tui/main/screen_probe.hpp"

namespace qorvane {
namespace {

using testing::expect_style;
using testing::FakeBroker;
using testing::make_app;
using testing::ScreenProbe;
using tk::Color;

// Each test builds a fresh App with make_app, sets the fields the screen reads (broker, accounts,
// metrics, quotes, hotkeys, status), draws it once into a ScreenProbe and reads the result back.
// Text checks use rfind(text, 0) == 0, so they demand that a row start with the text and allow
// anything after it. Style checks first locate a text with find, then compare the colours and bold
// of that text's first cell. The row constants hold only for a 30-row console, and most tests use
// that height.
constexpr std::uint16_t kWidth = 120;
constexpr std::uint16_t kHeight = 30;
// Row 0 holds the header and the account box starts on row 1, with its figures on rows 2 and 3, so
// the quote line comes after them.
constexpr std::uint16_t kQuoteRow = 5;
// The footer takes the last row: 30 - 1 = 29.
constexpr std::uint16_t kFooterRow = kHeight - 1;

// An unset code or paper flag is passed as nullopt, so the header's fallbacks can be tested: the
// id shown in place of the code, and LIVE when paper_money is unknown.
Account account(std::string id, std::optional<std::string> code, std::optional<bool> paper) {
  Account a;
  a.id = std::move(id);
  a.account_code = std::move(code);
  a.paper_money = paper;
  return a;
}

// The header's label comes from this name, which is why the account cases expect " ibkr ". The
// tests treat an App with a broker set as connected.
void connect(App& app, std::string name) {
  app.broker = std::make_shared<FakeBroker>(name);
  app.broker_name = std::move(name);
}

// Without a broker the label comes from the default configuration's broker type.
TEST(HeaderLine, DisconnectedDxTradeShowsLabelHintAndRedBadge) {
  App app = make_app();
  ScreenProbe probe(kWidth, kHeight);
  probe.draw(app);
  EXPECT_EQ(probe.row(0).rfind(" dxTrade   press c to connect   DISCONNECTED ", 0), 0u) << probe.row(0);
  expect_style(probe.cell(0, 0), Color::Black, Color::Cyan, true, "label");
  expect_style(probe.cell(3, 0), Color::Black, Color::Cyan, true, "label text");
  // Column 11 is the "p" of the hint: " dxTrade " fills columns 0..8 and two more spaces follow
  // it.
  expect_style(probe.cell(11, 0), Color::White, Color::Reset, false, "account text");
  const auto badge = probe.find(0, " DISCONNECTED ");
  ASSERT_TRUE(badge);
  expect_style(probe.cell(*badge, 0), Color::White, Color::Red, true, "badge");
  // The cell just left of the badge has no style, so the red begins exactly at the badge's leading
  // space.
  expect_style(probe.cell(*badge - 1, 0), Color::Reset, Color::Reset, false, "plain gap before the badge");
}

TEST(HeaderLine, ConnectingKeepsConfiguredLabelAndShowsYellowBadge) {
  Config config;
  config.broker.broker_type = BrokerType::Ibkr;
  App app = make_app(config);
  // The App is connecting but has no broker yet, so the label still comes from the configured type
  // (IBKR), and the footer shows the connecting text in place of the key help.
  app.connecting = true;
  ScreenProbe probe(kWidth, kHeight);
  probe.draw(app);
  EXPECT_EQ(probe.row(0).rfind(" IBKR   press c to connect   CONNECTING… ", 0), 0u) << probe.row(0);
  expect_style(probe.cell(*probe.find(0, " CONNECTING… "), 0), Color::Black, Color::Yellow, true, "badge");
  EXPECT_EQ(probe.row(kFooterRow).rfind(" connecting…  q:quit", 0), 0u) << probe.row(kFooterRow);
}

TEST(HeaderLine, AccountTextByAccountState) {
  struct Case {
    std::vector<Account> accounts;
    std::optional<Account> current;
    bool connected;
    std::string expected;
  };
  // The cases show the code chosen over the id, LIVE when the paper flag is unset, an account
  // count with the switch hint once there are several accounts, and no account text at all when no
  // current account is set.
  const std::vector<Case> cases = {
      {{account("A1", "CODE1", true)}, account("A1", "CODE1", true), true, " ibkr   CODE1  PAPER   CONNECTED "},
      {{account("A1", std::nullopt, std::nullopt)}, account("A1", std::nullopt, std::nullopt), true,
       " ibkr   A1  LIVE   CONNECTED "},
      {{account("A1", std::nullopt, false), account("A2", std::nullopt, true), account("A3", std::nullopt, true)},
       account("A2", std::nullopt, true), true, " ibkr   A2  PAPER  (3 accounts — a:switch)   CONNECTED "},
      {{account("A1", std::nullopt, true)}, std::nullopt, true, " ibkr    CONNECTED "},
  };
  // A new App and probe for each case keep one case's state off the next.
  for (const Case& c : cases) {
    App app = make_app();
    if (c.connected) connect(app, "ibkr");
    app.state.accounts = c.accounts;
    app.state.current_account = c.current;
    ScreenProbe probe(kWidth, kHeight);
    probe.draw(app);
    EXPECT_EQ(probe.row(0).rfind(c.expected, 0), 0u) << probe.row(0);
    expect_style(probe.cell(*probe.find(0, " CONNECTED "), 0), Color::Black, Color::Green, true, c.expected);
  }
}

TEST(AccountBox, FiguresAndTheirColours) {
  App app = make_app();
  ScreenProbe probe(kWidth, kHeight);
  probe.draw(app);
  EXPECT_EQ(probe.row(1).rfind("┌───", 0), 0u);
  expect_style(probe.cell(0, 1), Color::Gray, Color::Reset, false, "border");
  EXPECT_EQ(probe.row(2).rfind("│  Equity --     BP --     Open P&L --", 0), 0u) << probe.row(2);
  EXPECT_EQ(probe.row(3).rfind("│  Day RPL --     Margin --", 0), 0u) << probe.row(3);
  // Absent: Equity, BP, Margin White bold; the P&L figures DarkGray bold.
  expect_style(probe.cell(*probe.find(2, "--"), 2), Color::White, Color::Reset, true, "equity");
  // Starting the search at column 30 skips the "--" of Equity (columns 10–11) and of BP (20–21)
  // and lands on Open P&L's.
  expect_style(probe.cell(*probe.find(2, "--", 30), 2), Color::DarkGray, Color::Reset, true, "open P&L");
  expect_style(probe.cell(*probe.find(3, "--"), 3), Color::DarkGray, Color::Reset, true, "day RPL");
  // Starting at column 15 skips Day RPL's "--" at columns 11–12.
  expect_style(probe.cell(*probe.find(3, "--", 15), 3), Color::White, Color::Reset, true, "margin");
  // Column 3 is the "E" of the Equity label.
  expect_style(probe.cell(3, 2), Color::Gray, Color::Reset, false, "label");

  // Only the P&L figures take a colour from their sign: a negative equity stays white, and a zero
  // Day RPL is green. BP 2000.125 is shown as 2000.12.
  AccountMetrics m;
  m.equity = -5.0;
  m.stockBuyingPower = 2000.125;
  m.openPl = -12.5;
  m.dayClosedPl = 0.0;
  m.initialMargin = 1.0;
  app.state.metrics = m;
  probe.draw(app);
  EXPECT_EQ(probe.row(2).rfind("│  Equity -5.00     BP 2000.12     Open P&L -12.50", 0), 0u) << probe.row(2);
  EXPECT_EQ(probe.row(3).rfind("│  Day RPL 0.00     Margin 1.00", 0), 0u) << probe.row(3);
  expect_style(probe.cell(*probe.find(2, "-5.00"), 2), Color::White, Color::Reset, true, "negative equity");
  expect_style(probe.cell(*probe.find(2, "-12.50"), 2), Color::Red, Color::Reset, true, "negative open P&L");
  expect_style(probe.cell(*probe.find(3, "0.00"), 3), Color::Green, Color::Reset, true, "zero day RPL");
}

// Red covers negative values and NaN, green covers zero and up, and an absent value becomes "--"
// in dark gray.
TEST(PnlCell, TextsAndColours) {
  EXPECT_EQ(pnl_cell(std::nullopt).text, "--");
  EXPECT_EQ(pnl_cell(std::nullopt).color, Color::DarkGray);
  EXPECT_EQ(pnl_cell(-12.5).text, "-12.50");
  EXPECT_EQ(pnl_cell(-12.5).color, Color::Red);
  EXPECT_EQ(pnl_cell(0.0).text, "0.00");
  EXPECT_EQ(pnl_cell(0.0).color, Color::Green);
  // Large values have no thousands separators and are cut to two decimals.
  EXPECT_EQ(pnl_cell(1234567.891).text, "1234567.89");
  EXPECT_EQ(pnl_cell(std::nan("")).color, Color::Red);
}

TEST(QuoteLine, WithoutActiveSymbolShowsTheHintOnly) {
  App app = make_app();
  ScreenProbe probe(kWidth, kHeight);
  probe.draw(app);
  EXPECT_EQ(probe.row(kQuoteRow).rfind(
                "  navigate to a position or order — that symbol becomes active for hotkeys     ", 0),
            0u);
  expect_style(probe.cell(2, kQuoteRow), Color::DarkGray, Color::Reset, false, "hint");
  // With no active symbol the line has no separator and no legend.
  EXPECT_EQ(probe.row(kQuoteRow).find("│"), std::string::npos);
}

TEST(QuoteLine, QuoteSlotsAndLegend) {
  struct Case {
    std::optional<Quote> quote;
    std::vector<HotkeyBinding> hotkeys;
    std::string expected;
  };
  Quote last_only;
  last_only.symbol = "AAPL";
  last_only.last = 187.5;
  Quote full = last_only;
  full.bid = 187.25;
  full.ask = 187.75;
  // The third field is the quantity shown after "×", and an unset quantity shows as 1.
  const std::vector<HotkeyBinding> two = {{"Shift+!", "limit_buy", std::nullopt, std::nullopt},
                                          {"Alt+2", "limit_sell", 2.7, std::nullopt}};
  // Quantities are truncated toward zero: -3.9 becomes -3, NaN becomes 0, and 1e30 becomes
  // 9223372036854775807. Modifiers are shortened as Ctrl to C-, Shift to S- and Alt to M-.
  const std::vector<HotkeyBinding> odd = {{"Ctrl+Shift+B", "close_half", std::nullopt, std::nullopt},
                                          {"F9", "close_position", std::nullopt, std::nullopt},
                                          {"x", "flatten_all", std::nullopt, std::nullopt},
                                          {"y", "limit_buy", -3.9, std::nullopt},
                                          {"z", "limit_sell", std::nan(""), std::nullopt},
                                          {"w", "limit_buy", 1e30, std::nullopt}};
  // With no hotkeys the separator is left out. A symbol that has no quote shows "no quote".
  const std::vector<Case> cases = {
      {last_only, two, "  AAPL  Last 187.50  │  S-!:buy×1  M-2:sell×2"},
      {std::nullopt, two, "  AAPL  no quote  │  S-!:buy×1  M-2:sell×2"},
      {full, {}, "  AAPL  Bid 187.25  Ask 187.75  Last 187.50    "},
      {std::nullopt, odd,
       "  AAPL  no quote  │  C-S-B:½close  F9:close  x:flatten_all  y:buy×-3  z:sell×0  w:buy×9223372036854775807"},
  };
  for (const Case& c : cases) {
    Config config;
    config.hotkeys = c.hotkeys;
    App app = make_app(config);
    app.active_symbol = "AAPL";
    if (c.quote) app.state.quotes["AAPL"] = *c.quote;
    // The 160-column width lets the longest legend fit without being cut.
    ScreenProbe probe(160, kHeight);
    probe.draw(app);
    EXPECT_EQ(probe.row(kQuoteRow).rfind(c.expected, 0), 0u) << probe.row(kQuoteRow);
  }
}

TEST(QuoteLine, Colours) {
  Config config;
  config.hotkeys = {{"Alt+1", "limit_sell", 1.0, 0.05}};
  App app = make_app(config);
  app.active_symbol = "AAPL";
  Quote q;
  q.symbol = "AAPL";
  q.bid = 1.0;
  q.ask = 2.0;
  q.last = 3.0;
  app.state.quotes["AAPL"] = q;
  ScreenProbe probe(kWidth, kHeight);
  probe.draw(app);
  const std::uint16_t y = kQuoteRow;
  expect_style(probe.cell(*probe.find(y, "AAPL"), y), Color::White, Color::Reset, true, "symbol");
  expect_style(probe.cell(*probe.find(y, "Bid "), y), Color::DarkGray, Color::Reset, false, "label");
  expect_style(probe.cell(*probe.find(y, "1.00"), y), Color::Green, Color::Reset, true, "bid");
  expect_style(probe.cell(*probe.find(y, "2.00"), y), Color::Red, Color::Reset, true, "ask");
  expect_style(probe.cell(*probe.find(y, "3.00"), y), Color::White, Color::Reset, false, "last");
  expect_style(probe.cell(*probe.find(y, "│"), y), Color::DarkGray, Color::Reset, false, "separator");
  // Alt+1 with a quantity of 1.0 is shown as "M-1:sell×1".
  expect_style(probe.cell(*probe.find(y, "M-1:sell×1"), y), Color::Cyan, Color::Reset, false, "legend");
}

TEST(Footer, KeyHelpStatusAndVersion) {
  App app = make_app();
  ScreenProbe probe(kWidth, kHeight);
  probe.draw(app);
  EXPECT_EQ(probe.row(kFooterRow).rfind(" c:connect  Esc:config  q:quit ", 0), 0u);
  expect_style(probe.cell(1, kFooterRow), Color::Gray, Color::Reset, false, "help");
  const std::string version = "v0.9.307 (cd519a6d) ";
  // The version is right-aligned: 120 - 20 = 100 is where it starts. Its size in bytes equals its
  // cell count because it is ASCII.
  EXPECT_EQ(probe.find(kFooterRow, version), kWidth - version.size());
  // kWidth - 3 falls inside the version text.
  expect_style(probe.cell(kWidth - 3, kFooterRow), Color::DarkGray, Color::Reset, false, "version");

  connect(app, "dxtrade");
  app.status = "Refreshed";
  // The connected help is longer than 120 columns, so this probe is 160 wide.
  ScreenProbe wide(160, kHeight);
  wide.draw(app);
  const ScreenProbe& probe2 = wide;
  EXPECT_EQ(probe2.row(kFooterRow).rfind(" Refreshed   ↑↓/jk:select  Tab:focus  b:buy  s:sell  x:close/cancel  "
                                        "a:accounts  r:refresh  Esc:config  q:quit",
                                        0),
            0u)
      << probe2.row(kFooterRow);
  // The status " Refreshed " fills columns 0..10 on dark gray, and the help starts right after it
  // at column 11.
  expect_style(probe2.cell(0, kFooterRow), Color::White, Color::DarkGray, false, "status");
  expect_style(probe2.cell(10, kFooterRow), Color::White, Color::DarkGray, false, "status's closing space");
  expect_style(probe2.cell(11, kFooterRow), Color::Gray, Color::Reset, false, "help after status");
}

// On a 60-column console the version still starts at 60 - 20 = 40 and the help is cut short before
// "q:quit". With no status set, the help starts at column 0.
TEST(Footer, NarrowTerminalKeepsVersionAtTheRightEdge) {
  App app = make_app();
  connect(app, "dxtrade");
  ScreenProbe probe(60, kHeight);
  probe.draw(app);
  const std::string row = probe.row(kFooterRow);
  EXPECT_EQ(row.rfind(" ↑↓/jk:select  Tab:focus", 0), 0u) << row;
  EXPECT_EQ(probe.find(kFooterRow, "v0.9.307 (cd519a6d) "), 60 - 20) << row;
  EXPECT_EQ(row.find("q:quit"), std::string::npos);
}

// The tables share rows 6..28, 23 rows in all: 40 % of 23 is 9.2, so positions get 9 rows and the
// orders box starts at 6 + 9 = 15.
TEST(ScreenLayout, BandsFillTheTerminal) {
  App app = make_app();
  ScreenProbe probe(kWidth, kHeight);
  probe.draw(app);
  // Tables area: rows 6..28, positions 40 % (9 rows), orders the rest (14).
  EXPECT_EQ(probe.find_row(" Positions (0) "), 6);
  EXPECT_EQ(probe.find_row(" Orders (0) "), 15);
  EXPECT_EQ(probe.row(28).rfind("└", 0), 0u);
  // A count of zero means every byte the draw sent was a sequence the test backend understands.
  EXPECT_EQ(probe.backend().unknown_sequences(), 0u);
}

}  // namespace
}  // namespace qorvane
