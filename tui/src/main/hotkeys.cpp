/*
 * Turns configured hotkey bindings into orders on the active symbol. run_hotkey looks for the
 * first binding whose key text, parsed again by parse_hotkey_spec on every press, matches the key,
 * then dispatches on the binding's action text. The actions are a limit buy or sell at
 * limit_price, a half close sized by half_close and priced by limit_price, or a whole close
 * through the broker. Quotes and positions are read from app.state. Each action logs to the debug
 * log before its broker call and writes its outcome, success or error, to app.status.
 */
#include "main/hotkeys.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "main/debug_log.hpp"

namespace qorvane {
namespace {

using tk::Key;
using tk::KeyModifiers;

std::optional<tk::KeyCode> key_part(std::string_view part) {
  // A one-byte part is a literal key, and only bytes below 0x80 count. Any longer part must be one
  // of the exact names below.
  if (part.size() == 1) {
    const auto byte = static_cast<unsigned char>(part[0]);
    if (byte < 0x80) return tk::KeyCode::character(byte);
    return std::nullopt;
  }
  if (part == "Enter") return tk::KeyCode(Key::Enter);
  if (part == "Esc") return tk::KeyCode(Key::Esc);
  if (part == "Tab") return tk::KeyCode(Key::Tab);
  if (part == "Backspace") return tk::KeyCode(Key::Backspace);
  if (part == "Up") return tk::KeyCode(Key::Up);
  if (part == "Down") return tk::KeyCode(Key::Down);
  if (part == "Left") return tk::KeyCode(Key::Left);
  if (part == "Right") return tk::KeyCode(Key::Right);
  if (part == "Space") return tk::KeyCode::character(U' ');
  return std::nullopt;
}

// The first position holding exactly this symbol; positions without a
// symbol never match.
const Position* position_of(const AccountState& state, std::string_view symbol) {
  for (const Position& p : state.positions)
    if (p.symbol && *p.symbol == symbol) return &p;
  return nullptr;
}

std::string position_code(const Position& p) {
  // The close code is the uid, else the position key's code, else an empty string, which is still
  // sent to the broker.
  if (p.uid) return *p.uid;
  if (p.positionKey && p.positionKey->positionCode) return *p.positionKey->positionCode;
  return {};
}

void fire_limit(App& app, const HotkeyBinding& binding, const std::string& symbol, bool buy) {
  // A binding without a quantity trades one unit.
  const double quantity = binding.quantity.value_or(1.0);
  const auto price = limit_price(app.state, symbol, buy, binding.price_offset);
  if (!price) {
    app.status = fmt::format("No quote for {} — press r", symbol);
    return;
  }
  debug_log([&] {
    return fmt::format("hotkey {} {} x{} @ {:.2f}", buy ? "limit_buy" : "limit_sell", symbol,
                       shortest_decimal(quantity), *price);
  });
  auto placed = app.broker->place_order(symbol, buy ? "BUY" : "SELL", "LIMIT", quantity, *price, std::nullopt, "DAY",
                                        std::nullopt, std::nullopt);
  if (placed) {
    // The status shows the quantity cut to a whole number, so 2.7 appears as ×2. The broker's
    // reply value follows the arrow.
    app.status = fmt::format("{} {} ×{} @ {:.2f} → {}", buy ? "Buy" : "Sell", symbol, whole_quantity(quantity),
                             *price, *placed);
  } else {
    app.status = fmt::format("{} error: {}", buy ? "Buy" : "Sell", placed.error().to_string());
  }
}

void fire_close_half(App& app, const std::string& symbol) {
  const Position* position = position_of(app.state, symbol);
  // A flat position has nothing to close: sending the minimum of one share
  // would open a new short instead.
  const auto order = position ? half_close(position->quantity) : std::nullopt;
  if (!order) {
    app.status = fmt::format("No open position in {}", symbol);
    return;
  }
  const auto price = limit_price(app.state, symbol, order->buy, std::nullopt);
  if (!price) {
    app.status = fmt::format("No quote for {} — press r", symbol);
    return;
  }
  debug_log([&] {
    return fmt::format("hotkey close_half {} x{} @ {:.2f}", symbol, shortest_decimal(order->quantity), *price);
  });
  auto placed = app.broker->place_order(symbol, order->buy ? "BUY" : "SELL", "LIMIT", order->quantity, *price,
                                        std::nullopt, "DAY", std::nullopt, std::nullopt);
  if (placed) {
    app.status = fmt::format("Close ½ {} ×{} @ {:.2f} → {}", symbol, whole_quantity(order->quantity), *price, *placed);
  } else {
    app.status = fmt::format("Close ½ error: {}", placed.error().to_string());
  }
}

void fire_close_position(App& app, const std::string& symbol) {
  const Position* position = position_of(app.state, symbol);
  if (!position) {
    app.status = fmt::format("No open position in {}", symbol);
    return;
  }
  const std::string code = position_code(*position);
  debug_log([&] { return fmt::format("hotkey close_position {}", symbol); });
  auto closed = app.broker->close_position(code, symbol);
  app.status = closed ? fmt::format("Closing {}", symbol) : fmt::format("Close error: {}", closed.error().to_string());
}

}  // namespace

HotkeySpec parse_hotkey_spec(std::string_view text) {
  HotkeySpec spec;
  for (;;) {
    // Each part before a '+' is tried as a modifier, and unknown parts are dropped. For example,
    // "Ctrl+Shift+x" gives Ctrl|Shift with key 'x'. A trailing '+' leaves an empty last part,
    // which gives no key.
    const auto plus = text.find('+');
    if (plus == std::string_view::npos) break;
    const std::string_view part = text.substr(0, plus);
    if (part == "Shift") spec.modifiers = spec.modifiers | KeyModifiers::Shift;
    if (part == "Ctrl") spec.modifiers = spec.modifiers | KeyModifiers::Ctrl;
    if (part == "Alt") spec.modifiers = spec.modifiers | KeyModifiers::Alt;
    text.remove_prefix(plus + 1);
  }
  spec.key = key_part(text);
  return spec;
}

bool hotkey_matches(const HotkeySpec& spec, tk::KeyCode code, KeyModifiers modifiers) {
  if (!spec.key || *spec.key != code) return false;
  // Example: a binding "Shift+!" and a press of '!' reported with no modifiers gives None|Shift ==
  // Shift, so it matches. A binding without Shift never matches a press that carries Shift.
  return spec.modifiers == modifiers || spec.modifiers == (modifiers | KeyModifiers::Shift);
}

const HotkeyBinding* find_hotkey(const std::vector<HotkeyBinding>& bindings, tk::KeyCode code,
                                 KeyModifiers modifiers) {
  for (const HotkeyBinding& b : bindings)
    if (hotkey_matches(parse_hotkey_spec(b.key), code, modifiers)) return &b;
  return nullptr;
}

std::optional<double> limit_price(const AccountState& state, std::string_view symbol, bool buy,
                                  std::optional<double> offset) {
  const auto found = state.quotes.find(std::string(symbol));
  if (found == state.quotes.end()) return std::nullopt;
  const Quote& q = found->second;
  // Example: a buy with no ask, last 10.0 and offset -0.05 gives 9.95. A negative offset lowers a
  // sell's price the same way.
  std::optional<double> base = buy ? q.ask : q.bid;
  if (!base) base = q.last;
  if (!base) return std::nullopt;
  return *base + offset.value_or(0.0);
}

std::optional<HalfClose> half_close(std::optional<double> position_quantity) {
  const double q = position_quantity.value_or(0.0);
  // The negated test also rejects NaN, as well as zero and an absent quantity, which is read as 0.
  // Example: -3 gives 1.5 on the buy side, and 1 gives 0.5, raised to 1.
  if (!(std::abs(q) > 0.0)) return std::nullopt;
  return HalfClose{std::max(std::abs(q) * 0.5, 1.0), q < 0.0};
}

std::int64_t whole_quantity(double quantity) {
  if (std::isnan(quantity)) return 0;
  constexpr double kTop = 9223372036854775808.0;  // 2^63
  // The range is checked as a double before the cast, since casting a value outside the int64
  // range is undefined.
  if (quantity >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (quantity <= -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(quantity);
}

std::string shortest_decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Fixed notation without a precision gives the shortest digits that read
  // back to the same value; the largest double needs 309 digits.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

void run_hotkey(App& app, tk::KeyCode code, KeyModifiers modifiers) {
  // With no broker or no matching binding the key does nothing. The active-symbol message
  // therefore appears only for a key that is bound.
  if (!app.broker) return;
  const HotkeyBinding* binding = find_hotkey(app.config.hotkeys, code, modifiers);
  if (!binding) return;
  if (!app.active_symbol) {
    app.status = "No active symbol — navigate to a position or order first";
    return;
  }
  const std::string symbol = *app.active_symbol;
  if (binding->action == "limit_buy") {
    fire_limit(app, *binding, symbol, true);
  } else if (binding->action == "limit_sell") {
    fire_limit(app, *binding, symbol, false);
  } else if (binding->action == "close_half") {
    fire_close_half(app, symbol);
  } else if (binding->action == "close_position") {
    fire_close_position(app, symbol);
  } else {
    // Action names are compared exactly, case included.
    app.status = fmt::format("Unknown hotkey action: {}", binding->action);
  }
}

}  // namespace qorvane
