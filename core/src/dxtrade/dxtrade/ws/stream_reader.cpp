#include "dxtrade/ws/stream_reader.hpp"

#include <chrono>
#include <vector>

#include <fmt/format.h>

#include "base/debug.hpp"
#include "dxtrade/ws/atmosphere_frame.hpp"
#include "dxtrade/ws/stream_updates.hpp"

namespace qorvane::dxtrade {

void run_stream_reader(std::unique_ptr<net::WebSocket> socket, Sender<StateUpdate> events,
                       std::optional<SessionRefresh> session_refresh, const DxTradeTiming& timing) {
  using Clock = std::chrono::steady_clock;
  using Kind = net::WsMessage::Kind;
  // Kept from frame to frame, so that a busy stream does not grow (and the
  // allocator give back) the same lists for every frame.
  StreamParser parser;
  AtmosphereFrame frame;
  std::vector<StateUpdate> updates;
  const auto start = Clock::now();
  auto keepalive_at = start;
  // The refresh timer starts as if it had run a while already, so the first
  // refresh comes soon after the start and the next ones a period apart.
  auto refresh_at = start - (timing.refresh_interval - timing.refresh_first_due);

  for (;;) {
    net::WsMessage m = socket->read();
    switch (m.kind) {
      case Kind::Text: {
        // The frame's tracking id is not taken: refreshes keep the session's.
        parser.split(m.data, frame, m.readable_past);
        updates.clear();
        for (auto& message : frame.messages) append_stream_updates(std::move(message), updates);
        // A frame's updates go out together, in order: one hand-over (and
        // one wake of the terminal) per frame, however many messages it holds.
        if (!updates.empty() && !events.send_all(updates)) {
          socket->close();
          return;
        }
        break;
      }
      case Kind::Ping:
        // Already answered by the client with the same payload.
        break;
      case Kind::Close:
        write_stderr_line("[ws] Server sent Close frame \xE2\x80\x94 stream ending");
        socket->close();
        return;
      case Kind::Binary:
      case Kind::Pong:
        break;
      case Kind::TimedOut:
        if (!events.send(StateUpdate::Heartbeat{})) {
          socket->close();
          return;
        }
        break;
      case Kind::Failed:
        write_stderr_line(fmt::format("[ws] Stream error (closing): {}", m.error));
        socket->close();
        return;
    }

    const auto now = Clock::now();
    if (now - keepalive_at >= timing.keepalive_interval) {
      if (auto sent = socket->send_text("X"); sent.ok()) {
        debug_line([] { return std::string("[ws] keepalive sent"); });
      } else {
        write_stderr_line(fmt::format("[ws] keepalive send FAILED: {}", sent.error().message()));
      }
      keepalive_at = now;
    }
    if (now - refresh_at >= timing.refresh_interval) {
      if (session_refresh) refresh_session(*session_refresh, timing.refresh_request);
      refresh_at = now;
    }
  }
}

}  // namespace qorvane::dxtrade
