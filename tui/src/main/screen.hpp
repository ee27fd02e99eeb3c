// Drawing of one whole frame of the terminal: header line, account box,
// quote and hotkey line, positions and orders tables, footer, and the popup
// of the current mode on top.
#pragma once

#include <optional>
#include <string>

#include "main/app.hpp"
#include "toolkit/layout/rect.hpp"
#include "toolkit/screen/color.hpp"
#include "toolkit/terminal/frame.hpp"

namespace qorvane {

// Shown in the footer and by --version.
inline constexpr const char* kVersionText = "0.9.307 (cd519a6d)";

// Renders `app` into `frame`. Moves only the first visible rows of the two
// table view states.
void draw(tk::Frame& frame, App& app);

// Where draw() puts the quote and hotkey line on a screen of `area`.
tk::Rect quote_line_area(tk::Rect area);

struct PnlCell {
  std::string text;
  tk::Color color;
};
// "{:.2}" Green (at least 0) or Red (below 0, not a number); "--" DarkGray when absent.
PnlCell pnl_cell(std::optional<double> value);
// "{:.2}", or "--" when absent.
std::string price_cell(std::optional<double> value);

// The bands, each drawn from the App of this moment.
void draw_header(tk::Frame& frame, tk::Rect area, const App& app);
void draw_account_box(tk::Frame& frame, tk::Rect area, const App& app);
void draw_quote_line(tk::Frame& frame, tk::Rect area, const App& app);
void draw_tables(tk::Frame& frame, tk::Rect area, App& app);
void draw_positions_table(tk::Frame& frame, tk::Rect area, App& app);
void draw_orders_table(tk::Frame& frame, tk::Rect area, App& app);
void draw_footer(tk::Frame& frame, tk::Rect area, const App& app);

// The hotkey legend's key text: "Shift+" as "S-", "Alt+" as "M-", "Ctrl+" as "C-".
std::string shown_hotkey(std::string key);
// "buy×{}", "sell×{}", "½close", "close", or the action text unchanged.
std::string hotkey_action_label(const HotkeyBinding& binding);

// Moves the first visible row of `view` as the table widget would for
// `rows` rows of which `visible` fit, and returns it.
std::size_t scroll_into_view(TableViewState& view, std::size_t rows, std::size_t visible);

}  // namespace qorvane
