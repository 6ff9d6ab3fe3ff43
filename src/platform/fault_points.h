// SPDX-License-Identifier: MIT
// Where the shared seam code asks the test-only fault seam (tests/support/fault_seam.h). The
// library is built twice: the shipped programs link the build without DROPSWAP_FAULT_SEAM, in
// which every point is nothing; the fault runner and the tests link the seamed build.
#pragma once

#include <cstdint>

#include "platform/clock.h"
#include "platform/errors.h"

namespace dropswap::platform::fault {

#ifdef DROPSWAP_FAULT_SEAM

/// Counts one file operation; kills the process before the chosen one, or gives the error
/// chosen for it (0 for every other operation, which then runs).
/// `operation` and `name` (null for a handle) go to the trace when one was asked for.
ErrorNumber StartOperation(const char* operation, const char* name);

/// The outcome of the record-file operation just counted, which ran: `outcome`, or the error
/// chosen to be reported after it.
ErrorNumber ReportedOutcome(ErrorNumber outcome);

/// Whether ReplaceExistingFile must answer as on a system without an atomic replace (DOS).
bool ReplaceInTwoSteps();

/// Whether RenameFile must take the link-then-unlink path (asked by the POSIX primitive).
bool RenameFallbackForced();

/// Whether LinkFile must answer 1 after its checks of the names, as a file system without hard
/// links does (asked by the primitives).
bool HardLinksRefused();

/// The wait chosen by ShortenWaits, 0 for the usual one.
std::uint32_t ShortenedWaitMilliseconds();

/// Whether the folder's lock must answer as NFS without a lock manager does.
bool FolderLockRefused();

/// Whether ShortenStaleAge chose the folder lock's stale age; then `seconds` receives it.
bool ShortenedStaleAge(std::int32_t* seconds);

/// Whether PinClock chose the clock's reading; then `clock` receives it.
bool PinnedClock(LocalClock* clock);

/// Writes the count where ReportCountAtEnd asked for it; EndProcess calls it last.
void WriteCountReport();

/// A number that changes with each Reset of the seam, which starts a test's run afresh.
std::uint32_t Generation();

#else

inline ErrorNumber StartOperation(const char* /*operation*/, const char* /*name*/) {
  return kSuccess;
}
inline ErrorNumber ReportedOutcome(ErrorNumber outcome) { return outcome; }
inline bool ReplaceInTwoSteps() { return false; }
inline bool RenameFallbackForced() { return false; }
inline bool HardLinksRefused() { return false; }
inline std::uint32_t ShortenedWaitMilliseconds() { return 0; }
inline bool FolderLockRefused() { return false; }
inline bool ShortenedStaleAge(std::int32_t* /*seconds*/) { return false; }
inline bool PinnedClock(LocalClock* /*clock*/) { return false; }
inline void WriteCountReport() {}
inline std::uint32_t Generation() { return 0; }

#endif

/// One file operation as the seam sees it: counted under `name` (null for a handle), then run
/// by `run` unless the seam chose its failure, its outcome passed through ReportedOutcome.
template <typename Run>
ErrorNumber Counted(const char* operation, const char* name, Run run) {
  const ErrorNumber chosen = StartOperation(operation, name);
  return chosen.Failed() ? chosen : ReportedOutcome(run());
}

}  // namespace dropswap::platform::fault
