// The waits of the Interactive Brokers connection (production values).
#pragma once

#include <chrono>

namespace qorvane {

struct IbkrTiming {};

}  // namespace qorvane
