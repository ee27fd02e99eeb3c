// The waits of the dxTrade session and stream (production values).
#pragma once

#include <chrono>

namespace qorvane {

struct DxTradeTiming {};

}  // namespace qorvane
