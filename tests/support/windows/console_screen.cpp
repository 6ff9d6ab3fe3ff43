// SPDX-License-Identifier: MIT
#include "support/windows/console_screen.h"

namespace dropswap::testing {

ConsoleScreen::ConsoleScreen(DWORD standard_handle) : standard_handle_(standard_handle) {
  saved_ = ::GetStdHandle(standard_handle_);
  buffer_ =
      ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (buffer_ == INVALID_HANDLE_VALUE) return;
  const COORD size{80, 25};
  const SMALL_RECT window{0, 0, 79, 24};
  ::SetConsoleScreenBufferSize(buffer_, size);
  ::SetConsoleWindowInfo(buffer_, TRUE, &window);
  ::SetConsoleTextAttribute(buffer_, kStartAttributes);
  ::SetStdHandle(standard_handle_, buffer_);
  CONSOLE_SCREEN_BUFFER_INFO information;
  DWORD mode = 0;
  usable_ = ::GetConsoleScreenBufferInfo(buffer_, &information) != 0 &&
            information.dwSize.X >= 80 && information.dwSize.Y >= 25 &&
            ::GetConsoleMode(buffer_, &mode) != 0 && ::GetConsoleOutputCP() != 0;
}

ConsoleScreen::~ConsoleScreen() {
  ::SetStdHandle(standard_handle_, saved_);
  if (buffer_ != INVALID_HANDLE_VALUE) ::CloseHandle(buffer_);
}

std::wstring ConsoleScreen::Row(int row) const {
  wchar_t cells[80];
  DWORD read = 0;
  ::ReadConsoleOutputCharacterW(buffer_, cells, 80, COORD{0, static_cast<SHORT>(row - 1)}, &read);
  std::wstring text(cells, read);
  while (!text.empty() && text.back() == L' ') text.pop_back();
  return text;
}

WORD ConsoleScreen::AttributesAt(int column, int row) const {
  WORD attributes = 0;
  DWORD read = 0;
  ::ReadConsoleOutputAttribute(buffer_, &attributes, 1,
                               COORD{static_cast<SHORT>(column - 1), static_cast<SHORT>(row - 1)},
                               &read);
  return attributes;
}

COORD ConsoleScreen::Cursor() const {
  CONSOLE_SCREEN_BUFFER_INFO information{};
  ::GetConsoleScreenBufferInfo(buffer_, &information);
  return information.dwCursorPosition;
}

WORD ConsoleScreen::CurrentAttributes() const {
  CONSOLE_SCREEN_BUFFER_INFO information{};
  ::GetConsoleScreenBufferInfo(buffer_, &information);
  return information.wAttributes;
}

DWORD ConsoleScreen::Mode() const {
  DWORD mode = 0;
  ::GetConsoleMode(buffer_, &mode);
  return mode;
}

}  // namespace dropswap::testing
