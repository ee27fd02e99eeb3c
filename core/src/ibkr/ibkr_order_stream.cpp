// The order-update thread: TWS's order messages of this connection as
// one-order updates of the terminal's orders table.
#include <unordered_map>

#include <fmt/format.h>

#include "debug.hpp"
#include "ibkr/ibkr_orders.hpp"
#include "ibkr/ibkr_stream.hpp"
#include "ibkr/tws/tws_decoders.hpp"
#include "ibkr/tws/tws_protocol.hpp"

namespace qorvane {

void run_order_stream(Sender<StateUpdate>& tx, tws::Subscription& updates, const IbkrBroker& broker,
                      const std::atomic<bool>& shutdown, AccountAnnouncer& announcer) {
  int version = 0;
  if (auto client = broker.ibkr_client())
    version = (*client)->server_version();
  else
    return;
  const auto idle = broker.timing().order_stream_idle;
  // The latest of each per order id, for the life of the connection.
  std::unordered_map<std::int32_t, tws::OrderStatus> statuses;
  std::unordered_map<std::int32_t, tws::OpenOrder> open_orders;
  auto send = [&](const tws::OpenOrder& open, const tws::OrderStatus* status) {
    // Named by the current account, which follows an account switch.
    auto account = announcer.current(tx);
    return account && tx.send(StateUpdate::Orders{std::move(*account), {order_from_ibkr(open, status)}});
  };
  // An order the thread has not seen may be one that the connect or a
  // refresh fetched (the connect's fetch comes before this subscription
  // opens): its rows are on screen, so its messages update them as if the
  // thread had read the fetch itself. What the thread read on its own is
  // newer than the fetch and stays.
  auto adopt_fetched = [&](std::int32_t id) {
    if (open_orders.count(id)) return;
    auto fetched = broker.fetched_orders().find(id);
    if (!fetched) return;
    open_orders.emplace(id, std::move(fetched->open));
    if (fetched->status) statuses.try_emplace(id, std::move(*fetched->status));
  };
  while (!shutdown.load()) {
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
    const tws::TwsMessage& m = read.message;
    if (m.id() == tws::in::kOrderStatus) {
      auto status = tws::decode_order_status(m, version);
      if (!status) {
        debug_line([&] { return fmt::format("[ibkr] skipped an order status: {}", status.error().message()); });
        continue;
      }
      const std::int32_t id = status->order_id;
      adopt_fetched(id);
      const tws::OrderStatus& stored = statuses.insert_or_assign(id, std::move(status).value()).first->second;
      if (auto open = open_orders.find(id); open != open_orders.end() && !send(open->second, &stored)) return;
    } else if (m.id() == tws::in::kOpenOrder) {
      auto open = tws::decode_open_order(m, version);
      if (!open) {
        debug_line([&] { return fmt::format("[ibkr] skipped an open order: {}", open.error().message()); });
        continue;
      }
      const std::int32_t id = open->order_id();
      adopt_fetched(id);
      const tws::OpenOrder& stored = open_orders.insert_or_assign(id, std::move(open).value()).first->second;
      const auto status = statuses.find(id);
      if (!send(stored, status == statuses.end() ? nullptr : &status->second)) return;
    }
    // Executions, commission reports and errors for orders change no row:
    // the order's own messages follow them.
  }
}

void order_stream_thread(Sender<StateUpdate> tx, tws::Subscription updates, std::shared_ptr<IbkrBroker> broker,
                         std::shared_ptr<std::atomic<bool>> shutdown, std::shared_ptr<AccountAnnouncer> announcer) {
  run_order_stream(tx, updates, *broker, *shutdown, *announcer);
  updates.cancel();
  write_stderr_line("[ibkr] order stream thread exited");
}

}  // namespace qorvane
