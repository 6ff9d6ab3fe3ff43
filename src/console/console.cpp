// SPDX-License-Identifier: MIT
#include "console/console.h"

#include <cstddef>
#include <cstdint>

#include "platform/console_backend.h"
#include "platform/process.h"

namespace dropswap {

namespace {

namespace backend = platform::console;

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct ConsoleState {
  bool open = false;
  bool screen = false;        // colours and cursor moves reach the display
  bool colour_known = false;  // the display's own colour until the first one is set
  std::uint8_t colour = 0;
  int column = 1;
  int row = 1;
};

ConsoleState state;

// The screen and the "Runtime error" line share it for the rest of the run: a reader that has
// not taken them by then is gone or stuck, and what is left is dropped.
platform::Deadline output_deadline;
bool output_deadline_set = false;

const platform::Deadline& OutputDeadline() {
  if (!output_deadline_set) {
    // As long as any wait for another process: a screen someone reads takes milliseconds.
    output_deadline = platform::Deadline(platform::WaitLimitMilliseconds());
    output_deadline_set = true;
  }
  return output_deadline;
}

// Row 25 stays the last row: the screen scrolls up under it.
void PutLineEnd() {
  backend::EndLine();
  state.column = 1;
  if (state.row < kRows) ++state.row;
}

// The PC moves to the next row at once after column 80; a terminal would wait for the next
// character, so the line end is written out to keep both, and any later line end, on one row.
void PutCells(const char* characters, std::size_t count) {
  while (count > 0) {
    const std::size_t room = static_cast<std::size_t>(kColumns - state.column) + 1;
    const std::size_t taken = count < room ? count : room;
    backend::Write(characters, static_cast<std::uint32_t>(taken));
    characters += taken;
    count -= taken;
    if (taken == room) {
      PutLineEnd();
    } else {
      state.column += static_cast<int>(taken);
    }
  }
}

int Clamp(int value, int highest) {
  if (value < 1) return 1;
  if (value > highest) return highest;
  return value;
}

}  // namespace

void OpenConsole() {
  state = ConsoleState{};
  state.screen = backend::Open(OutputDeadline()) == backend::Display::kScreen;
  state.open = true;
}

void SetForegroundColour(Colour colour) {
  if (!state.open || !state.screen) return;
  const auto number = static_cast<std::uint8_t>(static_cast<std::uint8_t>(colour) & 0x0F);
  if (state.colour_known && state.colour == number) return;
  state.colour_known = true;
  state.colour = number;
  backend::SetColour(number);
}

void ClearScreen() {
  if (!state.open) return;
  if (state.screen) {
    backend::Clear();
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
  if (state.screen) {
    backend::MoveCursor(column, row);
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
  while (state.column < column) PutCells(" ", 1);
}

void WriteText(std::string_view text) {
  if (!state.open) return;
  PutCells(text.data(), text.size());
}

void WriteCharacter(char character) {
  if (!state.open) return;
  PutCells(&character, 1);
}

void WriteFragment(Colour colour, std::string_view text) {
  SetForegroundColour(colour);
  WriteText(text);
}

void WriteFragments(std::span<const Fragment> fragments) {
  for (const Fragment& fragment : fragments) {
    if (fragment.text != nullptr) {
      WriteFragment(fragment.colour, fragment.text);
    } else if (fragment.counted != nullptr) {
      WriteFragment(fragment.colour,
                    {reinterpret_cast<const char*>(fragment.counted + 1), fragment.counted[0]});
    } else {
      EndLine();
    }
  }
}

void Yellow(std::string_view text) { WriteFragment(Colour::kYellow, text); }

void Cyan(std::string_view text) { WriteFragment(Colour::kCyan, text); }

void EndLine() {
  if (!state.open) return;
  PutLineEnd();
}

void EndOpenRow() {
  if (state.open && state.column > 1) PutLineEnd();
}

bool ShowsScreen() { return state.open && state.screen; }

namespace {

// How long the line ShowAside wrote is, and where the cursor stood.
struct Aside {
  int length = 0;
  int column = 1;
  int row = 1;
};

Aside aside;

// A row below the cursor, written and left again; `parts` null: blanks.
void WriteBelowCursor(std::span<const char* const> parts, int length) {
  const Aside at{length, state.column, state.row};
  MoveCursor(1, at.row + 1);
  SetForegroundColour(Colour::kCyan);
  int written = 0;
  for (const char* part : parts) {
    for (; part != nullptr && *part != 0 && written < kColumns - 1; ++part, ++written) {
      const char character = *part >= 0x20 && *part < 0x7F ? *part : '?';
      PutCells(&character, 1);
    }
  }
  for (; written < length; ++written) PutCells(" ", 1);
  aside = Aside{written, at.column, at.row};
  MoveCursor(at.column, at.row);
  backend::Flush();
}

}  // namespace

void ShowAside(std::span<const char* const> parts) {
  // The bottom row has no row below it; a plain text stream cannot take a line back.
  if (!ShowsScreen() || state.row >= kRows || aside.length != 0) return;
  WriteBelowCursor(parts, 0);
}

void EraseAside() {
  // Nothing moved the cursor while the run waited: the line is still below it.
  if (!ShowsScreen() || aside.length == 0 || state.row != aside.row || state.column != aside.column)
    return;
  WriteBelowCursor({}, aside.length);
  aside.length = 0;
}

void FlushConsole() {
  if (state.open) backend::Flush();
}

void CloseConsole() {
  if (!state.open) return;
  backend::Restore();
  state.open = false;
}

void WriteStandardOutputLine(std::string_view line) {
  platform::WriteStandardOutput(line.data(), static_cast<std::uint32_t>(line.size()),
                                OutputDeadline());
}

}  // namespace dropswap
