// Hotkeys: configured one-key trading actions on the active symbol (a limit
// buy or sell at the quote plus an offset, closing half or all of a position),
// the key text they are written in, and the quote price they use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trading/account_state.hpp"
#include "trading/settings/config.hpp"
#include "main/app.hpp"
#include "toolkit/terminal/event.hpp"

namespace qorvane {

// A parsed key text such as "Shift+!" or "Alt+1". `key` is absent
// when the text names no key the hotkeys know: such a binding never fires.
struct HotkeySpec {
  std::optional<tk::KeyCode> key;
  tk::KeyModifiers modifiers = tk::KeyModifiers::None;  // only Shift, Ctrl and Alt

  bool operator==(const HotkeySpec&) const = default;
};

// Splits at every "+": the last part is the key (one ASCII character, or
// Enter, Esc, Tab, Backspace, Up, Down, Left, Right, Space), the parts before
// it modifiers ("Shift", "Ctrl", "Alt"; other texts are ignored). Exact and
// case-sensitive, nothing trimmed.
HotkeySpec parse_hotkey_spec(std::string_view text);

// The same key, and the binding's modifiers equal to the pressed ones with
// or without Shift added: terminals report some shifted characters ("!")
// without Shift, so a Shift binding fires either way.
bool hotkey_matches(const HotkeySpec& spec, tk::KeyCode code, tk::KeyModifiers modifiers);

// The first binding in list order that matches, or nullptr.
const HotkeyBinding* find_hotkey(const std::vector<HotkeyBinding>& bindings, tk::KeyCode code,
                                 tk::KeyModifiers modifiers);

// The ask for a buy, the bid for a sell, either falling back to the last
// price, plus `offset` (added for both sides). Absent without a usable quote.
std::optional<double> limit_price(const AccountState& state, std::string_view symbol, bool buy,
                                  std::optional<double> offset);

// The order that closes half of a position of `position_quantity`: half of
// its size (at least 1), on the opposite side. Absent for a flat position.
struct HalfClose {
  double quantity = 0;
  bool buy = false;
};
std::optional<HalfClose> half_close(std::optional<double> position_quantity);

// A quantity as the status line shows it after "×": cut toward zero,
// held at the limits of a signed 64-bit integer, 0 for not-a-number.
std::int64_t whole_quantity(double quantity);
// The shortest decimal text that reads back to the same value, never with
// an exponent, without a fraction for whole numbers ("1", "1.5", "100").
std::string shortest_decimal(double value);

// Fires the first binding of app.config.hotkeys that matches the key, if
// any. Only called while a broker is connected.
void run_hotkey(App& app, tk::KeyCode code, tk::KeyModifiers modifiers);

}  // namespace qorvane
