// The order-history window of the terminal: from the start of the current
// New York trading day (America/New_York, with its daylight-saving rules) to now.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace qorvane {

// Epoch milliseconds, `from` <= `to`.
struct DayWindow {
  std::int64_t from = 0;
  std::int64_t to = 0;

  bool operator==(const DayWindow&) const = default;
};

// Reads the system clock once.
DayWindow ny_day_window();

// The window ending at `now` that starts at local midnight of `now`'s date
// in `zone` (an IANA zone name). A midnight that occurs twice uses the
// earlier instant; one skipped by a clock change, or a zone that cannot be
// found, gives a window of 18 hours.
DayWindow day_window_at(std::string_view zone, std::chrono::system_clock::time_point now);

}  // namespace qorvane
