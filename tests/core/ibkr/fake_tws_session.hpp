// A fake TWS on loopback and our client connected to it: the ground the
// adapter's tests stand on.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "ibkr/tws/tws_client.hpp"
#include "tws/fake_tws.hpp"

namespace qorvane::testing {

inline testservers::FakeTwsOptions fake_tws_at(int version) {
  testservers::FakeTwsOptions o;
  o.server_version = version;
  return o;
}

struct FakeTwsSession {
  explicit FakeTwsSession(testservers::FakeTwsOptions options = {}) : fake(std::move(options)) {
    using namespace std::chrono_literals;
    auto c = tws::TwsClient::connect(fake.address(), 2001, tws::TwsClientOptions{1000ms, 1000ms, 1000ms});
    EXPECT_TRUE(c.ok()) << c.error().message();
    if (c.ok()) client = std::move(c).value();
  }

  // The request id of the latest client message `msg_id`, once it arrived.
  std::string request_id(int msg_id) {
    EXPECT_TRUE(fake.wait_for_message(msg_id));
    auto got = fake.received(msg_id);
    return got.empty() ? std::string() : got.back().field("reqId");
  }

  // Once the next client message `msg_id` arrives, sends the messages that
  // `reply` makes of it: the scripted answer of a TWS set to leave that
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
