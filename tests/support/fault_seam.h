// SPDX-License-Identifier: MIT
// Test-only control over the seam: fail or kill at the Nth file operation. Built into the seamed
// library only (platform/fault_points.h), which the tests and the fault runner link; the shipped
// programs hold none of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"
#include "platform/errors.h"

namespace dropswap::platform::fault {

/// Makes file operation number `operation` (1-based, counted from now) fail with `error`.
void FailOperation(std::uint32_t operation, ErrorNumber error);

/// Lets file operation number `operation` run, then reports `error` as its outcome, as a file
/// system that did the work and answered failure (an NFS reply lost and the call sent again).
void FailAfterOperation(std::uint32_t operation, ErrorNumber error);

/// Makes ReplaceExistingFile answer 1, as on DOS: the caller erases, then renames.
void ReplaceInTwoSteps(bool two_steps);

/// Ends the process just before file operation number `operation` runs: SIGKILL on POSIX;
/// on Windows TerminateProcess with kKilledStatus, which the tests' runner reports as SIGKILL.
void KillBeforeOperation(std::uint32_t operation);

inline constexpr int kKilledStatus = 137;

/// Makes RenameFile behave as on a file system that refuses RENAME_NOREPLACE.
void ForceRenameFallback(bool forced);

/// Makes LinkFile behave as on a file system without hard links (FAT).
void RefuseHardLinks(bool refused);

/// Makes every bounded wait (a held log lock, a full FIFO) give up after `milliseconds`
/// instead of 10 seconds; 0 restores the 10 seconds. The run's waits start afresh.
void ShortenWaits(std::uint32_t milliseconds);

/// Makes the folder's lock answer as NFS without a lock manager does (ENOLCK), so that the run
/// takes the dot-lock.
void RefuseFolderLock(bool refused);

/// Makes a dot-lock stale once its time differs from now by more than `seconds` instead of 60.
void ShortenStaleAge(std::int32_t seconds);

/// Calls `action` once, just before the first operation `operation` on `name` runs: another
/// run's step, slipped in between two of this run's.
void RunBeforeOperation(const char* operation, const char* name, void (*action)());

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

// Each platform's part of the seam (tests/support/linux/, tests/support/windows/).

/// Creates or empties `path` for the trace or the count: a descriptor, -1 on failure.
int OpenReportFile(const char* path);

/// Writes all of `bytes` to a report file, giving up quietly: the reports are test-only.
void WriteReportBytes(int descriptor, const char* bytes, std::size_t count);

/// Ends the process at once, as SIGKILL would: nothing of it runs afterwards.
[[noreturn]] void EndAbruptly();

}  // namespace dropswap::platform::fault
