// The dxTrade stream reader thread: every text frame into state updates on
// the broker-event queue, a heartbeat per idle read time-out, the
// Atmosphere keep-alive and the periodic session refresh. It ends when the
// server closes the stream, the stream fails, or nobody receives its
// updates any more; it never reconnects.
#pragma once

#include <memory>
#include <optional>

#include "dxtrade/dxtrade_timing.hpp"
#include "dxtrade/ws/session_refresh.hpp"
#include "net/websocket_client.hpp"
#include "base/queue.hpp"
#include "trading/state_update.hpp"

namespace qorvane::dxtrade {

// The thread's body. Without session refresh data no refresh is sent.
void run_stream_reader(std::unique_ptr<net::WebSocket> socket, Sender<StateUpdate> events,
                       std::optional<SessionRefresh> session_refresh, const DxTradeTiming& timing);

}  // namespace qorvane::dxtrade
