// SPDX-License-Identifier: MIT
// The file layer's side of the fault seam: what every file operation calls before it runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace dropswap::platform::fault {

/// Counts one file operation; kills the process before the chosen one, or gives the error
/// chosen for it (0 for every other operation, which then runs).
/// `operation` and `name` (null for a handle) go to the trace when one was asked for.
ErrorNumber StartOperation(const char* operation, const char* name);

/// Whether RenameFile must take the link-then-unlink path.
bool RenameFallbackForced();

/// Whether LinkFile must answer as a file system without hard links.
bool HardLinksRefused();

/// The wait chosen by ShortenWaits, 0 for the usual one.
std::uint32_t ShortenedWaitMilliseconds();

/// Whether PinClock chose the clock's reading; then `clock` receives it.
bool PinnedClock(LocalClock* clock);

/// Writes the count where ReportCountAtEnd asked for it; EndProcess calls it last.
void WriteCountReport();

// Each platform's part of the seam (fault_seam_posix.cpp, fault_seam_windows.cpp).

/// Writes all of `bytes` to a report file, giving up quietly: the reports are test-only.
void WriteReportBytes(int descriptor, const char* bytes, std::size_t count);

/// Ends the process at once, as SIGKILL would: nothing of it runs afterwards.
[[noreturn]] void EndAbruptly();

}  // namespace dropswap::platform::fault
