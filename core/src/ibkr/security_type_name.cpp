/*
 * Maps IB security-type codes to display names by an exact, case-sensitive scan of kNames, so
 * "STK" gives "Stock" but "stk" gives Other("stk").
 */
#include "ibkr/security_type_name.hpp"

#include <utility>

#include <fmt/format.h>

namespace qorvane {
namespace {

constexpr std::pair<std::string_view, std::string_view> kNames[] = {
    {"STK", "Stock"},    {"OPT", "Option"},     {"FUT", "Future"},        {"IND", "Index"},
    {"FOP", "FuturesOption"}, {"CASH", "ForexPair"}, {"BAG", "Spread"},   {"WAR", "Warrant"},
    {"BOND", "Bond"},    {"CMDTY", "Commodity"}, {"NEWS", "News"},         {"FUND", "MutualFund"},
    {"CRYPTO", "Crypto"}, {"CFD", "CFD"},
};

// The code in double quotes, with quotes, backslashes and control
// characters escaped, so an odd code from TWS stays one readable word.
std::string quoted(std::string_view code) {
  std::string out = "\"";
  // Each byte is read as unsigned char, so bytes above 0x7f are never negative and fall through
  // the control-character test.
  for (unsigned char c : code) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(static_cast<char>(c));
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string security_type_name(std::string_view code) {
  for (const auto& [ib, name] : kNames)
    if (ib == code) return std::string(name);
  return fmt::format("Other({})", quoted(code));
}

}  // namespace qorvane
