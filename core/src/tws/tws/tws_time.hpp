// The clock every wait of the TWS client is measured on, and how its
// failure texts name a bound.
#pragma once

#include <chrono>
#include <string>

namespace qorvane::tws {

using Clock = std::chrono::steady_clock;

// "10 s" or "250 ms": a bound as the failure texts name it.
std::string wait_text(std::chrono::milliseconds wait);

}  // namespace qorvane::tws
