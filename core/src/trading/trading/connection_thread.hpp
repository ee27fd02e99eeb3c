// The body of the short-lived thread that runs one broker connect and hands
// its one result to the UI thread.
#pragma once

#include <functional>

#include "trading/broker.hpp"
#include "trading/settings/config.hpp"
#include "base/queue.hpp"

namespace qorvane {

using ConnectFunction = std::function<ConnectResult(const Config&)>;

// The connect of each adapter. The terminal wires the real adapters; tests
// wire fakes. A missing function fails the attempt with a config error.
struct Connectors {
  ConnectFunction dxtrade;
  ConnectFunction ibkr;
};

// Runs the connect that the configured broker type names and sends its
// result as the one message of `results`. When nobody receives any more the
// result is dropped whole (an open connection is released without
// disconnect). A connect that throws sends no message: the exception leaves
// this function (the worker thread that runs it reports it), `results` is
// released on the way, and the receiver sees the queue close.
void connection_thread(Sender<ConnectResult> results, Config config, const Connectors& connectors);

}  // namespace qorvane
