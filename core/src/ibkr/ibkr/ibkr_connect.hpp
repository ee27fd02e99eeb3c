// The Interactive Brokers connect: TWS or IB Gateway, the managed
// accounts, the account choice and live guard, the initial positions,
// open orders and metrics, and the two subscriptions the live stream reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "trading/broker.hpp"
#include "trading/settings/config.hpp"
#include "ibkr/ibkr_timing.hpp"
#include "tws/tws_reply.hpp"

namespace qorvane {

// Blocks until connected or failed; every wait is bounded by `timing`.
ConnectResult connect_ibkr(const Config& config, const IbkrTiming& timing = {});

// The address a connect dials: `gateway_address`, else IB Gateway's own
// port on this machine, "127.0.0.1:4002".
std::string ibkr_gateway_address(const BrokerConfig& broker);
// The API client id of the connect that took `taken` from the process's
// connect counter: `client_id` (else 2001) plus `taken`, wrapping at 32 bits.
std::int32_t ibkr_client_id(const BrokerConfig& broker, std::int32_t taken);

// The account codes of TWS's answer to REQ_MANAGED_ACCTS, split at the
// commas (empty codes kept). An answer whose fields did not read, or of any
// other kind, fails the managed-accounts step: "Failed to get managed
// accounts: {}".
Result<std::vector<std::string>> ibkr_managed_account_codes(const tws::Reply& answer);

// How many connects this process has started (each takes the next client
// id offset). For tests.
std::int32_t ibkr_connects_started();

}  // namespace qorvane
