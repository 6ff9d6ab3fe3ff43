// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <cstddef>
#include <cstdint>

#include "console/code_page_437.h"
#include "platform/process.h"

namespace dropswap {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// A whole run writes about 2 KiB, so the buffer normally goes out once, at the end.
constexpr std::size_t kBufferCapacity = std::size_t{16} * 1024;
constexpr std::size_t kCaptureCapacity = std::size_t{64} * 1024;

// ANSI foreground codes of the PC colours 0 to 15, in PC order.
constexpr std::uint8_t kAnsiForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                              90, 94, 92, 96, 91, 95, 93, 97};

struct ConsoleState {
  bool open = false;
  bool ansi = false;
  bool colour_known = false;  // the terminal's own colour until the first one is set
  std::uint8_t colour = 0;
  int column = 1;
  int row = 1;
  std::size_t pending_length = 0;
  char pending[kBufferCapacity];
  bool capturing = false;
  std::size_t captured_length = 0;
  char captured[kCaptureCapacity];
};

ConsoleState state;

void KeepPending() {
  for (std::size_t i = 0; i < state.pending_length && state.captured_length < kCaptureCapacity;
       ++i) {
    state.captured[state.captured_length++] = state.pending[i];
  }
  state.pending_length = 0;
}

void WritePending() {
  if (state.pending_length == 0) return;
  if (state.capturing) {
    KeepPending();
    return;
  }
  // A console that cannot be written to never changes how the run ends.
  platform::WriteStandardError(state.pending, static_cast<std::uint32_t>(state.pending_length));
  state.pending_length = 0;
}

void PutBytes(const char* bytes, std::size_t count) {
  if (state.pending_length + count > kBufferCapacity) WritePending();
  for (std::size_t i = 0; i < count; ++i) state.pending[state.pending_length++] = bytes[i];
}

void PutString(std::string_view text) { PutBytes(text.data(), text.size()); }

void PutNumber(int value) {
  char digits[4];
  std::size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && count < sizeof digits);
  PutBytes(digits + sizeof digits - count, count);
}

// Row 25 stays the last row: the screen scrolls up under it.
void PutLineEnd() {
  PutString(state.ansi ? "\r\n" : "\n");
  state.column = 1;
  if (state.row < kRows) ++state.row;
}

void PutCell(char character) {
  char utf8[kMaxUtf8Length];
  PutBytes(utf8, EncodeCodePage437AsUtf8(character, utf8));
  // The PC moves to the next row at once; a terminal would wait for the next character, so
  // the line end is written out to keep both, and any later line end, on the same row.
  if (state.column == kColumns) {
    PutLineEnd();
  } else {
    ++state.column;
  }
}

int Clamp(int value, int highest) {
  if (value < 1) return 1;
  if (value > highest) return highest;
  return value;
}

}  // namespace

void OpenConsole(ConsoleMode mode) {
  state.open = true;
  state.ansi = mode == ConsoleMode::kAnsi || (mode == ConsoleMode::kDecideFromTerminal &&
                                              platform::StandardErrorIsAnsiTerminal());
  state.colour_known = false;
  state.colour = 0;
  state.column = 1;
  state.row = 1;
  state.pending_length = 0;
  state.capturing = false;
  state.captured_length = 0;
}

void SetForegroundColour(Colour colour) {
  if (!state.open || !state.ansi) return;
  const std::uint8_t number = static_cast<std::uint8_t>(static_cast<std::uint8_t>(colour) & 0x0F);
  if (state.colour_known && state.colour == number) return;
  state.colour_known = true;
  state.colour = number;
  PutString("\x1b[");
  PutNumber(kAnsiForeground[number]);
  PutString("m");
}

void ClearScreen() {
  if (!state.open) return;
  if (state.ansi) {
    PutString("\x1b[2J\x1b[H");
  } else if (state.column > 1) {
    // Plain text cannot be cleared; what follows at least starts on a line of its own.
    PutLineEnd();
  }
  state.column = 1;
  state.row = 1;
}

void MoveCursor(int column, int row) {
  if (!state.open) return;
  column = Clamp(column, kColumns);
  row = Clamp(row, kRows);
  if (state.ansi) {
    PutString("\x1b[");
    PutNumber(row);
    PutString(";");
    PutNumber(column);
    PutString("H");
    state.column = column;
    state.row = row;
    return;
  }
  // Plain text only moves forward: line ends down to the row, blanks across to the column.
  if (row > state.row) {
    while (state.row < row) PutLineEnd();
  } else if (row < state.row) {
    return;
  }
  while (state.column < column) PutCell(' ');
}

void WriteText(std::string_view text) {
  if (!state.open) return;
  for (const char character : text) PutCell(character);
}

void WriteCharacter(char character) {
  if (!state.open) return;
  PutCell(character);
}

void WriteFragment(Colour colour, std::string_view text) {
  SetForegroundColour(colour);
  WriteText(text);
}

void EndLine() {
  if (!state.open) return;
  PutLineEnd();
}

void FlushConsole() { WritePending(); }

void CloseConsole() {
  if (!state.open) return;
  if (state.ansi && state.colour_known) PutString("\x1b[0m");
  WritePending();
  state.open = false;
}

void CaptureConsoleOutputForTesting() { state.capturing = true; }

std::string_view TakeConsoleOutputForTesting() {
  KeepPending();
  const std::size_t length = state.captured_length;
  state.captured_length = 0;
  return {state.captured, length};
}

}  // namespace dropswap
