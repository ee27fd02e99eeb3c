// The waits of the Interactive Brokers connection (production values).
// Each bound keeps a silent or half-dead TWS from freezing the thread that
// waits: the connect thread, or the terminal's own for the broker's
// operations.
#pragma once

#include <chrono>

namespace qorvane {

struct IbkrTiming {
  // The TCP connect to TWS or IB Gateway.
  std::chrono::milliseconds connect{10000};
  // From the version exchange to NEXT_VALID_ID.
  std::chrono::milliseconds handshake{10000};
  // A send to a TWS that stopped reading.
  std::chrono::milliseconds send{10000};
  // Each wait for the reply of a request: managed accounts, positions,
  // account summary, open orders, and (for the broker's operations) a
  // cancel's confirmation, a symbol search and contract details.
  std::chrono::milliseconds managed_accounts{10000};
  std::chrono::milliseconds positions{10000};
  std::chrono::milliseconds account_summary{10000};
  std::chrono::milliseconds open_orders{10000};
  std::chrono::milliseconds cancel{10000};
  std::chrono::milliseconds search{10000};
  std::chrono::milliseconds contract_details{10000};
  // The background threads: a positions poll every ten one-second checks
  // of the stop flag, and how long the order-update and P&L threads wait
  // for a message (they wake as soon as one arrives) before they look at
  // the stop flag and the terminal's end of the queue again.
  std::chrono::milliseconds position_poll_check{1000};
  int position_poll_checks = 10;
  std::chrono::milliseconds order_stream_idle{100};
};

}  // namespace qorvane
