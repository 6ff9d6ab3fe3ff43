// SPDX-License-Identifier: MIT
// The clocks on DOS: the local time for the log, and milliseconds for the bounded waits,
// counted in BIOS ticks (never through int 1Ah, which would clear the midnight flag that DOS
// needs to move its date on).
#include "platform/clock.h"

#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/primitives.h"

namespace dropswap::platform {

LocalClock native::ReadClock() {
  // A date read on each side of the time: when they differ, midnight passed in between and
  // the time is read again, so that date and time belong to one moment.
  dos::Date date = dos::ReadDate();
  dos::Time time = dos::ReadTime();
  const dos::Date after = dos::ReadDate();
  if (after.day != date.day || after.month != date.month || after.year != date.year) {
    date = after;
    time = dos::ReadTime();
  }
  return LocalClock{TimeOfDay{time.hour, time.minute, time.second, time.hundredths},
                    CalendarDate{date.year, date.month, date.day, date.weekday}};
}

namespace {

// A tick is 54.9 ms; 55 makes the 10-second bound 10.01 seconds.
constexpr std::uint32_t kMillisecondsPerTick = 55;

std::uint32_t last_ticks = 0;
std::uint32_t passed_ticks = 0;
bool counting = false;

}  // namespace

std::uint32_t MonotonicMilliseconds() {
  const std::uint32_t ticks = dos::ReadTicks();
  if (counting) passed_ticks += dos::TicksBetween(last_ticks, ticks);
  counting = true;
  last_ticks = ticks;
  return passed_ticks * kMillisecondsPerTick;
}

void SleepMilliseconds(std::uint32_t milliseconds) {
  const std::uint32_t start = MonotonicMilliseconds();
  while (MonotonicMilliseconds() - start < milliseconds) {
  }
}

}  // namespace dropswap::platform
