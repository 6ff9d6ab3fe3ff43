// SPDX-License-Identifier: MIT
// The event log: two timestamped CR LF lines per event, appended to the file the user named.
#pragma once

#include <cstdint>

#include "dropfile/short_text.h"
#include "platform/clock.h"

namespace dropswap {

/// Appends one event to the log file named by LogFileName; line 1 follows the first
/// character of ModeText ("O", "N", or any other for the error form with `message`). Any
/// failure ends the run through StopOnIoError.
void WriteLogEvent(const ShortText& message);

/// The two lines of one event, line ends included, as they go to the file. Returns the
/// number of bytes placed in `event`.
inline constexpr std::size_t kLogEventCapacity = 2 * (kShortTextCapacity + 2);
std::size_t FormatLogEvent(char mode_letter, const ShortText& message, platform::TimeOfDay time,
                           platform::CalendarDate date, char (&event)[kLogEventCapacity]);

}  // namespace dropswap
