// SPDX-License-Identifier: MIT
// The console (console/console.h) on the BIOS text screen: every character goes to the display
// with its attribute, never to standard output, so that a redirected run still shows.
#include "console/console.h"

#include <cstdint>
#include <string_view>

#include "platform/dos/dos.h"

namespace dropswap {

namespace {

constexpr std::uint8_t kMonochromeMode = 7;
constexpr std::uint8_t kLastColourTextMode = 3;
constexpr std::uint8_t kColourText = 3;  // 80 by 25 colour text
constexpr std::uint8_t kBlink = 0x80;

struct ScreenState {
  bool open = false;
  std::uint8_t page = 0;
  std::uint8_t columns = 80;
  std::uint8_t rows = 25;
  std::uint8_t attribute = 0x07;
  std::uint8_t column = 0;  // 0-based, as the BIOS counts
  std::uint8_t row = 0;
};

ScreenState screen;

void PlaceCursor() { platform::dos::SetCursor(screen.page, screen.column, screen.row); }

void NextLine() {
  screen.column = 0;
  if (screen.row + 1 < screen.rows) {
    ++screen.row;
  } else {
    platform::dos::ScrollUp(1, screen.attribute, screen.columns, screen.rows);
  }
  PlaceCursor();
}

void PutCell(char character) {
  platform::dos::WriteCharacterAndAttribute(screen.page, character, screen.attribute);
  // The PC moves to the next row at once after the last column.
  if (screen.column + 1 < screen.columns) {
    ++screen.column;
    PlaceCursor();
  } else {
    NextLine();
  }
}

std::uint8_t Clamp(int value, std::uint8_t highest) {
  if (value < 1) return 0;
  if (value > highest) return static_cast<std::uint8_t>(highest - 1);
  return static_cast<std::uint8_t>(value - 1);
}

}  // namespace

// The mode is the display's own: the DOS screen is always the BIOS's.
void OpenConsole(ConsoleMode /*mode*/) {
  platform::dos::VideoMode video = platform::dos::ReadVideoMode();
  if (video.mode > kLastColourTextMode && video.mode != kMonochromeMode) {
    platform::dos::SetVideoMode(kColourText);
    video = platform::dos::ReadVideoMode();
  }
  screen.open = true;
  screen.page = video.page;
  screen.columns = video.columns;
  screen.rows = platform::dos::ScreenRows();
  const platform::dos::Cursor cursor = platform::dos::ReadCursor(video.page);
  screen.column = cursor.column;
  screen.row = cursor.row;
  const std::uint16_t cell = platform::dos::ReadCharacterAndAttribute(video.page);
  screen.attribute = static_cast<std::uint8_t>((cell >> 8) & ~kBlink);
}

void SetForegroundColour(Colour colour) {
  if (!screen.open) return;
  screen.attribute = static_cast<std::uint8_t>((screen.attribute & 0xF0) |
                                               (static_cast<std::uint8_t>(colour) & 0x0F));
}

void ClearScreen() {
  if (!screen.open) return;
  platform::dos::ScrollUp(0, screen.attribute, screen.columns, screen.rows);
  screen.column = 0;
  screen.row = 0;
  PlaceCursor();
}

void MoveCursor(int column, int row) {
  if (!screen.open) return;
  screen.column = Clamp(column, screen.columns);
  screen.row = Clamp(row, screen.rows);
  PlaceCursor();
}

void WriteText(std::string_view text) {
  if (!screen.open) return;
  for (const char character : text) PutCell(character);
}

void WriteCharacter(char character) {
  if (!screen.open) return;
  PutCell(character);
}

void WriteFragment(Colour colour, std::string_view text) {
  SetForegroundColour(colour);
  WriteText(text);
}

void EndLine() {
  if (!screen.open) return;
  NextLine();
}

// Each character is on the display once written.
void FlushConsole() {}

void CloseConsole() { screen.open = false; }

}  // namespace dropswap
