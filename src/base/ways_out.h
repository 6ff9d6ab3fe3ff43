// SPDX-License-Identifier: MIT
// The run's two ways out, callable from every layer; the run (app/ways_out.cpp) defines them,
// since both show, log and end the program.
#pragma once

#include <cstdint>

#include "platform/errors.h"

namespace dropswap {

using platform::ErrorNumber;

/// The value is also the exit status.
enum class FailureKind : std::uint8_t {
  UsageRequested = 1,
  NewStyleFound = 4,
  DropFileNotFound = 5,
  SavedCopyMissing = 6,
  OldStyleFound = 7,
};

/// The way out of a run that has detected a failure: shows the kind's screen, logs kinds 4 to 7
/// when a log was named, shows the closing line and below it, for kinds 4 to 7, the line that
/// names the cause, and ends the program with the kind as exit status.
[[noreturn]] void ReportFailure(FailureKind kind);

/// The fixed place in the program that stops, printed as "SSSS:OOOO".
struct StopLocation {
  std::uint16_t segment;
  std::uint16_t offset;
};

/// The way out of a file operation whose failure the caller does not handle itself: shows the
/// line that names the cause on the screen, writes out pending console output, prints
/// "Runtime error NNN at SSSS:OOOO." and CR LF on standard output past the console, and ends
/// the process with the number as exit status.
[[noreturn]] void StopOnIoError(ErrorNumber error, StopLocation location);

/// The test that follows every file operation whose failure ends the run.
inline void StopIfFailed(ErrorNumber error, StopLocation location) {
  if (error.Failed()) StopOnIoError(error, location);
}

}  // namespace dropswap
