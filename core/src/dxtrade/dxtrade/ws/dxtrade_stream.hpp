// The dxTrade stream starter's data and its one call: it hands the
// connect's WebSocket to a new reader thread and gives the terminal the
// receiving end of the broker-event queue.
#pragma once

#include <memory>
#include <optional>

#include "trading/broker.hpp"
#include "dxtrade/dxtrade_timing.hpp"
#include "dxtrade/ws/session_refresh.hpp"
#include "net/websocket_client.hpp"

namespace qorvane::dxtrade {

struct DxTradeStream {
  std::unique_ptr<net::WebSocket> socket;  // where the connect left it
  std::optional<SessionRefresh> session_refresh;
  DxTradeTiming timing;
};

// Sets the read time-out of the reader, creates the queue and starts the
// reader thread. Fails only when the thread cannot be started.
Result<StreamStart> start_dxtrade_stream(DxTradeStream stream);

}  // namespace qorvane::dxtrade
