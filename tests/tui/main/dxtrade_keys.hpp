// What a trader types into the real program in tmux against the fake
// dxTrade server, for the sessions that go through it on the way to what
// they check: the connect, and an order from the order entry.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "support/tmux_pane.hpp"
#include "testservers/dxtrade/fake_dxtrade_server.hpp"

namespace qorvane::testing {

// c, and the production connect until the header says CONNECTED.
inline void connect_to(TmuxPane& pane, testservers::dxtrade::FakeDxTradeServer& server) {
  ASSERT_TRUE(pane.wait_for("press c to connect")) << pane.last_screen();
  // The connect's reads wait up to 15 s for the stream's next message
  // after the picture; a quote of a symbol no table shows keeps them short.
  std::jthread ticker([&server](std::stop_token stop) {
    while (!stop.stop_requested()) {
      server.push(testservers::dxtrade::frame_of(
          {testservers::dxtrade::envelope("QUOTE", "null", R"([{"symbol":"ZZZ","bid":1}])")}));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  pane.keys("c");
  ASSERT_TRUE(pane.wait_for("CONNECTED", 20)) << pane.last_screen();
}

// b, then the symbol, the quantity and the limit price typed into the
// order entry, and Enter; the popup stays open with the broker's answer.
inline void enter_order(TmuxPane& pane, const std::string& symbol, const std::string& quantity,
                        const std::string& price) {
  pane.keys("b");
  ASSERT_TRUE(pane.wait_for("Order Entry")) << pane.last_screen();
  pane.text(symbol);
  pane.keys("Tab");
  pane.text(quantity);
  pane.keys("Tab");
  pane.keys("-N 12 BSpace");  // the price may be prefilled from the quote by now
  pane.text(price);
  pane.keys("Enter");
}

}  // namespace qorvane::testing
