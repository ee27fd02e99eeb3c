// The live stream of an Interactive Brokers connection: what the connect
// hands on (the two subscriptions it opened, with the broker they belong
// to), the starter that opens the broker-event queue, and the three threads
// that feed it: position polling, order updates and P&L.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "trading/broker.hpp"
#include "ibkr/ibkr_broker.hpp"
#include "tws/subscription.hpp"
#include "base/queue.hpp"
#include "trading/state_update.hpp"

namespace qorvane {

struct IbkrStreamParts {
  tws::Subscription order_updates;
  tws::Subscription pnl;
  std::shared_ptr<IbkrBroker> broker;  // and through it the stop flag
};

// The starter of the connection: start_ibkr_stream on the parts. Dropped
// uncalled, it releases both subscriptions.
StreamStarter ibkr_stream_starter(IbkrStreamParts parts);

// Opens the queue and starts the position-polling thread, which starts the
// order-update and then the P&L thread. Fails only when a thread cannot be
// started.
Result<StreamStart> start_ibkr_stream(IbkrStreamParts parts);

// TWS knows nothing of the terminal's account switch, so the stream tells
// the terminal: before an update named by the current account, the thread
// that sends it announces any switch not announced yet. Shared by the
// polling and order-update threads, so the switch always comes first.
class AccountAnnouncer {
 public:
  explicit AccountAnnouncer(const IbkrBroker& broker);
  // The current account code, after an AccountSwitched for a switch not yet
  // announced; absent when that send failed (the terminal is gone).
  std::optional<std::string> current(Sender<StateUpdate>& tx);
  // The broker's switch count as last announced (at first, as it was when
  // the announcer was made).
  std::uint64_t announced() const;

 private:
  const IbkrBroker& broker_;
  mutable std::mutex mutex_;
  std::uint64_t announced_;
};

// The thread bodies. Each ends within the broker's stop check of
// disconnect, of a lost TWS connection and of the terminal dropping the
// queue, and writes its "exited" line on standard error.
// The announcer is made by the starter, on the terminal's thread, so that a
// switch made as soon as the starter returns is one the threads tell.
void position_polling_thread(Sender<StateUpdate> tx, IbkrStreamParts parts,
                             std::shared_ptr<AccountAnnouncer> announcer);
void order_stream_thread(Sender<StateUpdate> tx, tws::Subscription updates, std::shared_ptr<IbkrBroker> broker,
                         std::shared_ptr<AccountAnnouncer> announcer);
void pnl_stream_thread(Sender<StateUpdate> tx, tws::Subscription pnl, std::shared_ptr<IbkrBroker> broker);

// The order-update loop: each OPEN_ORDER is sent with the latest status of
// its id, and each ORDER_STATUS of an order already seen (in an OPEN_ORDER
// of its own, or in the connect's or a refresh's fetch) merged into its
// latest open order, whichever of the two TWS sends first. Returns when
// the broker's stop flag is set, the subscription ends or a send fails.
void run_order_stream(Sender<StateUpdate>& tx, tws::Subscription& updates, const IbkrBroker& broker,
                      AccountAnnouncer& announcer);

}  // namespace qorvane
