// What a successful Interactive Brokers connect hands on for the live
// stream: the two subscriptions the connect opened, with the broker they
// belong to. Calling the starter opens the broker-event queue.
#pragma once

#include <atomic>
#include <memory>

#include "broker.hpp"
#include "ibkr/ibkr_broker.hpp"
#include "ibkr/ibkr_timing.hpp"
#include "ibkr/tws/subscription.hpp"

namespace qorvane {

struct IbkrStreamParts {
  tws::Subscription order_updates;
  tws::Subscription pnl;
  std::shared_ptr<IbkrBroker> broker;
  std::shared_ptr<std::atomic<bool>> shutdown;
};

// The starter of the connection. Until the order-update, P&L and
// position-polling threads exist, its one thread keeps the queue (and the
// two subscriptions) open until disconnect or until the terminal drops the
// queue, so the screen stays connected with the state the connect read.
StreamStarter ibkr_stream_starter(IbkrStreamParts parts, IbkrTiming timing);

}  // namespace qorvane
