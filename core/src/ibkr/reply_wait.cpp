#include "ibkr/reply_wait.hpp"

#include <fmt/format.h>

namespace qorvane {

tws::Subscription::Read next_before(tws::Subscription& sub, std::chrono::steady_clock::time_point deadline) {
  using namespace std::chrono;
  const auto left = ceil<milliseconds>(deadline - steady_clock::now());
  // A message already queued is taken even when the time is up.
  if (left <= milliseconds::zero()) return sub.poll();
  return sub.next(left);
}

std::string wait_text(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return fmt::format("{} s", wait.count() / 1000);
  return fmt::format("{} ms", wait.count());
}

}  // namespace qorvane
