/*
 * Converts broker types to and from their file text, and builds the default hotkey list.
 */
#include "trading/settings/config.hpp"

namespace qorvane {

std::string_view broker_type_text(BrokerType type) {
  // Every value other than Ibkr prints as dxtrade.
  return type == BrokerType::Ibkr ? "ibkr" : "dxtrade";
}

std::optional<BrokerType> broker_type_from_text(std::string_view text) {
  // Matching is exact and case-sensitive, so "IBKR" or " ibkr" is absent.
  if (text == "dxtrade") return BrokerType::DxTrade;
  if (text == "ibkr") return BrokerType::Ibkr;
  return std::nullopt;
}

// Each entry gives key, action, quantity and price_offset, in HotkeyBinding's member order; the
// two close bindings carry neither number.
std::vector<HotkeyBinding> default_hotkeys() {
  // Both sell bindings sit five cents above the quote.
  return {
      {"Shift+!", "limit_buy", 1.0, std::nullopt},
      {"Shift+@", "limit_buy", 2.0, std::nullopt},
      {"Alt+1", "limit_sell", 1.0, 0.05},
      {"Alt+2", "limit_sell", 2.0, 0.05},
      {"Shift+C", "close_half", std::nullopt, std::nullopt},
      {"Shift+X", "close_position", std::nullopt, std::nullopt},
  };
}

}  // namespace qorvane
