// SPDX-License-Identifier: MIT
// The one way out of a run that has detected a failure.
#pragma once

#include <cstdint>

namespace dropswap {

/// The value is also the exit status.
enum class FailureKind : std::uint8_t {
  UsageRequested = 1,
  NewStyleFound = 4,
  DropFileNotFound = 5,
  SavedCopyMissing = 6,
  OldStyleFound = 7,
};

/// Shows the kind's screen, logs kinds 4 to 7 when a log was named, shows the closing line
/// and below it, for kinds 4 to 7, the line that names the cause, and ends the program with
/// the kind as exit status.
[[noreturn]] void ReportFailure(FailureKind kind);

/// The kind's screen alone, as ReportFailure shows it after its first line end.
void ShowFailureScreen(FailureKind kind);

}  // namespace dropswap
