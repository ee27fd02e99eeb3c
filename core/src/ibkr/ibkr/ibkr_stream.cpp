#include "ibkr/ibkr_stream.hpp"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "ibkr/ibkr_positions.hpp"
#include "base/worker_thread.hpp"

namespace qorvane {
namespace {

// Why a thread should stop now: disconnect, a TWS connection that went
// away (nothing more will come, and nothing reconnects), or a terminal that
// dropped its end of the queue.
bool should_stop(const Sender<StateUpdate>& tx, const IbkrBroker& broker) {
  if (broker.stop_requested() || !tx.receiver_alive()) return true;
  auto client = broker.ibkr_client();
  return !client || !(*client)->connected();
}

}  // namespace

AccountAnnouncer::AccountAnnouncer(const IbkrBroker& broker)
    : broker_(broker), announced_(broker.account_view().switches) {}

std::optional<std::string> AccountAnnouncer::current(Sender<StateUpdate>& tx) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto view = broker_.account_view();
  if (view.switches != announced_) {
    announced_ = view.switches;
    if (!tx.send(StateUpdate::AccountSwitched{view.code})) return std::nullopt;
  }
  return std::move(view.code);
}

std::uint64_t AccountAnnouncer::announced() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return announced_;
}

StreamStarter ibkr_stream_starter(IbkrStreamParts parts) {
  // The starter must be copyable into its holder; the parts move out once.
  auto shared = std::make_shared<IbkrStreamParts>(std::move(parts));
  return StreamStarter([shared]() -> Result<StreamStart> { return start_ibkr_stream(std::move(*shared)); });
}

Result<StreamStart> start_ibkr_stream(IbkrStreamParts parts) {
  auto [tx, rx] = make_queue<StateUpdate>();
  try {
    auto announcer = std::make_shared<AccountAnnouncer>(*parts.broker);
    auto shared = std::make_shared<IbkrStreamParts>(std::move(parts));
    std::thread thread =
        start_worker_thread("ibkr position polling", [tx = std::move(tx), shared, announcer]() mutable {
          position_polling_thread(std::move(tx), std::move(*shared), std::move(announcer));
        });
    return StreamStart{std::move(rx), ThreadHandle(std::move(thread))};
  } catch (const std::system_error& e) {
    return Error::Config(fmt::format("Failed to start the IBKR threads: {}", e.what()));
  }
}

void position_polling_thread(Sender<StateUpdate> tx, IbkrStreamParts parts,
                             std::shared_ptr<AccountAnnouncer> announcer) {
  const std::shared_ptr<IbkrBroker> broker = parts.broker;
  // The connect fetched the positions of the account current when the
  // announcer was made; read before the order-update thread can announce.
  std::uint64_t polled_switches = announcer->announced();
  // The order-update thread first, so no order message waits on the P&L thread's start.
  start_worker_thread("ibkr order stream",
                      [tx, updates = std::make_shared<tws::Subscription>(std::move(parts.order_updates)), broker,
                       announcer]() mutable {
                        order_stream_thread(tx, std::move(*updates), broker, announcer);
                      })
      .detach();
  start_worker_thread("ibkr P&L stream",
                      [tx, pnl = std::make_shared<tws::Subscription>(std::move(parts.pnl)), broker]() mutable {
                        pnl_stream_thread(tx, std::move(*pnl), broker);
                      })
      .detach();

  const IbkrTiming& timing = broker->timing();
  for (;;) {
    // The connect supplied the first positions: the first poll comes one
    // interval after the start. After an account switch the next check
    // polls at once, so the new account's positions follow the switch.
    bool stop = false;
    for (int check = 0; check < timing.position_poll_checks && !stop; ++check) {
      stop = should_stop(tx, *broker);
      if (stop || broker->account_view().switches != polled_switches) break;
      std::this_thread::sleep_for(timing.position_poll_check);
    }
    if (stop || should_stop(tx, *broker)) break;
    polled_switches = broker->account_view().switches;
    const auto current = announcer->current(tx);
    if (!current) break;
    const std::string& account = *current;
    // The client is held only for the fetch: disconnect must be able to
    // close the connection between two polls.
    auto positions = [&]() -> Result<std::vector<Position>> {
      auto client = broker->ibkr_client();
      if (!client) return std::move(client).error();
      return fetch_ibkr_positions(**client, account, timing);
    }();
    // A failed fetch (its line is on standard error) says nothing about the
    // account: sending it as an empty list would wipe the positions table.
    if (!positions) continue;
    if (!tx.send(StateUpdate::Positions{account, std::move(positions).value()})) break;
  }
  write_stderr_line("[ibkr] position polling thread exited");
}

}  // namespace qorvane
