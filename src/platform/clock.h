// SPDX-License-Identifier: MIT
// The clocks: the local time for the log, and a monotonic millisecond count for the waits.
#pragma once

#include <cstdint>

namespace dropswap::platform {

// The local time, date and time of day from one reading, so that no event logged at midnight
// carries the next day's date with the last second of the day.
struct TimeOfDay {
  std::uint8_t hour, minute, second, hundredths;
};
struct CalendarDate {
  std::uint16_t year;
  std::uint8_t month, day, weekday;
};
struct LocalClock {
  TimeOfDay time;
  CalendarDate date;
};

/// The system's local clock, or the one the test seam pinned (shared code).
LocalClock ReadClock();

// Each platform's primitives.
/// Milliseconds of a monotonic clock, modulo 2^32: only differences mean anything.
std::uint32_t MonotonicMilliseconds();

void SleepMilliseconds(std::uint32_t milliseconds);

}  // namespace dropswap::platform
