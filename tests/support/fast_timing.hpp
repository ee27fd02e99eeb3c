// The dxTrade waits shrunk for tests: a connect takes milliseconds.
#pragma once

#include <chrono>

#include "dxtrade/dxtrade_timing.hpp"

namespace qorvane::testing {

// Fields not set here keep DxTradeTiming's defaults. The read timeouts sit in the tens of
// milliseconds so that loops notice a stop quickly.
inline DxTradeTiming fast_dxtrade_timing() {
  using namespace std::chrono_literals;
  DxTradeTiming t;
  t.http_request = 2s;
  t.refresh_request = 1s;
  t.ws_handshake = 2s;
  t.ws_close = 300ms;
  t.initial_read_timeout = 30ms;
  t.first_phase = 1s;
  t.second_phase = 60ms;
  // A zero wait skips the pause after switching accounts, and after writing settings further down.
  t.switch_wait = 0ms;
  t.drain = 40ms;
  t.drain_read_timeout = 10ms;
  t.settings_write_wait = 0ms;
  t.stream_read_timeout = 30ms;
  t.keepalive_interval = 150ms;
  t.refresh_first_due = 60ms;
  t.refresh_interval = 200ms;
  return t;
}

}  // namespace qorvane::testing
