#include "ibkr/reply_wait.hpp"

namespace qorvane {

tws::Subscription::Read next_before(tws::Subscription& sub, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  const auto left = ceil<milliseconds>(deadline - steady_clock::now());
  // A message already queued is taken even when the time is up.
  if (left <= milliseconds::zero()) return sub.poll();
  return sub.next(left);
}

}  // namespace qorvane
