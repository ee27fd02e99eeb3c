// The two look-ups of the broker interface on TWS: matching symbols and a
// US stock's contract details. Each waits at most `wait` for TWS, since
// the terminal's thread is the one waiting.
#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "trading/broker.hpp"
#include "base/error.hpp"
#include "tws/tws_client.hpp"
#include "trading/records/instrument.hpp"

namespace qorvane {

// REQ_MATCHING_SYMBOLS with the pattern as given; the hits in TWS's order.
// A request whose reply stream ends unanswered gives no hits; anything else
// that goes wrong fails with "Symbol search failed: {}".
Result<std::vector<SymbolMatch>> ibkr_search_symbols(tws::TwsClient& client, std::string_view pattern,
                                                     std::chrono::milliseconds wait);

// The contract details of `symbol` as a stock on SMART in USD, the first
// entry made an Instrument. Fails with "Contract details failed: {}" or
// "No contract found for {}".
Result<Instrument> ibkr_instrument_info(tws::TwsClient& client, std::string_view symbol,
                                        std::chrono::milliseconds wait);

}  // namespace qorvane
