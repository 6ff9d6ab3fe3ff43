// SPDX-License-Identifier: MIT
// The text screen: the terminal behind standard error. Characters are code page 437 here and
// go out as UTF-8; output is buffered until FlushConsole or CloseConsole.
#pragma once

#include <cstdint>
#include <string_view>

namespace dropswap {

/// Foreground colour numbers of the 16-colour PC text palette.
enum class Colour : std::uint8_t { kCyan = 3, kLightRed = 12, kYellow = 14 };

enum class ConsoleMode : std::uint8_t {
  kDecideFromTerminal,  // ANSI when standard error is a terminal whose TERM is not dumb
  kAnsi,                // escape sequences, CR LF line ends
  kPlain,               // no escape sequences, LF line ends
};

/// Opens the console once at start; the mode is fixed from then on.
void OpenConsole(ConsoleMode mode = ConsoleMode::kDecideFromTerminal);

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

/// Cursor to column 1 of the next row.
void EndLine();

/// Writes out the pending output.
void FlushConsole();

/// Restores the terminal's own attributes and writes out the pending output; the console is
/// not used again.
void CloseConsole();

/// For tests: until the console is opened again, flushes keep the output for
/// TakeConsoleOutputForTesting instead of writing it to standard error.
void CaptureConsoleOutputForTesting();

/// For tests: the bytes kept since the last call, pending output included, and clears them;
/// valid until the next console call. Nothing of it reaches standard error.
std::string_view TakeConsoleOutputForTesting();

}  // namespace dropswap
