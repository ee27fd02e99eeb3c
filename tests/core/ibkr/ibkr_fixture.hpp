// A fake TWS and a client connected to it. The waits for replies the fake
// does send stay generous (seconds), so a loaded machine never runs them
// out; a test of a wait that must run out shrinks that one wait itself.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ibkr/ibkr_timing.hpp"
#include "tws/tws_client.hpp"
#include "support/eventually.hpp"
#include "testservers/tws/fake_tws.hpp"

namespace qorvane::testing {

// A bound that catches a hang: long beside any reply from the fake, even on
// a loaded two-core machine under the sanitizers.
inline constexpr std::chrono::milliseconds kReplyBound{5000};

// The production waits, each bounded by kReplyBound, with the stream
// threads looking at their stop conditions every 10 ms.
inline IbkrTiming fast_timing() {
  using std::chrono::milliseconds;
  IbkrTiming t;
  t.connect = kReplyBound;
  t.handshake = kReplyBound;
  t.send = kReplyBound;
  t.managed_accounts = kReplyBound;
  t.positions = kReplyBound;
  t.account_summary = kReplyBound;
  t.open_orders = kReplyBound;
  t.cancel = kReplyBound;
  t.search = kReplyBound;
  t.contract_details = kReplyBound;
  t.order_stream_idle = milliseconds(10);
  return t;
}

inline testservers::FakeTwsOptions fake_tws_at(int version) {
  testservers::FakeTwsOptions o;
  o.server_version = version;
  return o;
}

struct ConnectedFake {
  explicit ConnectedFake(testservers::FakeTwsOptions options = {}) : fake(std::move(options)) {
    auto c = tws::TwsClient::connect(fake.address(), 2001, {kReplyBound, kReplyBound, kReplyBound});
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.error().message());
    if (c.ok()) client = *c;
  }

  // Once the next client message `msg_id` arrives, sends the messages that
  // `reply` makes of it: the scripted answer of a fake set to leave that
  // message unanswered. Runs beside the blocking call under test.
  using Reply = std::function<std::vector<std::vector<std::string>>(const testservers::Received&)>;
  std::jthread answer(int msg_id, Reply reply) {
    const std::size_t seen = fake.received(msg_id).size();
    return std::jthread([this, msg_id, seen, reply = std::move(reply)] {
      if (!fake.wait_for_message(msg_id, seen + 1)) return;
      for (const auto& fields : reply(fake.received(msg_id).back())) fake.send_to_all(fields);
    });
  }

  testservers::FakeTws fake;
  std::shared_ptr<tws::TwsClient> client;
};

}  // namespace qorvane::testing
