/*
 * Drives the order entry popup. open_order_entry resets the App's entry fields, prefills the
 * symbol from the selected row or the active symbol and the price from the quote, and switches to
 * order-entry mode. handle_order_entry_key then sends each key to field navigation, editing or
 * toggling, and sends the order on Enter. The focused field is the index app.entry_field, 0 to 5:
 * text_field maps the three text fields to App strings, and toggle_order_entry flips the three
 * two-valued ones. After every key except Esc and Enter, an empty price is refilled from the
 * quote.
 */
#include "main/order_entry.hpp"

#include <charconv>

#include <fmt/format.h>

#include "main/hotkeys.hpp"
#include "main/text_edit.hpp"

namespace qorvane {
namespace {

// Field indices in Tab order. Tab wraps modulo 6 in handle_order_entry_key, so these six values
// must stay 0 to 5 in this order.
constexpr std::uint8_t kSymbol = 0, kQuantity = 1, kPrice = 2, kSide = 3, kType = 4, kTif = 5;

// Returns null for Side, Type and Tif, so every caller checks the pointer before editing.
std::string* text_field(App& app) {
  switch (app.entry_field) {
    case kSymbol: return &app.entry_symbol;
    case kQuantity: return &app.entry_quantity;
    case kPrice: return &app.entry_price;
    default: return nullptr;
  }
}

// Runs before Tab moves focus, so the quotes asked for are those of the symbol just typed and
// prefill_price can use them once they arrive; the call's result is not checked.
void subscribe_entry_symbol(App& app) {
  if (app.entry_field == kSymbol && !app.entry_symbol.empty() && app.broker) {
    [[maybe_unused]] auto ignored = app.broker->subscribe_quotes({app.entry_symbol});
  }
}

// Symbol letters are upper-cased as typed (a becomes A). Numeric fields accept only digits and
// '.', so "1.2.3" can be typed and is only rejected by parse_positive_decimal on send. Space flips
// a two-valued field.
void type_character(App& app, char32_t c) {
  if (app.entry_field == kSymbol) {
    append_char(app.entry_symbol, c >= U'a' && c <= U'z' ? c - U'a' + U'A' : c);
  } else if (app.entry_field == kQuantity || app.entry_field == kPrice) {
    if ((c >= U'0' && c <= U'9') || c == U'.') append_char(*text_field(app), c);
  } else if (c == U' ') {
    toggle_order_entry(app);
  }
}

// Refills an empty price from the quote. Never while the trader is in the
// Price field: clearing it to type a price of their own must not bring the
// quote straight back.
void prefill_price(App& app) {
  if (!app.entry_price.empty() || app.entry_symbol.empty() || app.entry_field == kPrice) return;
  if (auto price = entry_quote_price(app, app.entry_symbol, app.entry_side)) app.entry_price = std::move(*price);
}

// Checks the connection, symbol, quantity and then price, in that order, and stops at the first
// failure with a message in entry_status. Price is checked only for Limit, and a Market order goes
// out with no price. The popup stays open and shows the broker's reply or error.
void send_order(App& app) {
  if (!app.broker) {
    app.entry_status = "Not connected";
    return;
  }
  // Trims before upper-casing, so " aapl " is sent as "AAPL".
  const std::string symbol = to_upper(trim(app.entry_symbol));
  if (symbol.empty()) {
    app.entry_status = "Enter symbol";
    return;
  }
  const auto quantity = parse_positive_decimal(trim(app.entry_quantity));
  if (!quantity) {
    app.entry_status = "Enter valid quantity";
    return;
  }
  std::optional<double> price;
  if (app.entry_order_type == EntryOrderType::Limit) {
    price = parse_positive_decimal(trim(app.entry_price));
    if (!price) {
      app.entry_status = "Enter valid price";
      return;
    }
  }
  app.entry_status = "Sending…";
  auto placed = app.broker->place_order(symbol, entry_side_text(app.entry_side),
                                        entry_order_type_text(app.entry_order_type), *quantity, price, std::nullopt,
                                        entry_tif_text(app.entry_tif), std::nullopt, std::nullopt);
  app.entry_status = placed ? fmt::format("Sent: {}", *placed) : fmt::format("Error: {}", placed.error().to_string());
}

}  // namespace

// limit_price receives only whether the side is Buy, and the result is rounded to two decimals, so
// 187.456 becomes "187.46".
std::optional<std::string> entry_quote_price(const App& app, std::string_view symbol, EntrySide side) {
  const auto price = limit_price(app.state, symbol, side == EntrySide::Buy, std::nullopt);
  if (!price) return std::nullopt;
  return fmt::format("{:.2f}", *price);
}

// Reads the orders table's selection when that table has focus, and the positions table's
// otherwise. An index past the rows, an absent symbol or an empty symbol all give none.
std::optional<std::string> selected_row_symbol(const App& app) {
  const std::optional<std::string>* symbol = nullptr;
  if (app.focus == Focus::OrdersTable) {
    const auto rows = app.sorted_orders();
    const auto i = app.order_selection.selected();
    if (i && *i < rows.size()) symbol = &rows[*i].order->instrument;
  } else {
    const auto& rows = app.state.positions;
    const auto i = app.position_selection.selected();
    if (i && *i < rows.size()) symbol = &rows[*i].symbol;
  }
  if (!symbol || !*symbol || (*symbol)->empty()) return std::nullopt;
  return **symbol;
}

// from_chars must consume the whole text and give a value above zero. "12abc", "", "0" and "-1"
// all give none, a NaN fails !(value > 0.0), and "1e3" gives 1000.
std::optional<double> parse_positive_decimal(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != end || !(value > 0.0)) return std::nullopt;
  return value;
}

