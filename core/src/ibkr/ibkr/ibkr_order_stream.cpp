// The order-update thread: TWS's order messages of this connection as
// one-order updates of the terminal's orders table.
#include "base/debug.hpp"
#include "ibkr/ibkr_orders.hpp"
#include "ibkr/ibkr_stream.hpp"
#include "ibkr/order_pairs.hpp"

namespace qorvane {

void run_order_stream(Sender<StateUpdate>& tx, tws::Subscription& updates, const IbkrBroker& broker,
                      AccountAnnouncer& announcer) {
  if (!broker.ibkr_client()) return;
  const auto idle = broker.timing().order_stream_idle;
  // An order the thread has not seen may be one that the connect or a
  // refresh fetched (the connect's answer is taken off this subscription
  // before the thread starts): its rows are on screen, so its messages
  // update them as if the thread had read the fetch itself.
  OrderPairs pairs([&broker](const IbkrOrderKey& key) { return broker.fetched_orders().find(key); });
  while (!broker.stop_requested()) {
    // Wakes as soon as a message arrives; the bound only lets the flag, the
    // queue and the account (a switch is told at once) be looked at while
    // TWS is quiet.
    auto read = updates.next(idle);
    if (read.status == tws::Subscription::Status::Nothing) {
      if (!tx.receiver_alive() || !announcer.current(tx)) return;
      continue;
    }
    // The connection is gone: nothing more will arrive on it.
    if (read.status == tws::Subscription::Status::Ended) return;
    // The end of a refresh's answer: its orders came before it, one by one.
    if (read.get_if<tws::OpenOrderEnd>()) continue;
    // Executions, commission reports and errors for orders change no row:
    // the order's own messages follow them. A status of an order not seen
    // yet waits for its open order.
    auto taken = pairs.take(read.reply);
    if (taken.what == OrderPairs::Taken::What::Other || !taken.open) continue;
    // Named by the current account, which follows an account switch.
    auto account = announcer.current(tx);
    if (!account || !tx.send(StateUpdate::Orders{std::move(*account), {order_from_ibkr(*taken.open, taken.status)}}))
      return;
  }
}

void order_stream_thread(Sender<StateUpdate> tx, tws::Subscription updates, std::shared_ptr<IbkrBroker> broker,
                         std::shared_ptr<AccountAnnouncer> announcer) {
  run_order_stream(tx, updates, *broker, *announcer);
  updates.cancel();
  write_stderr_line("[ibkr] order stream thread exited");
}

}  // namespace qorvane
