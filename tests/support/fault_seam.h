// SPDX-License-Identifier: MIT
// Test-only control over the file layer: fail or kill at the Nth file operation. The shipped
// program never calls these; only tests and the test-only runner executable do.
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace dropswap::platform::fault {

/// Makes file operation number `operation` (1-based, counted from now) fail with `error`.
void FailOperation(std::uint32_t operation, ErrorNumber error);

/// Ends the process just before file operation number `operation` runs: SIGKILL on POSIX;
/// on Windows TerminateProcess with kKilledStatus, which the tests' runner reports as SIGKILL.
void KillBeforeOperation(std::uint32_t operation);

inline constexpr int kKilledStatus = 137;

/// Makes RenameFile behave as on a file system that refuses RENAME_NOREPLACE.
void ForceRenameFallback(bool forced);

/// Makes LinkFile behave as on a file system without hard links (FAT).
void RefuseHardLinks(bool refused);

/// Makes every bounded wait (a held log lock, a full FIFO) give up after `milliseconds`
/// instead of 10 seconds; 0 restores the 10 seconds.
void ShortenWaits(std::uint32_t milliseconds);

/// Makes ReadClock give `clock` instead of the system's time.
void PinClock(const LocalClock& clock);

/// File operations run (or failed) since the last Reset.
std::uint32_t OperationCount();

/// Clears every setting and the count.
void Reset();

}  // namespace dropswap::platform::fault

namespace dropswap::platform::fault {

/// Before each file operation runs, writes "<number> <operation> <name>" and a line end to
/// `descriptor`; the name is "-" for an operation on an open handle.
void TraceOperationsTo(int descriptor);

/// At EndProcess, writes the operation count as decimal text and a line end to `descriptor`.
void ReportCountAtEnd(int descriptor);

/// Creates or empties `path` for the trace or the count: a descriptor, -1 on failure.
int OpenReportFile(const char* path);

}  // namespace dropswap::platform::fault
