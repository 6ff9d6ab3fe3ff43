// SPDX-License-Identifier: MIT
// The event log: two timestamped CR LF lines per event, appended to the file the user named.
#pragma once

#include <cstdint>

#include "base/short_text.h"
#include "platform/clock.h"
#include "platform/errors.h"

namespace dropswap {

/// The mode letter of the error form of line 1, as a failure's event has it.
inline constexpr char kErrorEventLetter = 'H';

/// Appends one event to the log file `name`; line 1 follows `mode_letter` ('O', 'N', or any
/// other for the error form with `message`). Into the log TakeLog took, which it then closes;
/// else the log is opened for the event alone. Any failure ends the run through StopOnIoError.
void WriteLogEvent(const char* name, char mode_letter, const ShortText& message);

/// Before anything changes in mode O: the log file `name` found or created, under its lock, its
/// end-of-file mark cut, so that the run's status can never disagree with it. Any failure ends
/// the run through StopOnIoError.
void TakeLog(const char* name);

/// The conversion's event of `mode_letter`, into the log TakeLog took. Until ReleaseLog, any
/// stop cuts it back off again, with the change it announced undone.
platform::ErrorNumber WriteConversionEvent(char mode_letter);

/// Makes the event written as durable as the system reports, the log still held: mode O's 0
/// means converted and logged, and a full disk reported only at a close comes before the change.
platform::ErrorNumber CommitConversionEvent();

/// Closes the log taken, once the change is in place; its failures change nothing.
void ReleaseLog();

/// On the way out of a run that stops: the log taken loses what this run wrote to it and, when
/// this run made it, the file itself; failures are ignored.
void AbandonLog();

/// The two lines of one event, line ends included, as they go to the file. Returns the
/// number of bytes placed in `event`.
inline constexpr std::size_t kLogEventCapacity = 2 * (kShortTextCapacity + 2);
std::size_t FormatLogEvent(char mode_letter, const ShortText& message, platform::TimeOfDay time,
                           platform::CalendarDate date, char (&event)[kLogEventCapacity]);

}  // namespace dropswap
