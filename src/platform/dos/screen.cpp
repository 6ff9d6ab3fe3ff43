// SPDX-License-Identifier: MIT
#include "platform/dos/screen.h"

#include <cstdint>

#include "platform/dos/dos.h"

namespace dropswap::platform::dos::screen {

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

void PlaceCursor() { SetCursor(screen.page, screen.column, screen.row); }

void NextLine() {
  screen.column = 0;
  if (screen.row + 1 < screen.rows) {
    ++screen.row;
  } else {
    ScrollUp(1, screen.attribute, screen.columns, screen.rows);
  }
  PlaceCursor();
}

void PutCell(char character) {
  WriteCharacterAndAttribute(screen.page, character, screen.attribute);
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

void Open() {
  VideoMode video = ReadVideoMode();
  if (video.mode > kLastColourTextMode && video.mode != kMonochromeMode) {
    SetVideoMode(kColourText);
    video = ReadVideoMode();
  }
  screen.open = true;
  screen.page = video.page;
  screen.columns = video.columns;
  screen.rows = ScreenRows();
  const Cursor cursor = ReadCursor(video.page);
  screen.column = cursor.column;
  screen.row = cursor.row;
  const std::uint16_t cell = ReadCharacterAndAttribute(video.page);
  screen.attribute = static_cast<std::uint8_t>((cell >> 8) & ~kBlink);
}

void SetColour(std::uint8_t colour) {
  if (!screen.open) return;
  screen.attribute = static_cast<std::uint8_t>((screen.attribute & 0xF0) | (colour & 0x0F));
}

void Clear() {
  if (!screen.open) return;
  ScrollUp(0, screen.attribute, screen.columns, screen.rows);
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

void Write(const char* characters, std::uint32_t count) {
  if (!screen.open) return;
  for (std::uint32_t i = 0; i < count; ++i) PutCell(characters[i]);
}

void EndLine() {
  if (!screen.open) return;
  NextLine();
}

void Flush() {}

void Restore() { screen.open = false; }

}  // namespace dropswap::platform::dos::screen
