// SPDX-License-Identifier: MIT
// The console (console/console.h) on the BIOS text screen (screen.h). It stands for
// console/console.cpp in the DOS build: that one writes escape sequences to standard error and
// holds a capture buffer for tests that does not fit a .COM.
#include "console/console.h"

#include <cstdint>
#include <string_view>

#include "platform/dos/screen.h"

namespace dropswap {

namespace screen = platform::dos::screen;

// The mode is the display's own: the DOS screen is always the BIOS's.
void OpenConsole(ConsoleMode /*mode*/) { screen::Open(); }

void SetForegroundColour(Colour colour) { screen::SetColour(static_cast<std::uint8_t>(colour)); }

void ClearScreen() { screen::Clear(); }

void MoveCursor(int column, int row) { screen::MoveCursor(column, row); }

void WriteText(std::string_view text) {
  screen::Write(text.data(), static_cast<std::uint32_t>(text.size()));
}

void WriteCharacter(char character) { screen::Write(&character, 1); }

void WriteFragment(Colour colour, std::string_view text) {
  SetForegroundColour(colour);
  WriteText(text);
}

void EndLine() { screen::EndLine(); }

void FlushConsole() { screen::Flush(); }

void CloseConsole() { screen::Restore(); }

}  // namespace dropswap
