// Every wait of the two broker connections in one record: the production
// values are the defaults, and tests shrink them so a connect takes
// milliseconds instead of seconds.
#pragma once

#include "dxtrade/dxtrade_timing.hpp"
#include "ibkr/ibkr_timing.hpp"

namespace qorvane {

struct Timing {
  DxTradeTiming dxtrade;
  IbkrTiming ibkr;
};

}  // namespace qorvane
