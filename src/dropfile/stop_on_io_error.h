// SPDX-License-Identifier: MIT
// The stop rule for file operations whose failure the caller does not handle itself.
#pragma once

#include <cstdint>

#include "platform/errors.h"

namespace dropswap {

using platform::ErrorNumber;

/// The fixed place in the program that stops, printed as "SSSS:OOOO".
struct StopLocation {
  std::uint16_t segment;
  std::uint16_t offset;
};

/// Shows the line that names the cause on the screen, writes out pending console output,
/// prints "Runtime error NNN at SSSS:OOOO." and CR LF on standard output past the console, and
/// ends the process with the number as exit status.
[[noreturn]] void StopOnIoError(ErrorNumber error, StopLocation location);

/// The test that follows every file operation whose failure ends the run.
inline void StopIfFailed(ErrorNumber error, StopLocation location) {
  if (error.Failed()) StopOnIoError(error, location);
}

/// The stop line without its exit, for tests and for the screen model.
/// `line` receives exactly kStopLineLength bytes ("Runtime error 005 at 0001:00A0.\r\n").
inline constexpr std::uint32_t kStopLineLength = 33;
void FormatStopLine(ErrorNumber error, StopLocation location, char (&line)[kStopLineLength]);

}  // namespace dropswap
