/*
 * Draws the three popups that cover the main screen outside Mode::Main, each by clearing a centred
 * rectangle, framing it in a Cyan box and writing styled lines into the inner area. draw_popup
 * picks the popup from app.mode. Each popup reads App fields only and builds its rows from small
 * helpers that turn values into Spans, so focus and selection show as styles rather than as
 * separate widgets. Order Entry uses app.entry_field 0 to 2 for its text fields and 3 to 5 for its
 * toggles; Configuration uses form.field 0 to 8 the same way.
 */
#include "main/popups.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "main/config_form.hpp"
#include "main/text_edit.hpp"
#include "toolkit/layout/layout.hpp"
#include "toolkit/widgets/block.hpp"
#include "toolkit/widgets/clear.hpp"
#include "toolkit/widgets/paragraph.hpp"

namespace qorvane {
namespace {

using tk::Color;
using tk::Line;
using tk::Span;
using tk::Style;

// Shared popup styles; kFocusField, black on white, marks the focused field in both the Order
// Entry and the Configuration forms.
const Style kGray = Style().fg(Color::Gray);
const Style kDarkGray = Style().fg(Color::DarkGray);
const Style kWhite = Style().fg(Color::White);
const Style kWhiteBold = Style().fg(Color::White).bold();
const Style kFocusField = Style().fg(Color::Black).bg(Color::White).bold();

// Appended after a focused Order Entry value to show where typing goes.
constexpr std::string_view kCursorMark = "▌";

// Clears the rectangle and draws the Cyan box; returns the inner area.
tk::Rect popup_frame(tk::Frame& frame, tk::Rect rect, const char* title) {
  // Clearing first keeps the tables underneath from showing through the gaps that the box and its
  // text leave.
  frame.render_widget(tk::Clear(), rect);
  const auto box = tk::Block().border_style(Style().fg(Color::Cyan)).title(Line(title));
  frame.render_widget(box, rect);
  return box.inner(rect);
}

// Pads up to `width` using char_count(value) as the current width. A value already that wide or
// wider comes back unchanged and is never cut. Example: "AB" at width 5 gets three blanks.
std::string padded(std::string_view value, std::size_t width) {
  std::string text(value);
  const std::size_t n = char_count(value);
  if (n < width) text.append(width - n, ' ');
  return text;
}

// Keeps the front of `text` and drops only trailing blanks, by taking the end of trim's result as
// an offset into `text`; this needs trim to return a view into the same characters. Example: " ab
// " trims to "ab" at offset 1, so 1 + 2 = 3 characters are kept, " ab". All blanks give an empty
// view.
std::string_view trim_end(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return text.substr(0, 0);
  return text.substr(0, static_cast<std::size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// An Order Entry text field: focused, its value without trailing blanks and
// the cursor mark; otherwise the value padded to `width`.
Span entry_field_run(std::string_view value, std::size_t width, bool focused) {
  // The focused run is not padded, so the labels after it move while a field is being edited.
  if (focused) return Span(std::string(trim_end(value)) + std::string(kCursorMark), kFocusField);
  return Span(padded(value, width), kWhite);
}

// A selected option takes the bold selected style whatever the focus. Unselected ones are White
// when their group has the focus and `idle` otherwise, so the group under the cursor stands out.
Span option_run(const char* text, bool selected, Style selected_style, bool group_focused, Color idle) {
  if (selected) return Span(text, selected_style.bold());
  return Span(text, Style().fg(group_focused ? Color::White : idle));
}

// Row 0 of Order Entry shows a hint while no symbol is typed, and "no quote yet" when
// app.state.quotes has no entry for it. Otherwise it shows each of Bid, Ask and Last that the
// quote holds, to two decimals.
Line entry_quote_line(const App& app) {
  if (app.entry_symbol.empty()) return Line("  type a symbol, then Tab to Qty", kGray);
  std::vector<Span> spans{Span("  "), Span(app.entry_symbol, Style().fg(Color::Cyan).bold())};
  const auto found = app.state.quotes.find(app.entry_symbol);
  if (found == app.state.quotes.end()) {
    spans.emplace_back("  no quote yet", kGray);
    return Line(std::move(spans));
  }
  const Quote& q = found->second;
  spans.emplace_back("  ");
  if (q.bid) {
    spans.emplace_back("Bid ", kGray);
    spans.emplace_back(fmt::format("{:.2f}", *q.bid), Style().fg(Color::Green).bold());
    spans.emplace_back("  ");
  }
  if (q.ask) {
    spans.emplace_back("Ask ", kGray);
    spans.emplace_back(fmt::format("{:.2f}", *q.ask), Style().fg(Color::Red).bold());
    spans.emplace_back("  ");
  }
  if (q.last) {
    spans.emplace_back("Last ", kGray);
    spans.emplace_back(fmt::format("{:.2f}", *q.last), kWhite);
  }
  return Line(std::move(spans));
}

// Field widths 12, 8 and 10 belong to entry_field 0, 1 and 2; only the focused one drops its
// padding.
Line entry_fields_line(const App& app) {
  return Line({Span("  Symbol ", kGray), entry_field_run(app.entry_symbol, 12, app.entry_field == 0),
               Span("   Qty ", kGray), entry_field_run(app.entry_quantity, 8, app.entry_field == 1),
               Span("   Price ", kGray), entry_field_run(app.entry_price, 10, app.entry_field == 2)});
}

// entry_field 3 to 5 focus the Side, Type and TIF groups. Each pair is driven by one enum value,
// so exactly one option of each pair is highlighted. SEND is drawn the same whatever entry_field
// holds.
Line entry_toggles_line(const App& app) {
  const Style on_green = Style().fg(Color::Black).bg(Color::Green);
  const Style on_red = Style().fg(Color::Black).bg(Color::Red);
  const Style on_yellow = Style().fg(Color::Black).bg(Color::Yellow);
  const Style on_blue = Style().fg(Color::Black).bg(Color::Blue);
  const bool buy = app.entry_side == EntrySide::Buy;
  const bool limit = app.entry_order_type == EntryOrderType::Limit;
  const bool day = app.entry_tif == EntryTif::Day;
  const bool side_focus = app.entry_field == 3, type_focus = app.entry_field == 4, tif_focus = app.entry_field == 5;
  return Line({
      Span("  Side ", kGray),
      option_run(" BUY ", buy, on_green, side_focus, Color::Gray),
      Span("|", kGray),
      option_run(" SELL ", !buy, on_red, side_focus, Color::Gray),
      Span("    Type ", kGray),
      option_run(" LIMIT ", limit, on_yellow, type_focus, Color::Gray),
      Span("|", kGray),
      option_run(" MARKET ", !limit, on_yellow, type_focus, Color::Gray),
      Span("    TIF ", kGray),
      option_run(" DAY ", day, on_blue, tif_focus, Color::Gray),
      Span("|", kGray),
      option_run(" GTC ", !day, on_blue, tif_focus, Color::Gray),
      Span("    ", kGray),
      Span(" SEND ", Style().fg(Color::Black).bg(Color::Cyan).bold()),
  });
}

Line entry_status_line(const App& app) {
  // A status message, when set, takes the place of the key help.
  if (!app.entry_status.empty()) return Line("  " + app.entry_status, kWhiteBold);
  return Line("  Tab:next field   ←→ Space:toggle   Enter:send   Esc:back", kGray);
}

// The account code falls back to the id. Only paper_money equal to true shows PAPER; anything else
// shows LIVE. The current account gets a dot in front and the others two blanks, so the ids line
// up.
std::string account_line(const Account& account, bool current) {
  return fmt::format("{}{} · {} · {}", current ? "● " : "  ", account.id, account.account_code.value_or(account.id),
                     account.paper_money == true ? "PAPER" : "LIVE");
}

Span config_field(std::uint8_t index, std::string_view value, const ConfigForm& form) {
  // form_field_text decides the shown text of field `index` and chooses between the focus style
  // and White.
  FieldText run = form_field_text(index, value, form, kFocusField, kWhite);
  return Span(std::move(run.text), run.style);
}

Span config_option(const char* text, bool selected, bool focused) {
  // A selected option of the Configuration form is bold black on Cyan. An unselected one is
  // DarkGray unless its group has the focus.
  return option_run(text, selected, Style().fg(Color::Black).bg(Color::Cyan), focused, Color::DarkGray);
}

}  // namespace

// Example: width 50 in an area of width 81 at x 0 keeps w 50 and gives x = 0 + 31 / 2 = 15,
// leaving 16 columns on the right. A request larger than the area takes all of it.
tk::Rect centered_rect(std::uint16_t width, std::uint16_t height, tk::Rect area) {
  const auto w = std::min(width, area.width);
  const auto h = std::min(height, area.height);
  return tk::Rect(static_cast<std::uint16_t>(area.x + (area.width - w) / 2),
                  static_cast<std::uint16_t>(area.y + (area.height - h) / 2), w, h);
}

void draw_order_entry_popup(tk::Frame& frame, const App& app) {
  const tk::Rect area = frame.area();
  // The width is four columns less than the terminal's, at most 86, and 0 when the terminal is
  // under 4 wide so the unsigned subtraction cannot wrap. Example: 100 columns give 86, and 60
  // give 56.
  const auto width = static_cast<std::uint16_t>(std::min<int>(area.width < 4 ? 0 : area.width - 4, 86));
  const tk::Rect inner = popup_frame(frame, centered_rect(width, 8, area), " Order Entry ");
  // Six one-row bands; rows 1 and 5 are left empty as spacing.
  const auto rows = tk::Layout::vertical({tk::Constraint::length(1), tk::Constraint::length(1),
                                          tk::Constraint::length(1), tk::Constraint::length(1),
                                          tk::Constraint::length(1), tk::Constraint::length(1)})
                        .split(inner);
  frame.render_widget(tk::Paragraph(entry_quote_line(app)), rows[0]);
  frame.render_widget(tk::Paragraph(entry_fields_line(app)), rows[2]);
  frame.render_widget(tk::Paragraph(entry_toggles_line(app)), rows[3]);
  frame.render_widget(tk::Paragraph(entry_status_line(app)), rows[4]);
}

void draw_switch_account_popup(tk::Frame& frame, const App& app) {
  const tk::Rect area = frame.area();
  const std::vector<Account>& accounts = app.state.accounts;
  const auto width = std::min<std::uint16_t>(area.width, 50);
  // The height is four rows more than there are accounts, cut to the terminal height, so the box
  // shrinks to fit a short list.
  const auto height = static_cast<std::uint16_t>(std::min<std::size_t>(accounts.size() + 4, area.height));
  const tk::Rect inner = popup_frame(frame, centered_rect(width, height, area), " Switch Account ");
  // A box with no inner row draws only the frame.
  if (inner.height == 0) return;
  // The key help takes the bottom inner row, and the list gets the rows above it.
  const tk::Rect help(inner.x, static_cast<std::uint16_t>(inner.bottom() - 1), inner.width, 1);
  frame.render_widget(tk::Paragraph(Line(" ↑↓:select  Enter:switch  Esc:cancel", kGray)), help);
  if (inner.height < 2) return;
  // list_rows is the inner height less the help row. Example for `first` below: with 5 list rows
  // and selection 7, first = 7 + 1 - 5 = 3, so rows 3 to 7 show and the selection sits at the
  // bottom. A selection at or past the end of the list starts the list at 0.
  const std::size_t list_rows = inner.height - 1u;
  // With more accounts than rows the list scrolls so that the selected
  // account stays in view.
  const std::size_t first =
      app.switch_selection >= list_rows && app.switch_selection < accounts.size() ? app.switch_selection + 1 - list_rows : 0;
  const auto current = app.state.current_account_id();
  std::vector<Line> lines;
  for (std::size_t i = first; i < accounts.size() && lines.size() < list_rows; ++i) {
    const bool is_current = current && *current == accounts[i].id;
    Style style = kWhite;
    // The selection highlight wins over the bold of the current account when both fall on one row.
    if (i == app.switch_selection) {
      style = Style().fg(Color::Black).bg(Color::Cyan).bold();
    } else if (is_current) {
      style = kWhiteBold;
    }
    lines.emplace_back(account_line(accounts[i], is_current), style);
  }
  // The list is rendered into the list rows only, so it never draws over the help row.
  frame.render_widget(tk::Paragraph(std::move(lines)),
                      tk::Rect(inner.x, inner.y, inner.width, static_cast<std::uint16_t>(list_rows)));
}

void draw_configuration_popup(tk::Frame& frame, const App& app) {
  const tk::Rect area = frame.area();
  const ConfigForm& form = app.config_form;
  // The box is sixteen rows tall and at most 66 wide; centered_rect cuts both to the terminal.
  const tk::Rect inner = popup_frame(frame, centered_rect(std::min<std::uint16_t>(area.width, 66), 16, area),
                                     " Configuration ");
  // form.field 0 is the broker toggle, 1 to 3 the dxTrade fields, 4 and 5 the IBKR fields, 6 the
  // account, 7 the live switch and 8 the debug log path.
  const bool ibkr = form.broker_type == BrokerType::Ibkr;
  const Span separator(" | ", kDarkGray);
  std::vector<Line> lines;
  lines.emplace_back();
  lines.push_back(Line({Span("  Broker    ", kGray), config_option(" dxTrade ", !ibkr, form.field == 0), separator,
                        config_option(" IBKR ", ibkr, form.field == 0), Span("   ←→/Space:toggle", kGray)}));
  lines.emplace_back();
  if (ibkr) {
    lines.push_back(Line({Span("  Gateway   ", kGray), config_field(4, form.gateway, form)}));
    lines.push_back(Line({Span("  Client ID ", kGray), config_field(5, form.client_id, form)}));
    // IBKR has two fields against dxTrade's three, so this blank line keeps the rows below in the
    // same place for either broker.
    lines.emplace_back();
  } else {
    // The password never shows: one "*" per byte of it.
    lines.push_back(Line({Span("  URL       ", kGray), config_field(1, form.url, form)}));
    lines.push_back(Line({Span("  Username  ", kGray), config_field(2, form.username, form)}));
    lines.push_back(
        Line({Span("  Password  ", kGray), config_field(3, std::string(form.password.size(), '*'), form)}));
  }
  lines.emplace_back();
  lines.push_back(
      Line({Span("  Account   ", kGray), config_field(6, form.account, form), Span("  optional", kDarkGray)}));
  lines.push_back(Line({Span("  Allow live", kGray), config_option(" No  ", !form.allow_live, form.field == 7),
                        separator, config_option(" Yes ", form.allow_live, form.field == 7)}));
  lines.push_back(
      Line({Span("  Debug log ", kGray), config_field(8, form.debug_log, form), Span("  empty = off", kDarkGray)}));
  lines.emplace_back();
  // A status from the form, when set, replaces the key help.
  if (!form.status.empty()) {
    lines.emplace_back("  " + form.status, kWhiteBold);
  } else {
    lines.emplace_back("  Tab:next field   Enter:save   Esc:cancel", kGray);
  }
  frame.render_widget(tk::Paragraph(std::move(lines)), inner);
}

void draw_popup(tk::Frame& frame, const App& app) {
  // Mode::Main draws nothing; each other mode draws its own popup over whatever draw() has already
  // put in the frame.
  switch (app.mode) {
    case Mode::Main:
      return;
    case Mode::OrderEntry:
      draw_order_entry_popup(frame, app);
      return;
    case Mode::SwitchAccount:
      draw_switch_account_popup(frame, app);
      return;
    case Mode::Configuration:
      draw_configuration_popup(frame, app);
      return;
  }
}

}  // namespace qorvane
