// Instrument information on dxTrade: one symbol's description read
// straight into the shared instrument record.
#pragma once

#include <string_view>

#include "base/error.hpp"
#include "trading/records/instrument.hpp"

namespace qorvane::dxtrade {

// The reply read whole, all or nothing; a reply that does not read is
// Error::Io "Failed to read JSON: {}".
Result<Instrument> read_instrument_reply(std::string_view body);

}  // namespace qorvane::dxtrade
