// A fake TWS and a client connected to it, with waits shrunk so that a
// silent peer costs milliseconds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "ibkr/ibkr_timing.hpp"
#include "ibkr/tws/tws_client.hpp"
#include "tws/fake_tws.hpp"

namespace qorvane::testing {

inline IbkrTiming fast_timing() {
  using std::chrono::milliseconds;
  IbkrTiming t;
  t.connect = milliseconds(1000);
  t.handshake = milliseconds(300);
  t.send = milliseconds(1000);
  t.managed_accounts = milliseconds(300);
  t.positions = milliseconds(150);
  t.account_summary = milliseconds(150);
  t.open_orders = milliseconds(150);
  t.order_stream_idle = milliseconds(10);
  return t;
}

// Polls `done` until it holds, at most `timeout`.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

struct ConnectedFake {
  explicit ConnectedFake(testservers::FakeTwsOptions options = {}) : fake(std::move(options)) {
    auto c = tws::TwsClient::connect(fake.address(), 2001, {std::chrono::milliseconds(1000),
                                                            std::chrono::milliseconds(300),
                                                            std::chrono::milliseconds(1000)});
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().message());
    if (c.ok()) client = *c;
  }
  testservers::FakeTws fake;
  std::shared_ptr<tws::TwsClient> client;
};

}  // namespace qorvane::testing
