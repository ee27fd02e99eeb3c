/*
 * Formats a wait for failure texts: whole seconds as "10 s", anything else in milliseconds, so
 * 1500 gives "1500 ms".
 */
#include "tws/tws_time.hpp"

#include <fmt/format.h>

namespace qorvane::tws {

std::string wait_text(std::chrono::milliseconds wait) {
  return wait.count() % 1000 == 0 ? fmt::format("{} s", wait.count() / 1000) : fmt::format("{} ms", wait.count());
}

}  // namespace qorvane::tws
