#include "main/ny_day_window.hpp"

#include <exception>
#include <string>

#include <date/tz.h>

namespace qorvane {

namespace {

using std::chrono::milliseconds;

constexpr std::int64_t kFallbackSpanMs = 18LL * 60 * 60 * 1000;

// Epoch milliseconds, with the sub-millisecond part cut (toward the past for
// instants before 1970, as whole seconds plus a truncated fraction do).
std::int64_t epoch_ms(std::chrono::system_clock::time_point t) {
  return std::chrono::floor<milliseconds>(t).time_since_epoch().count();
}

}  // namespace

DayWindow day_window_at(std::string_view zone_name, std::chrono::system_clock::time_point now) {
  const std::int64_t to = epoch_ms(now);
  DayWindow fallback{to - kFallbackSpanMs, to};
  try {
    const date::time_zone* zone = date::locate_zone(std::string(zone_name));
    const auto now_s = std::chrono::floor<std::chrono::seconds>(now);
    const date::sys_info offset = zone->get_info(now_s);
    const auto local_now = date::local_seconds{(now_s + offset.offset).time_since_epoch()};
    const auto local_midnight = date::floor<date::days>(local_now);
    const date::local_info at_midnight = zone->get_info(date::local_seconds{local_midnight});
    switch (at_midnight.result) {
      case date::local_info::unique:
      case date::local_info::ambiguous: {
        // For a midnight that occurs twice, `first` is the zone state in
        // force before the clock went back: the earlier of the two instants.
        const auto instant = date::sys_seconds{local_midnight.time_since_epoch()} - at_midnight.first.offset;
        return DayWindow{epoch_ms(instant), to};
      }
      case date::local_info::nonexistent:
        return fallback;
    }
  } catch (const std::exception&) {
    // No time-zone database, or the zone is unknown.
  }
  return fallback;
}

DayWindow ny_day_window() {
  return day_window_at("America/New_York", std::chrono::system_clock::now());
}

}  // namespace qorvane
