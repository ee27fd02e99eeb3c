// Connections made of fakes for the event-loop tests: a recording broker,
// a stream whose sending end the test keeps, and a journal whose database
// lives in a scratch HOME.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "trading/broker.hpp"
#include "core/scratch_dir.hpp"
#include "support/eventually.hpp"
#include "support/fake_broker.hpp"

namespace qorvane::testing {

struct FakeStream {
  std::shared_ptr<FakeBroker> broker;
  std::optional<Sender<StateUpdate>> events;  // the adapter's end; reset() ends the stream
};

// A connection to `name` whose stream starts (or fails with `stream_error`).
// Updates in `queued` are on the stream before the terminal takes it.
inline BrokerConnection fake_connection(FakeStream& out, std::string name, AccountState state = {},
                                        std::optional<Error> stream_error = std::nullopt,
                                        std::vector<StateUpdate> queued = {}) {
  out.broker = std::make_shared<FakeBroker>(name);
  auto [tx, rx] = make_queue<StateUpdate>();
  for (auto& u : queued) tx.send(std::move(u));
  out.events.emplace(std::move(tx));
  BrokerConnection c{std::move(state), out.broker, {}};
  if (stream_error) {
    c.start_stream = StreamStarter([e = *stream_error]() -> Result<StreamStart> { return e; });
  } else {
    auto shared_rx = std::make_shared<std::optional<Receiver<StateUpdate>>>(std::move(rx));
    c.start_stream = StreamStarter([shared_rx]() -> Result<StreamStart> {
      return StreamStart{std::move(**shared_rx), ThreadHandle()};
    });
  }
  return c;
}

}  // namespace qorvane::testing
