// Symbol search on dxTrade: the platform's multi-asset suggestions for
// stocks and ETFs, as the terminal's shared search hits.
#pragma once

#include <string_view>
#include <vector>

#include "trading/broker.hpp"
#include "base/error.hpp"

namespace qorvane::dxtrade {

// The suggestion reply read whole, all or nothing; a reply that does not
// read is Error::Io "Failed to read JSON: {}".
Result<std::vector<SymbolMatch>> read_symbol_matches(std::string_view body);

}  // namespace qorvane::dxtrade
