// The waits of the dxTrade session and stream. The defaults are the
// production values; tests shrink them so that a connect takes
// milliseconds.
#pragma once

#include <chrono>

namespace qorvane {

struct DxTradeTiming {
  using ms = std::chrono::milliseconds;

  // HTTP: the overall deadline of one request of the session's agent, and of
  // the reader thread's session refresh.
  ms http_request{30000};
  ms refresh_request{10000};
  // Connecting and the opening handshake of a WebSocket (our own bound; the
  // read time-outs below start after it).
  ms ws_handshake{30000};
  // Sending a Close frame and waiting for the server's answer to it.
  ms ws_close{1000};

  // The initial read after the handshake: the read time-out, the first phase
  // (until "ACCOUNTS") and the second phase after it.
  ms initial_read_timeout{15000};
  ms first_phase{12000};
  ms second_phase{3000};

  // The account phase: the wait after the switch request, the drain with its
  // read time-out, and the wait after the settings message.
  ms switch_wait{2000};
  ms drain{2000};
  ms drain_read_timeout{500};
  ms settings_write_wait{500};

  // The reader thread: its read time-out (one heartbeat per time-out on an
  // idle stream), the keep-alive period, and the session refresh, first due
  // this long after the start and then every period.
  ms stream_read_timeout{5000};
  ms keepalive_interval{15000};
  ms refresh_first_due{5000};
  ms refresh_interval{20000};
};

}  // namespace qorvane
