// SPDX-License-Identifier: MIT
#include <windows.h>

#include <string>
#include <vector>

#include "platform/console_translation.h"
#include "platform/windows/console.h"

namespace dropswap::platform::windows {

namespace {

constexpr WORD kForegroundBits = 0x0F;

struct ConsoleState {
  bool known = false;
  WORD attributes = 0x07;  // the console's own, restored at the end
  HANDLE console = nullptr;
  DWORD mode = 0;  // the console's own, restored at the end; set when `console` is
  std::string carry;
};

ConsoleState state;

// Rows and columns count from the window's top left, as the PC screen's do.
void MoveTo(HANDLE console, int column, int row) {
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (::GetConsoleScreenBufferInfo(console, &information) == 0) return;
  COORD at;
  at.X = static_cast<SHORT>(information.srWindow.Left + column - 1);
  at.Y = static_cast<SHORT>(information.srWindow.Top + row - 1);
  if (at.X > information.dwSize.X - 1) at.X = static_cast<SHORT>(information.dwSize.X - 1);
  if (at.Y > information.dwSize.Y - 1) at.Y = static_cast<SHORT>(information.dwSize.Y - 1);
  ::SetConsoleCursorPosition(console, at);
}

void Clear(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (::GetConsoleScreenBufferInfo(console, &information) == 0) return;
  const SMALL_RECT window = information.srWindow;
  const DWORD width = static_cast<DWORD>(window.Right - window.Left + 1);
  for (SHORT row = window.Top; row <= window.Bottom; ++row) {
    COORD start;
    start.X = window.Left;
    start.Y = row;
    DWORD done;
    ::FillConsoleOutputCharacterW(console, L' ', width, start, &done);
    ::FillConsoleOutputAttribute(console, information.wAttributes, width, start, &done);
  }
  MoveTo(console, 1, 1);
}

void SetForeground(HANDLE console, std::uint8_t colour) {
  CONSOLE_SCREEN_BUFFER_INFO information;
  WORD attributes = state.attributes;
  if (::GetConsoleScreenBufferInfo(console, &information) != 0)
    attributes = information.wAttributes;
  ::SetConsoleTextAttribute(console, static_cast<WORD>((attributes & ~kForegroundBits) | colour));
}

void Write(HANDLE console, const std::u16string& text) {
  DWORD written;
  ::WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

void PrepareConsole(HANDLE console) {
  CONSOLE_SCREEN_BUFFER_INFO information;
  if (console == nullptr || ::GetConsoleScreenBufferInfo(console, &information) == 0) return;
  state.known = true;
  state.attributes = information.wAttributes;
  // Writing column 80 of an 80-column console would move to the next row at once, and the line
  // end that follows would leave an empty row.
  DWORD mode;
  if (::GetConsoleMode(console, &mode) != 0 &&
      ::SetConsoleMode(console, mode & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT)) != 0) {
    state.console = console;
    state.mode = mode;
  }
}

void RestoreConsoleMode() {
  if (state.console != nullptr) ::SetConsoleMode(state.console, state.mode);
}

void WriteToConsole(HANDLE console, const char* bytes, std::uint32_t count) {
  std::vector<ConsoleRequest> requests;
  TranslateConsoleOutput(std::string_view(bytes, count), &state.carry, &requests);
  for (const ConsoleRequest& request : requests) {
    switch (request.kind) {
      case ConsoleRequest::Kind::kText:
        Write(console, request.text);
        break;
      case ConsoleRequest::Kind::kForeground:
        SetForeground(console, request.colour);
        break;
      case ConsoleRequest::Kind::kRestore:
        if (state.known) ::SetConsoleTextAttribute(console, state.attributes);
        break;
      case ConsoleRequest::Kind::kClear:
        Clear(console);
        break;
      case ConsoleRequest::Kind::kMoveCursor:
        MoveTo(console, request.column, request.row);
        break;
    }
  }
}

}  // namespace dropswap::platform::windows
