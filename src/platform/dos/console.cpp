// SPDX-License-Identifier: MIT
// The console backend on DOS: the BIOS text screen (int 10h), characters of code page 437 with
// their attribute byte, straight to the display and never through standard output. No BIOS
// call waits for anybody, so the deadline has nothing to bound.
#include <cstdint>

#include "platform/console_backend.h"
#include "platform/dos/dos.h"

namespace dropswap::platform::console {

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
  // The last column was written: the next character goes to the next row, but a line end
  // that follows is that move, as on a terminal.
  bool wrap_pending = false;
};

ScreenState screen;

void PlaceCursor() { dos::SetCursor(screen.page, screen.column, screen.row); }

void NextLine() {
  screen.column = 0;
  screen.wrap_pending = false;
  if (screen.row + 1 < screen.rows) {
    ++screen.row;
  } else {
    dos::ScrollUp(1, screen.attribute, screen.columns, screen.rows);
  }
  PlaceCursor();
}

void PutCell(char character) {
  if (screen.wrap_pending) NextLine();
  dos::WriteCharacterAndAttribute(screen.page, character, screen.attribute);
  if (screen.column + 1 < screen.columns) {
    ++screen.column;
    PlaceCursor();
  } else {
    screen.wrap_pending = true;
  }
}

// DOS may have moved the cursor since (the log written to CON): go on from where it stands.
void FollowTheCursor() {
  const dos::Cursor cursor = dos::ReadCursor(screen.page);
  if (cursor.column == screen.column && cursor.row == screen.row) return;
  screen.column = cursor.column;
  screen.row = cursor.row;
  screen.wrap_pending = false;
}

std::uint8_t Clamp(int value, std::uint8_t highest) {
  if (value < 1) return 0;
  if (value > highest) return static_cast<std::uint8_t>(highest - 1);
  return static_cast<std::uint8_t>(value - 1);
}

}  // namespace

Display Open(const Deadline& /*deadline*/) {
  dos::VideoMode video = dos::ReadVideoMode();
  if (video.mode > kLastColourTextMode && video.mode != kMonochromeMode) {
    dos::SetVideoMode(kColourText);
    video = dos::ReadVideoMode();
  }
  screen = ScreenState{};
  screen.open = true;
  screen.page = video.page;
  screen.columns = video.columns;
  screen.rows = dos::ScreenRows();
  const dos::Cursor cursor = dos::ReadCursor(video.page);
  screen.column = cursor.column;
  screen.row = cursor.row;
  const std::uint16_t cell = dos::ReadCharacterAndAttribute(video.page);
  screen.attribute = static_cast<std::uint8_t>((cell >> 8) & ~kBlink);
  return Display::kScreen;
}

void SetColour(std::uint8_t colour) {
  if (!screen.open) return;
  screen.attribute = static_cast<std::uint8_t>((screen.attribute & 0xF0) | (colour & 0x0F));
}

void Clear() {
  if (!screen.open) return;
  dos::ScrollUp(0, screen.attribute, screen.columns, screen.rows);
  screen.column = 0;
  screen.row = 0;
  screen.wrap_pending = false;
  PlaceCursor();
}

void MoveCursor(int column, int row) {
  if (!screen.open) return;
  screen.column = Clamp(column, screen.columns);
  screen.row = Clamp(row, screen.rows);
  screen.wrap_pending = false;
  PlaceCursor();
}

void Write(const char* characters, std::uint32_t count) {
  if (!screen.open) return;
  FollowTheCursor();
  for (std::uint32_t i = 0; i < count; ++i) PutCell(characters[i]);
}

void EndLine() {
  if (!screen.open) return;
  FollowTheCursor();
  NextLine();
}

// Each character is on the display once written.
void Flush() {}

// The mode stays as Open left it: switching a graphics mode back would wipe the run's screen.
// DOS writes its own text in the attributes already on the screen.
void Restore() { screen.open = false; }

}  // namespace dropswap::platform::console
