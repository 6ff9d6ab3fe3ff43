// SPDX-License-Identifier: MIT
// The BIOS text screen as the console's backend on DOS (int 10h): characters of code page 437
// with their attribute byte, straight to the display, never through standard output. Rows and
// columns count from 1 at the top left.
#pragma once

#include <cstdint>

namespace dropswap::platform::dos::screen {

/// Looks at the display: a mode other than the text modes 0 to 3 and 7 is switched to 3; the
/// attribute under the cursor, its blink bit cleared, becomes the current one.
void Open();

/// The PC colour `colour` (0 to 15) as the foreground of what is written next.
void SetColour(std::uint8_t colour);

/// Every cell blank in the current attribute, the cursor at the top left.
void Clear();

void MoveCursor(int column, int row);

/// Characters at the cursor in the current attribute, the cursor moved on; past the last
/// column the line ends.
void Write(const char* characters, std::uint32_t count);

/// The cursor to column 1 of the next row; at the bottom the screen scrolls up.
void EndLine();

/// Nothing is held: each character is on the display once written.
void Flush();

/// The screen is not written again until the next Open.
void Restore();

}  // namespace dropswap::platform::dos::screen
