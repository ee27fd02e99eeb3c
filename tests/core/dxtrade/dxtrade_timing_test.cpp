// The production waits of the dxTrade session and stream. Every other test
// shrinks them, so only this one sees the values the trader's connect runs
// with.
#include <chrono>

#include <gtest/gtest.h>

#include "dxtrade/common_headers.hpp"
#include "dxtrade/dxtrade_timing.hpp"
#include "dxtrade/ws/ws_connect.hpp"

namespace qorvane::dxtrade {
namespace {

using namespace std::chrono_literals;

// Each wait is checked against its production value, and a changed default fails with the wait's
// name.
TEST(DxTradeTiming, ProductionValues) {
  const DxTradeTiming t;
  struct Case {
    const char* wait;
    std::chrono::milliseconds value, expected;
  };
  const Case cases[] = {
      {"request deadline", t.http_request, 30s},
      {"session refresh deadline", t.refresh_request, 10s},
      {"initial read time-out", t.initial_read_timeout, 15s},
      {"first phase", t.first_phase, 12s},
      {"second phase", t.second_phase, 3s},
      {"wait after the switch", t.switch_wait, 2s},
      {"drain", t.drain, 2s},
      {"drain read time-out", t.drain_read_timeout, 500ms},
      {"wait after the settings message", t.settings_write_wait, 500ms},
      {"reader read time-out", t.stream_read_timeout, 5s},
      {"keep-alive period", t.keepalive_interval, 15s},
      {"first session refresh", t.refresh_first_due, 5s},
      {"session refresh period", t.refresh_interval, 20s},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.wait;
}

TEST(DxTradeTiming, AgentAndStreamTakeTheirLimits) {
  const DxTradeTiming t;
  // An agent built from the request deadline takes the browser user agent, a 30 s timeout and up
  // to 5 redirects.
  auto agent = make_dxtrade_agent(t.http_request);
  EXPECT_EQ(agent->options().user_agent, kBrowserUserAgent);
  EXPECT_EQ(agent->options().timeout, 30s);
  EXPECT_EQ(agent->options().max_redirects, 5);
  // The stream options follow up to 3 redirects and use the handshake wait, which the table above
  // does not cover, as their I/O timeout.
  net::WsOptions ws = dxtrade_ws_options(t);
  EXPECT_EQ(ws.max_redirects, 3);
  EXPECT_EQ(ws.io_timeout, t.ws_handshake);
}

}  // namespace
}  // namespace qorvane::dxtrade
