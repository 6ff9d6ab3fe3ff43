// SPDX-License-Identifier: MIT
// The text screen behind standard error, as the console (src/console/) drives it: each platform
// has one backend (ANSI sequences on a POSIX terminal, the Console API on Windows, the BIOS on
// DOS; plain text where standard error is a file or a pipe), the tests a recording one
// (tests/support/recording_console.h), chosen where the program links. Characters are code
// page 437; rows and columns count from 1 at the top left. Failures never change how the run
// ends.
#pragma once

#include <cstdint>

#include "platform/bounded_wait.h"

namespace dropswap::platform::console {

/// What the backend found behind standard error.
enum class Display : std::uint8_t {
  kScreen,  // colours, clearing and cursor moves, as on the PC screen
  kText,    // characters and line ends only: a file, a pipe, a terminal without sequences
};

/// Looks at the display and takes its current attribute, which Restore brings back. Output
/// that cannot go out by `deadline` may be dropped.
Display Open(const Deadline& deadline);

/// The PC colour `colour` (0 to 15) as the foreground of what is written next, on the
/// display's own background. Only on a kScreen display.
void SetColour(std::uint8_t colour);

/// Every cell of the window blank, the cursor at its top left. Only on a kScreen display.
void Clear();

/// Only on a kScreen display.
void MoveCursor(int column, int row);

/// Code page 437 characters at the cursor, the cursor moved on.
void Write(const char* characters, std::uint32_t count);

/// The cursor to column 1 of the next row; at the bottom the window scrolls.
void EndLine();

/// Writes out what the backend holds.
void Flush();

/// The display as Open found it (its attribute and mode) and what is held written out. Safe
/// to call at any time, once more from a Ctrl+C handler too; the backend is not used again
/// until the next Open.
void Restore();

}  // namespace dropswap::platform::console