// Every opening resets the fields to Limit and Day. With a symbol, focus starts on Quantity and
// quotes are requested; without one, focus starts on Symbol.
void open_order_entry(App& app, EntrySide side) {
  if (!app.broker) {
    app.status = "Not connected — press c to connect";
    return;
  }
  std::string symbol = selected_row_symbol(app).value_or(app.active_symbol.value_or(""));
  app.entry_symbol.clear();
  app.entry_quantity.clear();
  app.entry_price.clear();
  app.entry_status.clear();
  app.entry_side = side;
  app.entry_order_type = EntryOrderType::Limit;
  app.entry_tif = EntryTif::Day;
  app.entry_field = kSymbol;
  if (!symbol.empty()) {
    app.entry_symbol = symbol;
    app.entry_field = kQuantity;
    if (auto price = entry_quote_price(app, symbol, side)) app.entry_price = std::move(*price);
    [[maybe_unused]] auto ignored = app.broker->subscribe_quotes({symbol});
  }
  app.mode = Mode::OrderEntry;
}

// Leaves the text fields unchanged.
void toggle_order_entry(App& app) {
  switch (app.entry_field) {
    case kSide:
      app.entry_side = app.entry_side == EntrySide::Buy ? EntrySide::Sell : EntrySide::Buy;
      break;
    case kType:
      app.entry_order_type =
          app.entry_order_type == EntryOrderType::Limit ? EntryOrderType::Market : EntryOrderType::Limit;
      break;
    case kTif:
      app.entry_tif = app.entry_tif == EntryTif::Day ? EntryTif::Gtc : EntryTif::Day;
      break;
    default:
      break;
  }
}

void handle_order_entry_key(App& app, tk::KeyCode code, tk::KeyModifiers modifiers) {
  switch (code.key) {
    case tk::Key::Esc:
      app.mode = Mode::Main;
      return;
    case tk::Key::Enter:
      send_order(app);
      return;
    case tk::Key::Tab:
    case tk::Key::BackTab: {
      // Terminals send Shift+Tab as its own key code.
      const bool back = code.key == tk::Key::BackTab || tk::contains(modifiers, tk::KeyModifiers::Shift);
      subscribe_entry_symbol(app);
      // Adding 5 modulo 6 steps back by one without unsigned underflow, so going back from Symbol
      // (0) lands on Tif (5).
      app.entry_field = static_cast<std::uint8_t>(back ? (app.entry_field + 5) % 6 : (app.entry_field + 1) % 6);
      break;
    }
    case tk::Key::Backspace:
      if (std::string* text = text_field(app)) pop_char(*text);
      break;
    case tk::Key::Left:
    case tk::Key::Right:
      toggle_order_entry(app);
      break;
    case tk::Key::Char:
      type_character(app, code.ch);
      break;
    default:
      break;
  }
  // Runs after every key that does not return early, so tabbing off a quoted Symbol fills an empty
  // Price.
  prefill_price(app);
}

}  // namespace qorvane
