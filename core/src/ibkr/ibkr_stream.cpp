/*
 * Makes the starter of the IBKR live stream: each call opens a fresh broker-event queue and one
 * worker thread that sleeps in order_stream_idle steps until shutdown or until the queue's
 * receiver is dropped.
 */
#include "ibkr/ibkr_stream.hpp"

#include <thread>

#include "queue.hpp"
#include "state_update.hpp"
#include "worker_thread.hpp"

namespace qorvane {

StreamStarter ibkr_stream_starter(IbkrStreamParts parts, IbkrTiming timing) {
  auto shared = std::make_shared<IbkrStreamParts>(std::move(parts));
  return StreamStarter([shared, timing]() -> Result<StreamStart> {
    auto [tx, rx] = make_queue<StateUpdate>();
    std::thread thread = start_worker_thread("ibkr stream", [shared, tx = std::move(tx), timing]() mutable {
      while (!shared->shutdown->load() && tx.receiver_alive()) std::this_thread::sleep_for(timing.order_stream_idle);
    });
    return StreamStart{std::move(rx), ThreadHandle(std::move(thread))};
  });
}

}  // namespace qorvane
