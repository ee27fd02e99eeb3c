// Turning typed dxTrade stream messages into the broker-neutral state
// updates, and applying them straight to a state the caller owns.
#pragma once

#include <vector>

#include "trading/records/account.hpp"
#include "trading/account_state.hpp"
#include "dxtrade/ws/account_wire.hpp"
#include "dxtrade/ws/stream_message.hpp"
#include "trading/state_update.hpp"

namespace qorvane::dxtrade {

Account account_from_dxtrade(DxTradeAccount account);

// The updates of one message, in order; Raw gives none (and a debug line).
std::vector<StateUpdate> stream_message_to_updates(StreamMessage message);
// The same, appended to `out`, for a reader that reuses one list.
void append_stream_updates(StreamMessage message, std::vector<StateUpdate>& out);

// Converts and applies each update in order; for the connect, which still
// owns the state.
void apply_stream_message(AccountState& state, StreamMessage message);

}  // namespace qorvane::dxtrade
