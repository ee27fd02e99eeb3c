// The order-history window: New York midnight to now, across daylight-saving
// changes, and the zones whose clocks change at midnight itself.
#include "main/ny_day_window.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include <date/date.h>
#include <gtest/gtest.h>

namespace qorvane {
namespace {

using std::chrono::system_clock;

// "2026-03-10 03:30:00" read as UTC.
system_clock::time_point utc(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s), 6) << text;
  const date::sys_days day = date::year(y) / date::month(static_cast<unsigned>(mo)) / date::day(static_cast<unsigned>(d));
  return system_clock::time_point(day.time_since_epoch()) + std::chrono::hours(h) + std::chrono::minutes(mi) +
         std::chrono::seconds(s);
}

std::int64_t ms(const std::string& text) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(utc(text).time_since_epoch()).count();
}

struct WindowCase {
  const char* zone;
  const char* now;
  const char* from;  // nullptr: the 18-hour fallback
};

TEST(DayWindow, StartsAtLocalMidnight) {
  const WindowCase cases[] = {
      // New York date still the previous day in the small hours UTC.
      {"America/New_York", "2026-03-10 03:30:00", "2026-03-09 04:00:00"},
      {"America/New_York", "2026-01-15 12:00:00", "2026-01-15 05:00:00"},
      {"America/New_York", "2026-01-15 04:30:00", "2026-01-14 05:00:00"},
      {"America/New_York", "2026-07-15 03:59:00", "2026-07-14 04:00:00"},
      {"America/New_York", "2026-07-15 04:00:00", "2026-07-15 04:00:00"},
      // Clock changes at 02:00: the day's midnight keeps the offset before the change.
      {"America/New_York", "2026-03-08 12:00:00", "2026-03-08 05:00:00"},
      {"America/New_York", "2026-11-01 12:00:00", "2026-11-01 04:00:00"},
      // Havana goes back from 01:00 to 00:00: midnight happens twice, the earlier counts.
      {"America/Havana", "2023-11-05 12:00:00", "2023-11-05 04:00:00"},
      // Havana and Santiago spring forward from 00:00 to 01:00: no midnight that day.
      {"America/Havana", "2023-03-12 12:00:00", nullptr},
      {"America/Santiago", "2023-09-03 12:00:00", nullptr},
      {"No/Such_Zone", "2026-01-15 12:00:00", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " at " + c.now);
    const DayWindow w = day_window_at(c.zone, utc(c.now));
    EXPECT_EQ(w.to, ms(c.now));
    if (c.from) {
      EXPECT_EQ(w.from, ms(c.from));
    } else {
      EXPECT_EQ(w.from, ms(c.now) - 64'800'000);
    }
  }
}

TEST(DayWindow, JanuaryWindowAtHalfPastFourIsTwentyThreeAndAHalfHours) {
  const DayWindow w = day_window_at("America/New_York", utc("2026-01-15 04:30:00"));
  EXPECT_EQ(w.to - w.from, 23 * 3'600'000 + 1'800'000);
}

TEST(DayWindow, MillisecondsAreCutNotRounded) {
  const auto now = utc("2026-01-15 12:00:00") + std::chrono::microseconds(1999);
  EXPECT_EQ(day_window_at("America/New_York", now).to, ms("2026-01-15 12:00:00") + 1);
}

TEST(DayWindow, NowIsTodayInNewYork) {
  const auto before = std::chrono::floor<std::chrono::milliseconds>(system_clock::now());
  const DayWindow w = ny_day_window();
  const auto after = std::chrono::floor<std::chrono::milliseconds>(system_clock::now());
  EXPECT_GE(w.to, before.time_since_epoch().count());
  EXPECT_LE(w.to, after.time_since_epoch().count());
  EXPECT_LE(w.from, w.to);
  EXPECT_LT(w.to - w.from, 25LL * 3'600'000);
}

}  // namespace
}  // namespace qorvane
