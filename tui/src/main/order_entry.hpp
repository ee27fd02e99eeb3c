// The Order Entry popup's behaviour: opening it prefilled from the selected
// row and the quote, editing its six fields, and sending the order.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "main/app.hpp"
#include "toolkit/terminal/event.hpp"

namespace qorvane {

// Keys "b" and "s": opens the popup for `side` (only while connected).
void open_order_entry(App& app, EntrySide side);

// One key press while the popup is open.
void handle_order_entry_key(App& app, tk::KeyCode code, tk::KeyModifiers modifiers);

// Flips the focused two-valued field (side, type, time in force).
void toggle_order_entry(App& app);

// The quote price for an order of `side` on `symbol` ("{:.2}"), absent
// without a usable quote.
std::optional<std::string> entry_quote_price(const App& app, std::string_view symbol, EntrySide side);

// The symbol of the selected row of the focused table, when it has one.
std::optional<std::string> selected_row_symbol(const App& app);

// A quantity or price as typed: a decimal number above 0, else absent.
std::optional<double> parse_positive_decimal(std::string_view text);

}  // namespace qorvane
