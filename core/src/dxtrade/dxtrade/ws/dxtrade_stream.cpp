/*
 * Moves the connect's socket, session refresh data and timing into a shared box that the reader
 * thread's body captures along with the queue's sending end, then returns the receiving end and
 * the thread handle to the caller.
 */
#include "dxtrade/ws/dxtrade_stream.hpp"

#include <system_error>

#include <fmt/format.h>

#include "dxtrade/ws/stream_reader.hpp"
#include "dxtrade/ws/ws_connect.hpp"
#include "base/worker_thread.hpp"

namespace qorvane::dxtrade {

Result<StreamStart> start_dxtrade_stream(DxTradeStream stream) {
  // The time-out is set while the socket is still reachable here, before it moves into the box.
  set_ws_read_timeout(*stream.socket, stream.timing.stream_read_timeout);
  auto [events, receiver] = make_queue<StateUpdate>();
  // The thread body must be copyable; what it owns moves through a shared box.
  auto box = std::make_shared<DxTradeStream>(std::move(stream));
  auto sender = std::make_shared<Sender<StateUpdate>>(std::move(events));
  try {
    std::thread reader = start_worker_thread("dxTrade stream reader", [box, sender] {
      run_stream_reader(std::move(box->socket), std::move(*sender), std::move(box->session_refresh), box->timing);
    });
    return StreamStart{std::move(receiver), ThreadHandle(std::move(reader))};
  } catch (const std::system_error& e) {
    return Error::WebSocket(fmt::format("cannot start the stream reader: {}", e.what()));
  }
}

}  // namespace qorvane::dxtrade
