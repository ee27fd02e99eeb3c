// The bounded waits of the operations the trader starts on the terminal's
// thread: a reply from TWS that never comes must cost the screen a few
// seconds, not the session.
#pragma once

#include <chrono>

#include "ibkr/tws/subscription.hpp"

namespace qorvane {

// The next message of `sub`, or Nothing once `deadline` has passed.
tws::Subscription::Read next_before(tws::Subscription& sub, std::chrono::steady_clock::time_point deadline);

}  // namespace qorvane
