// The Interactive Brokers connect: TWS or IB Gateway, the managed
// accounts, the account choice and live guard, the initial positions,
// open orders and metrics, and the two subscriptions the live stream reads.
#pragma once

#include <cstdint>

#include "broker.hpp"
#include "config.hpp"
#include "ibkr/ibkr_timing.hpp"

namespace qorvane {

// Blocks until connected or failed; every wait is bounded by `timing`.
ConnectResult connect_ibkr(const Config& config, const IbkrTiming& timing = {});

// How many connects this process has started (each takes the next client
// id offset). For tests.
std::int32_t ibkr_connects_started();

}  // namespace qorvane
