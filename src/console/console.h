// SPDX-License-Identifier: MIT
// The text screen: the PC's 80 by 25 screen as the program paints it, on whatever the platform's
// console backend (platform/console_backend.h) drives. Characters are code page 437. Where the
// display takes only text, the screen is written as a stream: colours dropped, cursor moves
// made of line ends and blanks.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace dropswap {

/// Foreground colour numbers of the 16-colour PC text palette.
enum class Colour : std::uint8_t { kCyan = 3, kLightRed = 12, kYellow = 14 };

/// Opens the console once at start.
void OpenConsole();

void SetForegroundColour(Colour colour);

/// Every cell blank, cursor to column 1, row 1.
void ClearScreen();

/// Column and row are 1-based.
void MoveCursor(int column, int row);

/// Writes code page 437 bytes at the cursor.
void WriteText(std::string_view text);
void WriteCharacter(char character);

/// One fragment of a screen row: its colour is set, then its text written.
void WriteFragment(Colour colour, std::string_view text);

/// A fragment of a screen in a table: its colour and its text, or else its counted text (a
/// length byte, then the characters); with neither, a line end.
struct Fragment {
  Colour colour;
  const char* text;
  const std::uint8_t* counted = nullptr;
};

/// Writes the fragments in order: one loop for a whole screen rather than a call for each.
void WriteFragments(std::span<const Fragment> fragments);

/// The fragments of the program's two colours.
void Yellow(std::string_view text);
void Cyan(std::string_view text);

/// Cursor to column 1 of the next row.
void EndLine();

/// Ends the row the cursor stands on unless nothing has been written on it yet.
void EndOpenRow();

/// Whether colours and cursor moves reach the display: a terminal, the PC screen.
bool ShowsScreen();

/// On a screen display only: the texts of `parts` (null ones skipped), in printable ASCII, on
/// the row below the cursor, which then stands where it stood; EraseAside blanks that row
/// again. For a line that lasts only while the run waits.
void ShowAside(std::span<const char* const> parts);
void EraseAside();

/// Writes out the pending output.
void FlushConsole();

/// Restores the display's own attributes and writes out the pending output; the console is
/// not used again.
void CloseConsole();

/// Writes `line` to standard output, within the deadline the screen has: the "Runtime error"
/// line, which may follow CloseConsole.
void WriteStandardOutputLine(std::string_view line);

}  // namespace dropswap
