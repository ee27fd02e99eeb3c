// The bounded waits of the operations the trader starts on the terminal's
// thread: a reply from TWS that never comes must cost the screen a few
// seconds, not the session.
#pragma once

#include <chrono>
#include <string>

#include "ibkr/tws/subscription.hpp"

namespace qorvane {

// The next message of `sub`, or Nothing once `deadline` has passed.
tws::Subscription::Read next_before(tws::Subscription& sub, std::chrono::steady_clock::time_point deadline);

// A wait as the trader reads it: "10 s", or "250 ms" below a whole second.
std::string wait_text(std::chrono::milliseconds wait);

}  // namespace qorvane
