#include "ibkr/security_type_name.hpp"

#include <utility>

#include <fmt/format.h>

#include "json/text_escape.hpp"

namespace qorvane {
namespace {

constexpr std::pair<std::string_view, std::string_view> kNames[] = {
    {"STK", "Stock"},    {"OPT", "Option"},     {"FUT", "Future"},        {"IND", "Index"},
    {"FOP", "FuturesOption"}, {"CASH", "ForexPair"}, {"BAG", "Spread"},   {"WAR", "Warrant"},
    {"BOND", "Bond"},    {"CMDTY", "Commodity"}, {"NEWS", "News"},         {"FUND", "MutualFund"},
    {"CRYPTO", "Crypto"}, {"CFD", "CFD"},
};

}  // namespace

std::string security_type_name(std::string_view code) {
  for (const auto& [ib, name] : kNames)
    if (ib == code) return std::string(name);
  // Quoted and escaped, so an odd code from TWS stays one readable word.
  return fmt::format("Other({})", json::debug_string(code));
}

}  // namespace qorvane
